// The device callback of an output unit, the input unit's recording and rendering, graph rendering
// (also through a program's own unit type) and asynchronous file writes allocate nothing: every
// allocation made while a unit's callback (or a watched call) runs on the calling thread is
// counted, with the rate converter in the path and without it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>
#include <filesystem>

#include "sonarith/files/SRAudioFile.h"
#include "sonarith/files/SRAudioFileType.h"
#include "sonarith/files/SRAudioFormat.h"
#include "sonarith/platform/OutputUnit.h"
#include "sonarith/units/ProcessingUnits.h"
#include "sonarith/units/SonarithGraph.h"
#include "sonarith/units/SonarithNode.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithProperty.h"
#include "sonarith/units/SonarithUnitType.h"
#include "sonarith/units/FourCC.h"
#include "support/PulseTestServer.h"
#include "support/ToneRenderer.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

// The hooks below add to this counter from whichever thread allocates, and the tests read it. Each
// test sets it to zero just before the stretch it checks, so set-up and earlier tests leave
// nothing in it. It is atomic because the device's thread may add to it while the test thread
// runs.
std::atomic<long> allocationsInCallback{0};
// Set by a test around calls that stand for an audio thread's.
thread_local bool watchThisThread = false;

// Runs inside every allocation the hooks see, on any thread, so it must not allocate itself: that
// would call it again without end. An allocation counts if its thread is in a unit's callback or
// has the flag set; others pass uncounted.
inline void countAllocation() {
    if (AudioCallbackActiveOnThisThread() || watchThisThread) allocationsInCallback.fetch_add(1);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers own malloc; they call these hooks for every allocation.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
namespace {
void onMalloc(const volatile void*, std::size_t) { countAllocation(); }
// Frees are not counted, but the hooks are installed as a pair, so this one is there and does
// nothing.
void onFree(const volatile void*) {}
// The initializer does the installing, so the hooks are in place before main runs the tests.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
} // namespace
#else
// Without a sanitizer, this executable's allocation functions stand in front of the C library's.
extern "C" {
// These are glibc's own entry points to its allocator. Calling them directly needs no dlsym
// lookup, which can itself allocate and so come back into the functions below. free is left alone,
// since the blocks still come from glibc's allocator.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
// C++ code is counted here too: the default operator new of libstdc++ takes its memory from
// malloc.
void* malloc(std::size_t n) {
    countAllocation();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    countAllocation();
    return __libc_calloc(n, size);
}
// Each call counts, even one that shrinks a block or leaves it in place, because the call alone
// may enter the allocator.
void* realloc(void* p, std::size_t n) {
    countAllocation();
    return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
    countAllocation();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    countAllocation();
    *out = __libc_memalign(alignment, n);
    // posix_memalign reports failure through its return value, so a null block becomes a nonzero
    // result here.
    return *out ? 0 : 12;
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    countAllocation();
    return __libc_memalign(alignment, n);
}
}
#endif

TEST(RenderAllocation, DeviceCallbackAllocatesNothing) {
    ASSERT_EQ(pt_test::requirePulseServer(), "");
    // 44100 Hz runs at the device's rate; 11025 Hz goes through the rate converter.
    for (double rate : {44100.0, 11025.0}) {
        SCOPED_TRACE(rate);
        auto unit = SROutputUnit::systemOutputUnit();
        ASSERT_TRUE(unit);
        unit->initialize();
        const auto format = pt_test::float64Stereo(rate);
        unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0)
            ->setValue(&format);
        // The last argument is a quarter of the rate in whole frames: 11025 at 44100 Hz, and 2756
        // at 11025 Hz, where 2756.25 is cut down.
        auto tone = std::make_shared<pt_test::ToneRenderer>(format, 440.0, UInt32(rate / 4));
        unit->setInputRenderer(tone, nullptr);
        unit->setVolume(0.5f); // the gain stage too
        allocationsInCallback = 0;
        unit->start();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The deadline keeps a device that calls too rarely from hanging the test. The loop then
        // ends early and the check of the calls below fails.
        while (tone->calls.load() < 40 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        unit->stop();
        unit->uninitialize();
        // Without this check a device that called nothing would pass, since no callbacks also
        // means no allocations.
        EXPECT_GE(tone->calls.load(), 40);
        EXPECT_EQ(allocationsInCallback.load(), 0);
    }
}

TEST(RenderAllocation, RecordingAndRenderingWhatWasRecordedAllocateNothing) {
    ASSERT_EQ(pt_test::requirePulseServer(), "");
    // What the input unit records: a tone that an output unit plays on the null sink.
    auto output = SROutputUnit::systemOutputUnit();
    ASSERT_TRUE(output);
    output->initialize();
    const auto format = pt_test::float64Stereo(44100);
    output->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0)->setValue(&format);
    output->setInputRenderer(std::make_shared<pt_test::ToneRenderer>(format, 440.0, 44100 * 10), nullptr);
    auto input = SRInputUnit::inputUnit();
    ASSERT_TRUE(input);
    // Set before initialize(). The requested 256 frames are half of what each render below takes,
    // so recording and rendering work in blocks of different sizes.
    input->propertyForID(kAudioDevicePropertyBufferFrameSize)->setUInt32Value(256);
    input->initialize();
    std::vector<float> left(512), right(512);
    // AudioBufferList ends in an array declared with one buffer, so a stereo list needs storage
    // sized for two and is laid over raw bytes.
    std::vector<unsigned char> list(AudioBufferListSize(2));
    auto* io = reinterpret_cast<AudioBufferList*>(list.data());
    allocationsInCallback = 0;
    output->start();
    input->start();
    std::size_t rendered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Half a second is 22050 frames. At 512 a pass that takes 44 renders, which end at 22528.
    while (rendered < 44100 / 2 && std::chrono::steady_clock::now() < deadline) {
        // A render is tried only once a full 512 frames have been recorded. The sleep is outside
        // the watch.
        if (input->framesAvailable() < 512) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // The list is filled in again on each pass, so nothing an earlier render changed in it
        // carries over. Each channel has 512 * 4 = 2048 bytes.
        io->mNumberBuffers = 2;
        io->mBuffers[0] = {1, 512 * sizeof(float), left.data()};
        io->mBuffers[1] = {1, 512 * sizeof(float), right.data()};
        AudioTimeStamp stamp{};
        AudioUnitRenderActionFlags flags = 0;
        // The render as a graph's audio thread would call it.
        AudioUnit unit = input->coreAudioUnit();
        // Only the render itself is watched. The flag must be cleared again before the assertion
        // below: a failed ASSERT leaves the test at once, and a flag still set would count this
        // thread's allocations in later tests.
        watchThisThread = true;
        const OSStatus status = AudioUnitRender(unit, &flags, &stamp, 0, 512, io);
        watchThisThread = false;
        ASSERT_EQ(status, noErr);
        rendered += 512;
    }
    input->stop();
    output->stop();
    EXPECT_GE(rendered, 44100u / 2);
    // One counter covers both sides: allocations in the units' callbacks and those of the watched
    // renders on this thread.
    EXPECT_EQ(allocationsInCallback.load(), 0);
    input->uninitialize();
    output->uninitialize();
}

