/*
 * Runs work on a second thread while a local event loop keeps the caller waiting. The thread's end
 * stops the loop, timers drive the progress window and the observer, and an exception travels back
 * through failure. The cursor and progress window are cleared away before the rethrow.
 */
#include "platform/LongWork.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <exception>
#include <memory>

namespace {
std::function<void()>& observer() {
    static std::function<void()> o;
    return o;
}
} // namespace

void setLongWorkObserver(std::function<void()> o) { observer() = std::move(o); }

void runLongWork(QWidget* parent, const QString& text, const std::function<void()>& work) {
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (...) {
            // An exception leaving the thread's function would end the program.
            failure = std::current_exception();
        }
    }));

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QEventLoop loop;
    // Queued, so a thread that ends just before exec() still has its quit delivered once the loop
    // runs.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);

    // The progress window: a busy bar without a cancel button, shown only for longer work.
    std::unique_ptr<QProgressDialog> progress;
    QTimer showProgress;
    showProgress.setSingleShot(true);
    QObject::connect(&showProgress, &QTimer::timeout, [&] {
        // A range of 0 to 0 gives the busy bar, and the null button text leaves out the cancel
        // button.
        progress = std::make_unique<QProgressDialog>(text, QString(), 0, 0, parent);
        progress->setWindowTitle(QApplication::applicationDisplayName());
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setAutoClose(false);
        progress->setValue(0);
        progress->show();
    });
    QTimer watch;
    if (observer()) QObject::connect(&watch, &QTimer::timeout, [] { if (observer()) observer()(); });

    thread->start();
    showProgress.start(longWorkProgressDelayMilliseconds);
    if (observer()) watch.start(0);
    // Painting, timers and the audio library's main-thread calls go on; input waits for the end.
    if (!thread->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    // finished is emitted before the thread has fully ended; after the wait, failure can be read
    // and the QThread destroyed.
    thread->wait();
    watch.stop();
    showProgress.stop();
    progress.reset();
    QApplication::restoreOverrideCursor();
    if (failure) std::rethrow_exception(failure);
}
