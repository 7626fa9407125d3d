#pragma once
// Waiting in tests for what the event loop or another thread brings: the main thread's events are
// handled meanwhile, so queued calls and timers run.

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

// True as soon as done() is; false when it still is not after limit.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}