TEST(RenderAllocation, TheCounterSeesAllocationsInACallback) {
    // The watch itself works: a renderer that allocates is caught.
    ASSERT_EQ(pt_test::requirePulseServer(), "");
    auto unit = SROutputUnit::systemOutputUnit();
    ASSERT_TRUE(unit);
    const auto format = pt_test::float64Stereo(44100);
    unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0)->setValue(&format);
    struct Allocating : SonarithInputRenderer {
        std::atomic<int> calls{0};
        OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32, AudioBufferList*,
                                  AudioUnitRenderActionFlags*, void*) override {
            // The volatile pointer keeps the compiler from dropping a malloc whose block is freed
            // unused.
            void* volatile p = std::malloc(16);
            std::free(p);
            ++calls;
            return noErr;
        }
    };
    auto renderer = std::make_shared<Allocating>();
    unit->setInputRenderer(renderer, nullptr);
    allocationsInCallback = 0;
    unit->start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (renderer->calls.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    unit->stop();
    // One malloc a call gives at least 3 after three calls. It may be more, as the device can call
    // again before the stop, so the check is not for equality.
    EXPECT_GE(allocationsInCallback.load(), 3);
}

TEST(RenderAllocation, GraphRenderingAllocatesNothing) {
    // Every built-in processing unit in one graph played by the device, with the converter
    // resampling, a node read by two inputs, and the wiring changed while it plays.
    ASSERT_EQ(pt_test::requirePulseServer(), "");
    const auto apple = [](OSType type, OSType subtype) {
        return ComponentDescription{type, subtype, kAudioUnitManufacturer_Apple, 0, 0};
    };
    auto graph = SonarithGraph::audioUnitGraph();
    auto conv = graph->addNodeWithComponentDescription(
        apple(kAudioUnitType_FormatConverter, kAudioUnitSubType_AUConverter));
    auto low = graph->addNodeWithComponentDescription(apple(kAudioUnitType_Effect, kAudioUnitSubType_LowPassFilter));
    auto high = graph->addNodeWithComponentDescription(apple(kAudioUnitType_Effect, kAudioUnitSubType_HighPassFilter));
    auto delay = graph->addNodeWithComponentDescription(apple(kAudioUnitType_Effect, kAudioUnitSubType_Delay));
    auto limiter = graph->addNodeWithComponentDescription(apple(kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter));
    auto mixer = graph->addNodeWithComponentDescription(
        apple(kAudioUnitType_Mixer, kAudioUnitSubType_MultiChannelMixer));
    auto out = graph->addNodeWithComponentDescription(
        apple(kAudioUnitType_Output, kAudioUnitSubType_SystemOutput));
    // The low-pass feeds mixer input 0 directly and input 1 through high-pass, delay and limiter,
    // so two readers pull on it.
    conv->connectOutput(0, low, 0);
    low->connectOutput(0, mixer, 0);
    low->connectOutput(0, high, 0);
    high->connectOutput(0, delay, 0);
    delay->connectOutput(0, limiter, 0);
    limiter->connectOutput(0, mixer, 1);
    mixer->connectOutput(0, out, 0);
    graph->open();
    auto convUnit = conv->audioUnit();
    // 22050 Hz in and 44100 Hz out make the converter produce two frames for each one it reads.
    const auto in = AudioUnitInstance::canonicalFormat(22050, 2);
    const auto canonical = AudioUnitInstance::canonicalFormat(44100, 2);
    convUnit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0)->setValue(&in);
    convUnit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0)->setValue(&canonical);
    auto tone = std::make_shared<pt_test::ToneRenderer>(in, 440.0, 22050);
    convUnit->setInputRenderer(tone, nullptr);
    graph->initialize();
    allocationsInCallback = 0;
    graph->start();
    // Takes a total since the start, not a number of further calls: waitFor(40) after waitFor(20)
    // waits for about 20 more.
    const auto waitFor = [&](int calls) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (tone->calls.load() < calls && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    waitFor(20);
    // Cuts only the direct path. The low-pass still reaches the mixer through input 1, so the tone
    // goes on being pulled and its calls can reach 40. The rewiring runs on this unwatched thread,
    // so what it allocates is not counted.
    mixer->disconnectInput(0);
    graph->update();
    waitFor(40);
    graph->stop();
    EXPECT_GE(tone->calls.load(), 40);
    EXPECT_EQ(allocationsInCallback.load(), 0);
}

