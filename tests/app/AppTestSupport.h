#pragma once
// What the app's QTest programs share: time limits short enough for tests, a temporary
// HOME, and scripted engines.

#include "EngineModel.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

inline EngineTimings quickTimings() {
    EngineTimings timings;
    timings.firstUpdateCheckMs = 60 * 60 * 1000;
    timings.callTimeoutMs = 5000;
    timings.viewerStartTimeoutMs = 5000;
    return timings;
}

// HOME and the settings inside `dir`, set before any setting is read.
inline void useTemporaryHome(const QTemporaryDir& dir) {
    qputenv("HOME", dir.filePath("home").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("home/.config").toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
}

// Scripted engines, where the real engine cannot produce the case: a shell script per
// name that logs its arguments, then runs a POSIX shell fragment.

class ScriptedEngines {
public:
    explicit ScriptedEngines(const QTemporaryDir& dir) : dir_(dir) {}

    // Writes the script `name` running `body`; returns its path.
    QString script(const QString& name, const QString& body) const {
        const QString path = dir_.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(("#!/bin/sh\necho \"$*\" >> '" + dir_.filePath(name + ".log") + "'\n" + body + "\n").toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    // How often the script `name` ran with exactly `args`.
    int calls(const QString& name, const QString& args) const {
        QFile log(dir_.filePath(name + ".log"));
        log.open(QIODevice::ReadOnly);
        return QString::fromUtf8(log.readAll()).split('\n').count(args);
    }

private:
    const QTemporaryDir& dir_;
};
