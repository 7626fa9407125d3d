// The device callback never waits for another thread: not in an output unit's own path, and not
// in the file player's, whose stream buffer is filled by a reader thread that reads the file.
// Every wait on a condition variable inside a unit's callback on its own thread is counted (the
// stream buffer's own bookkeeping mutex, held by any thread for a few instructions only and never
// across a read or a wait, is not a wait for the reader).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sonarith/files/AudioFileTypes.h"
#include "sonarith/files/SRAudioFilePlayer.h"
#include "sonarith/files/SRAudioFileType.h"
#include "sonarith/platform/OutputUnit.h"
#include "sonarith/units/SonarithProperty.h"
#include "support/PulseTestServer.h"
#include "support/ToneRenderer.h"
#include "tests/sonarith/files/FileTestSupport.h"

using namespace sonarith;
using namespace sonarith::detail;
using namespace std::chrono_literals;

// ThreadSanitizer keeps the condition variables for itself; the other builds count them here.
#if !defined(__SANITIZE_THREAD__)

namespace {
std::atomic<long> waitsInCallback{0};
}

extern "C" {
int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
    using Wait = int (*)(pthread_cond_t*, pthread_mutex_t*);
    static const Wait next = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "pthread_cond_wait"));
    if (AudioCallbackActiveOnThisThread()) waitsInCallback.fetch_add(1);
    return next(cond, mutex);
}
int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* at) {
    using Wait = int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
    static const Wait next = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "pthread_cond_timedwait"));
    if (AudioCallbackActiveOnThisThread()) waitsInCallback.fetch_add(1);
    return next(cond, mutex, at);
}
int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock, const struct timespec* at) {
    using Wait = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
    static const Wait next = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "pthread_cond_clockwait"));
    if (AudioCallbackActiveOnThisThread()) waitsInCallback.fetch_add(1);
    return next(cond, mutex, clock, at);
}
}

TEST(RenderWait, TheCounterSeesAWaitInACallback) {
    ASSERT_EQ(pt_test::requirePulseServer(), "");
    auto unit = SROutputUnit::systemOutputUnit();
    ASSERT_TRUE(unit);
    const auto format = pt_test::float64Stereo(44100);
    unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0)->setValue(&format);
    struct Locking : SonarithInputRenderer {
        std::mutex mutex;
        std::condition_variable never;
        std::atomic<int> calls{0};
        OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32, AudioBufferList*,
                                  AudioUnitRenderActionFlags*, void*) override {
            std::unique_lock<std::mutex> hold(mutex);
            never.wait_for(hold, std::chrono::microseconds(100));
            ++calls;
            return noErr;
        }
    };
    auto renderer = std::make_shared<Locking>();
    unit->setInputRenderer(renderer, nullptr);
    waitsInCallback = 0;
    unit->start();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (renderer->calls.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    unit->stop();
    EXPECT_GE(waitsInCallback.load(), 3);
}

TEST(RenderWait, APlayingFileNeverWaitsOnTheAudioThread) {
    ASSERT_EQ(pt_test::requirePulseServer(), "");
    filetest::ScratchFolder dir;
    const std::string path = dir.file("wait.wav");
    {
        SRAudioFileType type(kAudioFileWAVEType);
        SRAudioFile file(path, type, *type.encodableFormats()[1], nullptr, true);
        file.setClientFormat(SRAudioFormat(filetest::monoFloat64(44100)));
        std::vector<double> s = filetest::sine(440, 44100, 44100 * 2 + 1000); // over two buffers
        filetest::BufferList list({s.data()}, UInt32(s.size() * 8));
        file.write(list, UInt32(s.size()));
    }
    SRAudioFilePlayer player(path);
    waitsInCallback = 0;
    player.play();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (player.playing() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.currentFramePosition(), 44100 * 2 + 1000) << "the whole file played";
    EXPECT_EQ(waitsInCallback.load(), 0);
}

#endif
