// Output units playing through the private PulseAudio server, checked by recording its sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithProperty.h"
#include "support/PulseTestServer.h"
#include "support/ToneRenderer.h"

using namespace sonarith;
using namespace sonarith::detail;

using namespace std::chrono_literals;

namespace {

// Both channels as the recorder captured them at the sink. The extent is measured on the left one
// only, so a check on the right has to compare samples.
struct Played {
    std::vector<float> left, right;
    pt_test::SoundExtent sound;
};

// Plays a tone of `frames` frames at `format` through the system output and records the sink.
Played playTone(const AudioStreamBasicDescription& format, UInt32 frames, float volume = 1.0f) {
    Played p;
    auto unit = SROutputUnit::systemOutputUnit();
    EXPECT_TRUE(unit);
    if (!unit) return p;
    unit->initialize();
    auto tone = std::make_shared<pt_test::ToneRenderer>(format, 440.0, frames);
    unit->setInputRenderer(tone, nullptr);
    unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0)
        ->setValue(&format);
    unit->setVolume(volume);
    // Recording begins before the unit starts, so the first frames of the tone are not missed.
    pt_test::SinkRecorder recorder;
    EXPECT_EQ(recorder.error(), "");
    unit->start();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits until the renderer has handed out the whole tone. Running into the deadline is not
    // reported here; the recording is then too short or silent, which the callers' checks show.
    while (tone->position.load() < frames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // The position tells what was pulled from the renderer, not what has reached the sink.
    // Stopping at once could cut off the tail and shorten the measured sound.
    std::this_thread::sleep_for(250ms); // what the server still holds
    unit->stop();
    unit->uninitialize();
    recorder.stop();
    p.left = recorder.channel(0);
    p.right = recorder.channel(1);
    p.sound = pt_test::soundExtent(p.left);
    return p;
}

AudioStreamBasicDescription mono16(double rate) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    // One channel of 16 bits makes 2 bytes a frame, and a linear PCM packet is a single frame, so
    // both sizes are equal.
    f.mBytesPerPacket = f.mBytesPerFrame = 2;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = 1;
    f.mBitsPerChannel = 16;
    return f;
}

class SROutputUnitDevice : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pt_test::requirePulseServer(), ""); }
};

} // namespace

