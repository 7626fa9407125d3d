// Property notifications take no lock: a change on the audio thread is told while a listener on
// the controlling thread is still being told of another.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sonarith/platform/AudioUnitInstance.h"
#include "sonarith/units/Sonarith.h"

using namespace sonarith;
using namespace sonarith::detail;

using namespace std::chrono_literals;

namespace {

std::atomic<bool> insideSliceListener{false};
std::atomic<bool> runningToldElsewhere{false};
std::atomic<bool> sliceListenerSawIt{false};

// On the controlling thread: waits (a bounded time) for the other thread's notification.
void onSliceSize(void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    insideSliceListener = true;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!runningToldElsewhere.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    sliceListenerSawIt = runningToldElsewhere.load();
}

void onRunning(void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    runningToldElsewhere = true;
}

TEST(PropertyListeners, AChangeOnAnotherThreadIsToldWhileAListenerRuns) {
    auto unit = SROutputUnit::genericOutputUnit();
    ASSERT_TRUE(unit);
    AudioUnit u = unit->coreAudioUnit();
    ASSERT_EQ(AudioUnitAddPropertyListener(u, kAudioUnitProperty_MaximumFramesPerSlice, &onSliceSize, nullptr), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(u, kAudioOutputUnitProperty_IsRunning, &onRunning, nullptr), noErr);
    ASSERT_EQ(AudioOutputUnitStart(u), noErr);

    // The other thread stands for the audio thread, which stops the unit from its renderer.
    std::thread audio([&] {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!insideSliceListener.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        AudioOutputUnitStop(u);
    });
    const UInt32 frames = 1024;
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                                   sizeof frames),
              noErr);
    audio.join();
    EXPECT_TRUE(sliceListenerSawIt.load());

    EXPECT_EQ(AudioUnitRemovePropertyListener(u, kAudioUnitProperty_MaximumFramesPerSlice, &onSliceSize), noErr);
    EXPECT_EQ(AudioUnitRemovePropertyListener(u, kAudioOutputUnitProperty_IsRunning, &onRunning), noErr);
}

} // namespace
