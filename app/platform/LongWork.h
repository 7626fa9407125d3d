#pragma once
// LongWork: runs a piece of work that may take a while on a worker thread while the windows keep
// painting. The caller still waits for it, so for the program's state the work is synchronous; user
// input (clicks, keys) is held back until it ends. A busy cursor shows at once, and a small window
// with a busy bar and the given text appears when the work takes longer than a moment.
//
// The work must touch nothing that the main thread uses meanwhile (no widgets): hand it its own
// data. An exception thrown by the work is thrown again to the caller, on the main thread.
//
// Threads: call on the main thread.

#include <QString>
#include <functional>

class QWidget;

// How long the work may take before the progress window appears.
constexpr int longWorkProgressDelayMilliseconds = 400;

void runLongWork(QWidget* parent, const QString& text, const std::function<void()>& work);

// Called on the main thread while the work runs, from the waiting loop (tests watch the loop with it).
void setLongWorkObserver(std::function<void()> observer);
