#pragma once
// One run of the engine program: its argument vector, its standard output read as a JSON
// document and its standard error as the engine's error document. The process runs beside
// the event loop; the answer arrives through a callback on the thread that started it.

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct EngineAnswer {
    std::optional<QJsonObject> result;  // none when the engine failed
    QString error;                      // what to tell the person when it failed
};

using EngineCallback = std::function<void(const EngineAnswer&)>;

// Runs `program args`; `timeoutMs` bounds the whole run (the process is killed past it).
void runEngine(QObject* owner, const QString& program, const QStringList& args, int timeoutMs,
               EngineCallback done);

// The person-facing text of a failed run: the "error" of the JSON object on standard error,
// else the whole standard error text.
QString engineErrorText(const QByteArray& standardError);

// A successful run's document: an object unchanged, an array as {"list": array}, any other
// JSON value as an empty object; none when the output is not JSON at all.
std::optional<QJsonObject> engineDocument(const QByteArray& standardOutput);

// The value's text, or none when it is not a string: JSON from the engine and the page is
// read without trusting its types.
std::optional<QString> textOf(const QJsonValue& value);
