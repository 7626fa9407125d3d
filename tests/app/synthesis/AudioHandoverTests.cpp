// Handing things to the audio thread: the callback epoch tells when an object the callback read may
// go, and the one-producer queue keeps every item in order across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "synthesis/PTAudioHandover.h"

TEST(AudioEpoch, AnObjectMayGoOnceTheCallbackThatMightHaveReadItHasEnded) {
    PTAudioEpoch epoch;
    EXPECT_TRUE(epoch.passed(epoch.mark())) << "no callback runs: at once";
    epoch.enter();
    const uint64_t during = epoch.mark();
    EXPECT_FALSE(epoch.passed(during));
    EXPECT_FALSE(epoch.wholeCallbackSince(during));
    epoch.leave();
    EXPECT_TRUE(epoch.passed(during));
    EXPECT_FALSE(epoch.wholeCallbackSince(during)) << "the callback under way began before the mark";
    epoch.enter();
    EXPECT_FALSE(epoch.wholeCallbackSince(during));
    epoch.leave();
    EXPECT_TRUE(epoch.wholeCallbackSince(during));

    const uint64_t between = epoch.mark();
    epoch.enter();
    EXPECT_FALSE(epoch.wholeCallbackSince(between));
    epoch.leave();
    EXPECT_TRUE(epoch.wholeCallbackSince(between));
}

TEST(AudioEpoch, AReaderNeverSeesAFreedObject) {
    // The audio thread reads through a pointer the main thread swaps; each old object is marked dead
    // only once the epoch says so. A read of a dead object is the fault this guards against.
    struct Item {
        std::atomic<bool> alive{true};
    };
    PTAudioEpoch epoch;
    std::vector<Item> items(2000);
    std::atomic<Item*> current{&items[0]};
    std::atomic<bool> quit{false};
    std::atomic<int> deadReads{0};
    std::thread audio([&] {
        while (!quit.load()) {
            epoch.enter();
            if (Item* item = current.load(); item && !item->alive.load()) ++deadReads;
            epoch.leave();
        }
    });
    for (size_t i = 1; i < items.size(); ++i) {
        Item* old = current.exchange(&items[i]);
        const uint64_t mark = epoch.mark();
        while (!epoch.passed(mark))
            std::this_thread::yield();
        old->alive.store(false);
    }
    quit = true;
    audio.join();
    EXPECT_EQ(deadReads.load(), 0);
}

TEST(SpscQueue, KeepsEveryItemInOrderAcrossThreadsAndRefusesWhenFull) {
    PTSpscQueue<int, 4> small;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(small.push(i));
    EXPECT_FALSE(small.push(4)) << "full";
    int v = -1;
    ASSERT_TRUE(small.pop(v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(small.push(4)) << "room again after a pop";

    PTSpscQueue<int, 64> queue;
    constexpr int count = 200000;
    std::thread producer([&] {
        for (int i = 0; i < count;)
            if (queue.push(i)) ++i;
    });
    int expected = 0;
    bool inOrder = true;
    while (expected < count) {
        int item;
        if (!queue.pop(item)) continue;
        inOrder = inOrder && item == expected;
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    int left;
    EXPECT_FALSE(queue.pop(left));
}
