#include "EngineCall.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QTimer>

#include <memory>

QString engineErrorText(const QByteArray& standardError) {
    QJsonParseError problem{};
    const QJsonDocument document = QJsonDocument::fromJson(standardError, &problem);
    if (problem.error == QJsonParseError::NoError && document.isObject() &&
        document.object().value("error").isString())
        return document.object().value("error").toString();
    return QString::fromUtf8(standardError).trimmed();
}

std::optional<QString> textOf(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

std::optional<QJsonObject> engineDocument(const QByteArray& standardOutput) {
    // QJsonDocument reads only objects and arrays; wrapping the text in an array also
    // accepts a bare number, string or literal as the valid JSON it is.
    QJsonParseError problem{};
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + standardOutput + "]", &problem);
    if (problem.error != QJsonParseError::NoError || wrapped.array().size() != 1)
        return std::nullopt;
    const QJsonValue value = wrapped.array().first();
    if (value.isObject())
        return value.toObject();
    if (value.isArray())
        return QJsonObject{{"list", value.toArray()}};
    return QJsonObject{};
}

namespace {

QString failureOf(QProcess& process, bool timedOut) {
    if (timedOut)
        return QStringLiteral("The engine did not answer in time");
    if (process.error() == QProcess::FailedToStart)
        return process.errorString();
    const QString said = engineErrorText(process.readAllStandardError());
    if (!said.isEmpty())
        return said;
    if (process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("The engine stopped unexpectedly");
    return QStringLiteral("The engine failed with exit status %1").arg(process.exitCode());
}

}  // namespace

void runEngine(QObject* owner, const QString& program, const QStringList& args, int timeoutMs,
               EngineCallback done) {
    auto* process = new QProcess(owner);
    auto* timer = new QTimer(process);
    auto timedOut = std::make_shared<bool>(false);
    auto finished = std::make_shared<bool>(false);
    auto finish = [process, timedOut, finished, done = std::move(done)] {
        if (*finished)
            return;
        *finished = true;
        EngineAnswer answer;
        const bool ok = !*timedOut && process->error() != QProcess::FailedToStart &&
                        process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        if (ok) {
            answer.result = engineDocument(process->readAllStandardOutput());
            if (!answer.result)
                answer.error = QStringLiteral("No answer from the engine");
        } else {
            answer.error = failureOf(*process, *timedOut);
        }
        process->deleteLater();
        done(answer);
    };
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, process, [process, timedOut] {
        *timedOut = true;
        process->kill();
    });
    QObject::connect(process, &QProcess::finished, process, finish);
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish();
    });
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    timer->start(timeoutMs);
    process->start(program, args);
}
