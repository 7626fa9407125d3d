// Pebbletone: starts the application with one new document window (or the projects named on the
// command line) and runs it until the last window closes or the user quits.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>

#include "document/PTDocument.h"
#include "platform/Application.h"
#include "platform/DocumentController.h"
#include "platform/ErrorReporting.h"
#include "platform/HelpManager.h"
#ifdef PT_TEST_PROBE
#include "tools/TestProbe.h"
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "pebbletone: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Start it from a desktop session, or under a virtual display: xvfb-run pebbletone\n");
        return 1;
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Pebbletone"));
    QCoreApplication::setApplicationName(QStringLiteral("Pebbletone"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Pebbletone"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pebbletone"));
    Application app(argc, argv);
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("pebbletone")));
#ifdef PT_TEST_PROBE
    TestProbe::startIfAsked();
#endif

    int result;
    {
        DocumentController controller([] { return std::make_unique<PTDocument>(); },
                                      QStringLiteral("Pebbletone Project"), QStringLiteral("pebbletone"));
        const QStringList paths = app.arguments().mid(1);
        for (const QString& path : paths) controller.openRecentDocument(path, nullptr);
        if (controller.documents().empty()) controller.newDocument();
        result = app.exec();
        HelpManager::closeHelpWindow();
    }
    // Windows and documents closed during the run are deleted later; let that happen now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
