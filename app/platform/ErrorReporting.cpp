/*
 * Turns failures and short notices into something the user sees, through one replaceable reporter
 * for error boxes. Code that may throw is passed to the exception runner, which translates what it
 * catches into text and hands it to the error display. Status notices take a separate path that
 * does not go through the reporter.
 */
#include "platform/ErrorReporting.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolTip>
#include <exception>

#include "sonarith/units/SonarithStatus.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {
// A function-local static is built on first use, so it is ready even for a call made during static
// initialisation.
ErrorReporter& reporter() {
    static ErrorReporter r;
    return r;
}
} // namespace

void setErrorReporter(ErrorReporter r) { reporter() = std::move(r); }

void showErrorMessage(QWidget* parent, const QString& text, const QString& informativeText) {
    if (reporter()) {
        reporter()(parent, text, informativeText);
        return;
    }
    // Without a parent the active window owns the box; that may be null too, and the box then has
    // no owner.
    QWidget* owner = parent ? parent->window() : QApplication::activeWindow();
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), text, QMessageBox::Ok, owner);
    box.setInformativeText(informativeText);
    // Blocks in a nested event loop until the box is dismissed, so other events can run before the
    // caller continues.
    box.exec();
}

void showStatusMessage(QWidget* widget, const QString& text, int timeout) {
    if (!widget) return;
    // The cast gives null for a window that is not a QMainWindow, and the note then appears only
    // as a tooltip.
    if (auto* window = qobject_cast<QMainWindow*>(widget->window())) window->statusBar()->showMessage(text, timeout);
    if (widget->isVisible())
        QToolTip::showText(widget->mapToGlobal(QPoint(0, widget->height())), text, widget, QRect(), timeout);
}

// Comparing the text keeps a newer message from being wiped by the clearing of an older one.
void clearStatusMessage(QWidget* widget, const QString& text) {
    auto* window = widget ? qobject_cast<QMainWindow*>(widget->window()) : nullptr;
    if (!window) return;
    // Asking statusBar() would make one.
    if (auto* bar = window->findChild<QStatusBar*>(); bar && bar->currentMessage() == text) bar->clearMessage();
}

bool runReportingExceptions(QWidget* parent, const QString& failureText, const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const SonarithException& e) {
        // The message says what failed in words; the name and reason, as the library gives them,
        // follow it for a report of the fault.
        const QString reason = QString::fromStdString(e.reason()), name = QString::fromStdString(e.name());
        const QString message = QString::fromUtf8(e.what());
        // When what() merely repeats the reason it is shown once, as "reason (name)"; otherwise
        // the message comes first and "name: reason" follows after a blank line.
        showErrorMessage(parent, failureText,
                         message == reason ? QStringLiteral("%1 (%2)").arg(reason, name)
                                           : QStringLiteral("%1\n\n%2: %3").arg(message, name, reason));
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so its handler has to come before the
        // general one.
        showErrorMessage(parent, failureText, QObject::tr("There is not enough memory."));
    } catch (const std::exception& e) {
        showErrorMessage(parent, failureText, QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorMessage(parent, failureText, QObject::tr("An unknown error occurred."));
    }
    return false;
}
