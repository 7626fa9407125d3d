// Whole-file reading and writing for documents, with errors that name the file.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes `data` beside `path` and puts it in the file's place only once all of it is written, so
// that a failed save leaves the old file as it was. On failure answers false and, when given, sets
// `error` to a sentence naming the file and the reason.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Reads the whole file; on failure answers nothing and sets `error` like writeFileAtomically.
std::optional<QByteArray> readWholeFile(const QString& path, QString* error = nullptr);

// "The file “name” could not be opened: reason." for a file whose contents were refused.
QString openFailureText(const QString& path, const QString& reason);
