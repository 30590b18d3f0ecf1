#pragma once
// Scripted engines for the app's tests, where the real engine cannot produce the case: a
// shell script per name that logs its arguments, then runs a POSIX shell fragment.

#include <QFile>
#include <QString>
#include <QTemporaryDir>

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
