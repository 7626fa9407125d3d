/*
 * Guards event delivery against exceptions; when a handler throws, notify() returns false, because
 * its result was not yet assigned.
 */
#include "platform/Application.h"

#include "platform/ErrorReporting.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    runReportingExceptions(nullptr, tr("The action could not be completed."),
                           [&] { result = QApplication::notify(receiver, event); });
    return result;
}