TEST_F(SROutputUnitDevice, PlaysItsRendererAtTheInputFormatsRate) {
    struct Case {
        const char* name;
        AudioStreamBasicDescription format;
    };
    // 44100 Hz the device runs at; 11025 Hz it does not offer, so the unit converts the rate.
    const Case cases[] = {{"float64 stereo 44100", pt_test::float64Stereo(44100)},
                          {"float64 stereo 11025", pt_test::float64Stereo(11025)},
                          {"int16 mono 22050", mono16(22050)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double seconds = 0.5;
        // Half a second is 22050 frames at 44100 Hz, 11025 at 22050 Hz and 5512 at 11025 Hz, where
        // the cast drops the half frame.
        const Played p = playTone(c.format, UInt32(seconds * c.format.mSampleRate));
        ASSERT_GT(p.sound.frames, 0u) << "nothing reached the sink";
        // The recording is counted at the sink's rate, so each format must come out at the same
        // length, from 0.47 to 0.53 s.
        EXPECT_NEAR(double(p.sound.frames) / pt_test::kSinkRate, seconds, 0.03);
        // Leaves out a tenth of the longest unbroken stretch at each end, so the pitch is measured
        // on its steady middle: of 22050 frames, 2205 go on each side and 17640 remain.
        const std::size_t edge = (p.sound.longestEnd - p.sound.longestBegin) / 10;
        // Frames at 11025 Hz played unconverted at 44100 Hz would sound four times too high, at
        // 1760 Hz.
        EXPECT_NEAR(pt_test::toneFrequency(p.left, p.sound.longestBegin + edge,
                                           p.sound.longestEnd - edge),
                    440.0, 0.5);
        float peak = 0;
        for (std::size_t i = p.sound.begin; i < p.sound.end; ++i)
            peak = std::max(peak, std::fabs(p.left[i]));
        EXPECT_NEAR(peak, 0.5f, 0.02f);
        // Mono or stereo, both channels carry the same sound.
        EXPECT_TRUE(std::equal(p.left.begin(), p.left.end(), p.right.begin()));
    }
}

TEST_F(SROutputUnitDevice, VolumeScalesWhatIsPlayed) {
    // The full-volume peak checked above is 0.5, so a volume of 0.25 must give 0.125.
    const Played p = playTone(pt_test::float64Stereo(44100), 11025, 0.25f);
    ASSERT_GT(p.sound.frames, 0u);
    float peak = 0;
    for (std::size_t i = p.sound.begin; i < p.sound.end; ++i) peak = std::max(peak, std::fabs(p.left[i]));
    EXPECT_NEAR(peak, 0.125f, 0.01f);
}

TEST_F(SROutputUnitDevice, RendererStopsItsUnitOnTheAudioThreadAndTheUnitStartsAgain) {
    auto unit = SROutputUnit::systemOutputUnit();
    ASSERT_TRUE(unit);
    unit->initialize();
    const auto format = pt_test::float64Stereo(44100);
    unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0)
        ->setValue(&format);
    for (int round = 0; round < 2; ++round) {
        // Each round needs a new tone, since the previous one has already played to its end.
        auto tone = std::make_shared<pt_test::ToneRenderer>(format, 440.0, 2048);
        std::weak_ptr<SROutputUnit> weak = unit;
        // The callback holds the unit weakly, so the tone does not keep it alive; if the unit is
        // already gone, the callback does nothing.
        tone->onEnd = [weak] {
            if (auto u = weak.lock()) u->stop();
        };
        unit->setInputRenderer(tone, nullptr);
        unit->start();
        // Running, unless the device has already pulled the whole tone and the renderer has ended
        // it (the sound server takes a large first helping of frames).
        EXPECT_TRUE(unit->running() || tone->position.load() == 2048u);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // This thread only watches; the stop comes from the tone's callback.
        while (unit->running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(unit->running());
        EXPECT_EQ(tone->position.load(), 2048u);
        // The stream has ended: no more calls.
        const int calls = tone->calls.load();
        std::this_thread::sleep_for(100ms);
        // One call may still have been under way when the count was read, so one more is allowed.
        EXPECT_LE(tone->calls.load(), calls + 1);
    }
    unit->stop(); // stopped already: nothing happens
    unit->uninitialize();
}

TEST_F(SROutputUnitDevice, RunningPropertyFollowsStartAndStopAndTellsListeners) {
    auto unit = SROutputUnit::defaultOutputUnit();
    ASSERT_TRUE(unit);
    unit->stop(); // never started: does nothing
    auto isRunning = unit->propertyForID(kAudioOutputUnitProperty_IsRunning);
    std::vector<bool> told;
    auto listener = std::make_shared<int>(0);
    isRunning->addPropertyListener(listener, [&](SonarithProperty* p, UInt32, UInt32) {
        // Stores the value read during the call, so the list shows what the property said at each
        // notice and not just that one came.
        told.push_back(p->boolValue());
    });
    unit->initialize();
    unit->start();
    EXPECT_TRUE(unit->running());
    unit->stop();
    EXPECT_FALSE(unit->running());
    // An exact match: one notice for each change, and none from initialising or from the stop
    // before the start.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// The sound server goes away while a unit plays: the unit stops, its device-alive property reads
// 0 and its listeners hear it once, on none of the caller's threads; nothing is thrown anywhere.
// Starting fails while there is no server, and works again once it is back.
TEST_F(SROutputUnitDevice, TheSoundServerGoingAwayStopsTheUnitAndTellsItsListeners) {
    auto unit = SROutputUnit::systemOutputUnit();
    ASSERT_TRUE(unit);
    unit->initialize();
    const auto format = pt_test::float64Stereo(44100);
    unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0)->setValue(&format);
    auto tone = std::make_shared<pt_test::ToneRenderer>(format, 440.0, 44100 * 60);
    unit->setInputRenderer(tone, nullptr);
    auto alive = unit->propertyForID(kAudioDevicePropertyDeviceIsAlive);
    EXPECT_EQ(alive->uInt32Value(), 1u);
    std::atomic<int> told{0};
    std::atomic<bool> toldOnCaller{false};
    std::atomic<UInt32> aliveWhenTold{1};
    const auto caller = std::this_thread::get_id();
    auto listener = std::make_shared<int>(0);
    alive->addPropertyListener(listener, [&](SonarithProperty* p, UInt32, UInt32) {
        aliveWhenTold = p->uInt32Value();
        toldOnCaller = std::this_thread::get_id() == caller;
        ++told;
    });
    unit->start();
    auto waitFor = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return tone->calls.load() > 5; }));
    ASSERT_EQ(pt_test::stopPulseServer(), "");
    EXPECT_TRUE(waitFor([&] { return told.load() > 0; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(told.load(), 1);
    EXPECT_EQ(aliveWhenTold.load(), 0u);
    EXPECT_FALSE(toldOnCaller.load());
    EXPECT_FALSE(unit->running());
    EXPECT_EQ(alive->uInt32Value(), 0u);
    try {
        unit->start();
        ADD_FAILURE() << "started without a sound server";
    } catch (const SonarithException& e) {
        EXPECT_EQ(e.name(), "AudioUnitPropertyException");
        EXPECT_EQ(e.status(), kAudioHardwareNotRunningError);
        EXPECT_EQ(e.code(), "stop");
        // Why, in RtAudio's words when it refused the stream; the server's state decides which.
        const std::string what = e.what();
        EXPECT_TRUE(what == "cannot open the device (no sound server or sound card offers an output device)" ||
                    what.rfind("cannot open the device (the sound server refused the stream: RtApiPulse::", 0) == 0)
            << what;
    }
    EXPECT_FALSE(unit->running());

    ASSERT_EQ(pt_test::restartPulseServer(), "");
    unit->start();
    EXPECT_TRUE(unit->running());
    EXPECT_EQ(alive->uInt32Value(), 1u);
    const int calls = tone->calls.load();
    EXPECT_TRUE(waitFor([&] { return tone->calls.load() > calls + 5; })) << "it plays again";
    unit->stop();
    unit->uninitialize();
}

namespace {

// Silence, then a tone from a given frame on (stereo 64-bit float, a buffer per channel); notes
// when it hands out the block that holds the tone's first frame.
class DelayedTone : public SonarithInputRenderer {
public:
    explicit DelayedTone(UInt32 silentFrames) : _silent(silentFrames) {}
    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames, AudioBufferList* out,
                              AudioUnitRenderActionFlags*, void*) override {
        const UInt32 from = _position;
        for (UInt32 b = 0; b < out->mNumberBuffers; ++b) {
            auto* samples = static_cast<double*>(out->mBuffers[b].mData);
            for (UInt32 f = 0; f < frames; ++f)
                samples[f] = from + f < _silent
                                 ? 0.0
                                 : 0.5 * std::sin(2 * M_PI * 440.0 * (from + f - _silent) / 44100);
            out->mBuffers[b].mDataByteSize = frames * sizeof(double);
        }
        _position += frames;
        if (from <= _silent && _silent < from + frames)
            toneRendered.store(std::chrono::steady_clock::now().time_since_epoch().count());
        return noErr;
    }
    std::atomic<std::chrono::steady_clock::rep> toneRendered{0};

private:
    const UInt32 _silent;
    UInt32 _position = 0;
};

} // namespace

// The buffer size sets how far ahead of the sink the unit renders: with 256 frames a sample is
// heard within 30 ms, with 4096 frames much later; the latency property says what the server
// counts, which is what the sink's recording shows.
TEST_F(SROutputUnitDevice, TheBufferSizeSetsTheLatencyAndTheLatencyPropertyTellsIt) {
    struct Case {
        UInt32 frames;
        double atLeastMs, atMostMs;
    };
    for (const Case c : {Case{256, 0, 30}, Case{4096, 200, 400}}) {
        SCOPED_TRACE(c.frames);
        auto unit = SROutputUnit::systemOutputUnit();
        ASSERT_TRUE(unit);
        unit->initialize();
        const auto format = pt_test::float64Stereo(44100);
        unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0)->setValue(&format);
        unit->propertyForID(kAudioDevicePropertyBufferFrameSize)->setUInt32Value(c.frames);
        auto latency = unit->propertyForID(kAudioDevicePropertyLatency);
        EXPECT_EQ(latency->uInt32Value(), 0u) << "no device open yet";
        // The tone begins once the stream has settled.
        auto tone = std::make_shared<DelayedTone>(44100 / 2);
        unit->setInputRenderer(tone, nullptr);
        pt_test::SinkRecorder recorder;
        ASSERT_EQ(recorder.error(), "");
        unit->start();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (recorder.firstSoundTime() == std::chrono::steady_clock::time_point{} &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        const double told = 1000.0 * latency->uInt32Value() / 44100;
        unit->stop();
        recorder.stop();
        ASSERT_NE(tone->toneRendered.load(), 0);
        ASSERT_NE(recorder.firstSoundTime(), std::chrono::steady_clock::time_point{});
        const std::chrono::steady_clock::time_point rendered{
            std::chrono::steady_clock::duration{tone->toneRendered.load()}};
        const double measured =
            std::chrono::duration<double, std::milli>(recorder.firstSoundTime() - rendered).count();
        std::printf("buffer %u frames: %.1f ms from render to the sink, the unit says %.1f ms\n",
                    unsigned(c.frames), measured, told);
        EXPECT_GE(measured, c.atLeastMs);
        EXPECT_LE(measured, c.atMostMs);
        EXPECT_GT(told, 0.0);
        // What the server holds moves by a buffer between the unit's writes.
        EXPECT_NEAR(told, measured, 1000.0 * c.frames / 44100 + 6);
        EXPECT_EQ(latency->uInt32Value(), 0u) << "stopped: no device";
        unit->uninitialize();
    }
}
