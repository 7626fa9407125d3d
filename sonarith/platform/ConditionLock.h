#pragma once

// A lock that carries an integer condition: it can be taken only when the condition has a given
// value, and is released with a new value that wakes the threads waiting for it.
//
// Threading: any thread; the thread that takes the lock releases it. condition() may be read at
// any time without holding the lock.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace sonarith::detail {

class ConditionLock {
public:
    explicit ConditionLock(int condition = 0) : _condition(condition) {}
    ConditionLock(const ConditionLock&) = delete;
    ConditionLock& operator=(const ConditionLock&) = delete;

    // Waits until the lock is free and its condition is `condition`, then holds it.
    void lockWhenCondition(int condition);
    // Waits until the lock is free and its condition is `a` or `b`, holds it and returns which.
    int lockWhenEitherCondition(int a, int b);
    // Holds the lock only if it is free and its condition is `condition` now; says whether.
    bool tryLockWhenCondition(int condition);
    // The same, but gives up also when another thread is inside the lock's own bookkeeping at
    // this moment: it never waits, not even for a few instructions (for the audio thread).
    bool tryLockAtOnceWhenCondition(int condition);
    // Sets the condition, releases the lock and wakes the waiters.
    void unlockWithCondition(int condition);
    // Releases the lock and leaves the condition as it is.
    void unlock();
    int condition() const { return _condition.load(std::memory_order_acquire); }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _locked = false;
    std::atomic<int> _condition;
};

} // namespace sonarith::detail