TEST(RenderAllocation, AProgramsOwnUnitTypeRendersWithoutAllocating) {
    // The library's part of a callback unit's render (parameter values read, the callback
    // called) on the device's thread, while another thread sets the parameter.
    ASSERT_EQ(pt_test::requirePulseServer(), "");
    const ComponentDescription gain{kAudioUnitType_Effect, sonarith::fourcc("gain"), sonarith::fourcc("Test"), 0, 0};
    auto type = SonarithUnitType::registerUnitType(
        gain, "Test: Gain", "", {{.id = 0, .name = "Gain", .minValue = 0, .maxValue = 2, .defaultValue = 1}},
        [](const SonarithUnitRenderContext& c) {
            // Scales the samples in place. Index 0 is the unit's only parameter, the gain
            // registered above.
            for (UInt32 ch = 0; ch < c.channelCount; ++ch)
                for (UInt32 i = 0; i < c.frames; ++i) c.channels[ch][i] *= c.parameters[0];
            return noErr;
        });
    auto graph = SonarithGraph::audioUnitGraph();
    auto node = graph->addNodeWithComponentDescription(gain);
    auto out = graph->addNodeWithComponentDescription(
        {kAudioUnitType_Output, kAudioUnitSubType_SystemOutput, kAudioUnitManufacturer_Apple, 0, 0});
    node->connectOutput(0, out, 0);
    graph->open();
    auto unit = node->audioUnit();
    const auto canonical = AudioUnitInstance::canonicalFormat(44100, 2);
    auto tone = std::make_shared<pt_test::ToneRenderer>(canonical, 440.0, 44100);
    unit->setInputRenderer(tone, nullptr);
    graph->initialize();
    allocationsInCallback = 0;
    graph->start();
    auto parameter = unit->parameterForID(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int i = 0; tone->calls.load() < 30 && std::chrono::steady_clock::now() < deadline; ++i) {
        // Even passes set 1.5 and odd ones 0.5, both inside the registered range of 0 to 2, so the
        // value keeps changing while the device renders.
        parameter->setValue(i % 2 ? 0.5f : 1.5f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    graph->stop();
    EXPECT_GE(tone->calls.load(), 30);
    EXPECT_EQ(allocationsInCallback.load(), 0);
}

TEST(RenderAllocation, AsynchronousFileWritesAllocateNothingAndReportAFullQueue) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("sralloc-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    SRAudioFileType flac(kAudioFileFLACType);
    SRAudioFormat format = *flac.encodableFormats()[1];
    format.setSamplingRate(44100);
    format.setChannelsPerFrame(2);
    AudioStreamBasicDescription client = AudioUnitInstance::canonicalFormat(44100, 2);
    {
        SRAudioFile file((folder / "async.flac").string(), flac, format, nullptr, true);
        file.setClientFormat(SRAudioFormat(client));
        constexpr UInt32 kFrames = 512;
        std::vector<float> left(kFrames, 0.25f), right(kFrames, -0.25f);
        std::vector<unsigned char> storage(AudioBufferListSize(2));
        auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, kFrames * 4, left.data()};
        list->mBuffers[1] = {1, kFrames * 4, right.data()};

        // Calls that come faster than the writer can encode fill the queue: the call that does
        // not fit says so at once.
        allocationsInCallback = 0;
        // Counts accepted calls only; the length check at the end relies on it.
        int written = 0;
        OSStatus last = noErr;
        watchThisThread = true;
        // Stops at the first refusal. The bound of 20000 calls, 10,240,000 frames or about 232
        // seconds of audio, ends the loop if the queue never fills, and the check of the last
        // status then fails.
        for (int i = 0; i < 20000 && last == noErr; ++i)
            if ((last = file.writeAsync(list, kFrames)) == noErr) ++written;
        watchThisThread = false;
        EXPECT_EQ(allocationsInCallback.load(), 0);
        EXPECT_EQ(last, kExtAudioFileError_AsyncWriteBufferOverflow);
        EXPECT_GT(written, 0);
        // More than the queue can ever hold is refused whole.
        std::vector<float> big(44100 * 10);
        // Both channels point at the same samples: 441000 frames, 1,764,000 bytes each.
        list->mBuffers[0] = {1, UInt32(big.size() * 4), big.data()};
        list->mBuffers[1] = {1, UInt32(big.size() * 4), big.data()};
        EXPECT_EQ(file.writeAsync(list, UInt32(big.size())), kExtAudioFileError_AsyncWriteTooLarge);
        // Must come before the file is opened again, as the length below holds only once all
        // accepted frames are in it.
        file.dispose();
        SRAudioFile back((folder / "async.flac").string());
        // Each accepted call adds exactly 512 frames, so 100 of them would give 51200. Any part
        // kept from the two refused calls would make the file longer.
        EXPECT_EQ(back.frameLength(), SInt64(written) * kFrames);
    }
    std::filesystem::remove_all(folder);
}
