#pragma once
// Handing things to the audio thread without a lock.
//
// PTAudioEpoch counts the audio callback's entries and exits (odd while one runs). Whoever swaps a
// pointer the callback reads takes a mark after the swap; once the mark has passed, no callback can
// still be using the old object and it may be freed (on the thread that swapped it, never on the
// audio thread). A callback that starts after the swap sees the new pointer: both sides use
// sequentially consistent operations.
//
// PTSpscQueue is a fixed ring for one producing thread and one consuming thread (the audio
// thread): push and pop never allocate, lock or wait; a full queue refuses the item.
//
// Threads: enter/leave on the audio thread only; mark/passed/wholeCallbackSince anywhere.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class PTAudioEpoch {
public:
    void enter() noexcept { _count.fetch_add(1); }
    void leave() noexcept { _count.fetch_add(1); }

    uint64_t mark() const noexcept { return _count.load(); }
    // No callback that was running at `mark` is still running.
    bool passed(uint64_t mark) const noexcept { return mark % 2 == 0 || _count.load() > mark; }
    // A whole callback has begun and ended after `mark` (what the callback applied at its start
    // has taken hold and what it replaced is no longer used).
    bool wholeCallbackSince(uint64_t mark) const noexcept {
        return _count.load() >= mark + (mark % 2 ? 3 : 2);
    }

private:
    std::atomic<uint64_t> _count{0};
};

template <typename T, std::size_t Capacity> class PTSpscQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    // Producer only. False when the queue is full (the item is dropped).
    bool push(const T& item) noexcept {
        const std::size_t tail = _tail.load(std::memory_order_relaxed);
        if (tail - _head.load(std::memory_order_acquire) == Capacity) return false;
        _items[tail & (Capacity - 1)] = item;
        _tail.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Consumer only. False when empty.
    bool pop(T& item) noexcept {
        const std::size_t head = _head.load(std::memory_order_relaxed);
        if (head == _tail.load(std::memory_order_acquire)) return false;
        item = _items[head & (Capacity - 1)];
        _head.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<T, Capacity> _items{};
    alignas(64) std::atomic<std::size_t> _head{0};
    alignas(64) std::atomic<std::size_t> _tail{0};
};
