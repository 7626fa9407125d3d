/*
 * Reads and writes documents whole through Qt's file classes and turns a failure into a sentence
 * with the bare file name and Qt's reason.
 */
#include "archive/FileIO.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
QString displayName(const QString& path) { return QFileInfo(path).fileName(); }
} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error) {
    QSaveFile file(path);
    // A write of fewer bytes than given counts as a failure, so partial contents are not
    // committed.
    bool ok = file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    if (ok) ok = file.commit();
    else file.cancelWriting();
    if (!ok && error)
        *error = QStringLiteral("The file “%1” could not be saved: %2.").arg(displayName(path), file.errorString());
    return ok;
}

std::optional<QByteArray> readWholeFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = openFailureText(path, file.errorString());
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    // readAll() has no failure result of its own, and an empty array may be a truly empty file, so
    // the error state decides.
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = openFailureText(path, file.errorString());
        return std::nullopt;
    }
    return data;
}

QString openFailureText(const QString& path, const QString& reason) {
    return QStringLiteral("The file “%1” could not be opened: %2.").arg(displayName(path), reason);
}
