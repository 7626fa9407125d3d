#pragma once
// pebbletone-render run as a user runs it: its exit status and what it printed.
#include <QProcess>
#include <QString>
#include <QStringList>

struct CommandResult {
    int status; // -1 when it crashed or did not finish within five minutes
    QString out;
    QString err;
};

inline CommandResult render(const QStringList& arguments) {
    QProcess process;
    process.start(PEBBLETONE_RENDER_PATH, arguments);
    if (!process.waitForFinished(300000)) return {-1, {}, QStringLiteral("did not finish")};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()), QString::fromLocal8Bit(process.readAllStandardError())};
}
