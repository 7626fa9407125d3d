/*
 * Builds the lock from a mutex held only for bookkeeping, a `_locked` flag that marks ownership,
 * and a condition variable. Taking the lock sets the flag once it is clear and the condition
 * matches; releasing clears it and wakes the waiters, which test both again.
 */
#include "sonarith/platform/ConditionLock.h"

namespace sonarith::detail {

void ConditionLock::lockWhenCondition(int condition) {
    std::unique_lock<std::mutex> guard(_mutex);
    _changed.wait(guard, [&] { return !_locked && _condition.load(std::memory_order_relaxed) == condition; });
    _locked = true;
}

int ConditionLock::lockWhenEitherCondition(int a, int b) {
    std::unique_lock<std::mutex> guard(_mutex);
    _changed.wait(guard, [&] {
        const int c = _condition.load(std::memory_order_relaxed);
        return !_locked && (c == a || c == b);
    });
    _locked = true;
    return _condition.load(std::memory_order_relaxed);
}

bool ConditionLock::tryLockWhenCondition(int condition) {
    std::lock_guard<std::mutex> guard(_mutex);
    if (_locked || _condition.load(std::memory_order_relaxed) != condition) return false;
    _locked = true;
    return true;
}

bool ConditionLock::tryLockAtOnceWhenCondition(int condition) {
    // This may fail although the lock is free and the condition right, so false means only "not
    // now".
    std::unique_lock<std::mutex> guard(_mutex, std::try_to_lock);
    if (!guard.owns_lock() || _locked || _condition.load(std::memory_order_relaxed) != condition) return false;
    _locked = true;
    return true;
}

void ConditionLock::unlockWithCondition(int condition) {
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _locked = false;
        // The release store pairs with the acquire load in condition(): a thread that sees the new
        // value there also sees the writes made before it.
        _condition.store(condition, std::memory_order_release);
    }
    // Waiters may want different conditions, so waking just one could pick a thread that cannot
    // proceed and leave the right one asleep.
    _changed.notify_all();
}

void ConditionLock::unlock() {
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _locked = false;
    }
    _changed.notify_all();
}

} // namespace sonarith::detail
