#pragma once
// The system's overall state as the tray menu shows it: words and a dot colour.

#include <QColor>
#include <QString>
#include <QStringList>

enum class Health { Starting, Running, NeedsConnection, CannotReachService };

QString healthWords(Health health);
// The running line with the AI apps it serves: "Cogwright is running for Claude Code and
// Cursor"; the plain running line when none is named.
QString runningWords(const QStringList& apps);
QColor healthColour(Health health);
