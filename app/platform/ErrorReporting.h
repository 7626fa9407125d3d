#pragma once
// Failures that reach a user action (an exception from Sonarith, a refused file) are shown in a
// message box with their reason; they never unwind into Qt's event loop.
//
// Threads: main thread only.

#include <QString>
#include <functional>

class QWidget;

// Shows a warning box (window-modal on parent's window when given). Tests replace the box with
// setErrorReporter() to see what would be shown.
void showErrorMessage(QWidget* parent, const QString& text, const QString& informativeText = QString());

using ErrorReporter = std::function<void(QWidget* parent, const QString& text, const QString& informativeText)>;
// Replaces the message box; an empty reporter restores it.
void setErrorReporter(ErrorReporter reporter);

// A short note on what was refused or what just happened, for the window the widget lies in: in its
// status bar (a main window's) for timeout milliseconds, and beside the widget as a tooltip while
// the widget is on screen, so that it is seen where the eye is.
void showStatusMessage(QWidget* widget, const QString& text, int timeout = 8000);
// Clears the status bar of widget's window when it still shows text.
void clearStatusMessage(QWidget* widget, const QString& text);

// Runs action; an exception it throws is shown with failureText as the message and the exception's
// reason as the details. Answers whether the action ran to its end.
bool runReportingExceptions(QWidget* parent, const QString& failureText, const std::function<void()>& action);
