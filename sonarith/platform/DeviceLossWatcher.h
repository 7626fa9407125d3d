#pragma once
// A device unit's watch over its device. Whichever thread finds the device lost (mostly the
// device's own) marks the loss and wakes the watcher, which tells the unit on a thread of its own:
// listeners must not run on the device's thread, nor the unit stop its device from there. Owned by
// the unit: started before the device can report, stopped once the device is closed.
//
// Threads: reportLoss and lost from any thread, without a lock; start, stop and clearLoss from the
// unit's controlling thread (stop also from the watcher's own thread, by a listener).

#include <atomic>
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>

namespace sonarith::detail {

class DeviceLossWatcher {
public:
    // `tell` runs on the watcher's thread for a loss that still stands when it wakes; what it
    // throws has nowhere to go and is dropped.
    explicit DeviceLossWatcher(std::function<void()> tell) : _tell(std::move(tell)) {}
    ~DeviceLossWatcher() { stop(); }
    DeviceLossWatcher(const DeviceLossWatcher&) = delete;
    DeviceLossWatcher& operator=(const DeviceLossWatcher&) = delete;

    void start();
    void stop();
    // Marks the device lost and wakes the watcher.
    void reportLoss();
    bool lost() const { return _lost.load(); }
    // The device works again (a new start): the loss no longer stands. Answers whether it stood.
    bool clearLoss() { return _lost.exchange(false); }

private:
    void watch();

    std::function<void()> _tell;
    std::atomic<bool> _lost{false};
    std::atomic<bool> _toTell{false};
    struct Thread {
        std::counting_semaphore<> wake{0};
        std::atomic<bool> quit{false};
        std::thread thread;
    };
    std::unique_ptr<Thread> _thread;
};

} // namespace sonarith::detail
