#pragma once
// The system's overall state as the tray menu shows it: words and a dot colour.

#include <QColor>
#include <QString>

enum class Health { Starting, Running, NeedsConnection, CannotReachService };

QString healthWords(Health health);
QColor healthColour(Health health);
