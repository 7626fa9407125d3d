// Long work runs beside the event loop: the windows keep being served, the busy cursor and the
// progress window show while it runs, and its failure reaches the caller.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/LongWork.h"

namespace {
// Waits on the worker until flag is set (by the main thread), at most ten seconds.
bool waitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 10000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

struct Observer {
    explicit Observer(std::function<void()> f) { setLongWorkObserver(std::move(f)); }
    ~Observer() { setLongWorkObserver(nullptr); }
};
} // namespace

TEST(LongWork, MainLoopRunsWithABusyCursorUntilTheWorkEnds) {
    std::atomic<bool> timerFired = false, sawBusyCursor = false;
    Observer o([&] {
        QCursor* c = QApplication::overrideCursor();
        if (c && c->shape() == Qt::WaitCursor) sawBusyCursor = true;
    });
    QTimer::singleShot(0, [&] { timerFired = true; });
    bool workSawTimer = false;
    runLongWork(nullptr, "Working", [&] { workSawTimer = waitFor(timerFired) && waitFor(sawBusyCursor); });
    EXPECT_TRUE(workSawTimer); // the work could only end because the main thread kept going
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(LongWork, ProgressWindowAppearsForLongerWorkAndGoesAfterwards) {
    QWidget window;
    std::atomic<bool> shown = false;
    Observer o([&] {
        for (auto* d : window.findChildren<QProgressDialog*>())
            if (d->isVisible() && d->labelText() == "Creating") shown = true;
    });
    runLongWork(&window, "Creating", [&] { waitFor(shown); });
    EXPECT_TRUE(shown);
    QApplication::processEvents();
    for (auto* d : window.findChildren<QProgressDialog*>()) EXPECT_FALSE(d->isVisible());
}

TEST(LongWork, FailureReachesTheCallerAndTheCursorComesBack) {
    EXPECT_THROW(runLongWork(nullptr, "Failing", [] { throw std::runtime_error("no memory for that"); }),
                 std::runtime_error);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    int runs = 0;
    runLongWork(nullptr, "Quick", [&] { ++runs; }); // usable again
    EXPECT_EQ(runs, 1);
}
