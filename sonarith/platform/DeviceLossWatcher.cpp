#include "sonarith/platform/DeviceLossWatcher.h"

namespace sonarith::detail {

void DeviceLossWatcher::start() {
    if (_thread) return;
    _thread = std::make_unique<Thread>();
    _thread->thread = std::thread(&DeviceLossWatcher::watch, this);
}

void DeviceLossWatcher::stop() {
    if (!_thread) return;
    _thread->quit.store(true);
    _thread->wake.release();
    if (_thread->thread.get_id() == std::this_thread::get_id())
        _thread->thread.detach(); // a listener broke the rule and destroyed the unit
    else
        _thread->thread.join();
    _thread.reset();
}

void DeviceLossWatcher::reportLoss() {
    _lost.store(true);
    _toTell.store(true);
    if (_thread) _thread->wake.release();
}

void DeviceLossWatcher::watch() {
    Thread& self = *_thread;
    for (;;) {
        self.wake.acquire();
        if (self.quit.load()) return;
        // A start after the loss already ended it: there is nothing to tell any more.
        if (!_toTell.exchange(false) || !_lost.load()) continue;
        try {
            _tell();
        } catch (...) {
        }
    }
}

} // namespace sonarith::detail
