// The device input unit recording the private PulseAudio server: the monitor of its null sink,
// which carries what an output unit plays there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithGraph.h"
#include "sonarith/units/SonarithNode.h"
#include "sonarith/units/SonarithProperty.h"
#include "support/PulseTestServer.h"
#include "support/ToneRenderer.h"

using namespace std::chrono_literals;
using namespace sonarith;
using namespace sonarith::detail;

namespace {

// Builds a packed 32-bit float PCM format. The byte counts cover one buffer's frame, not the whole
// frame: interleaved stereo takes 4 * 2 = 8 bytes, while non-interleaved stereo takes 4, because
// each channel has its own buffer.
AudioStreamBasicDescription float32(double rate, UInt32 channels, bool interleaved) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags =
        kAudioFormatFlagsNativeFloatPacked | (interleaved ? 0 : kAudioFormatFlagIsNonInterleaved);
    f.mBytesPerPacket = f.mBytesPerFrame = interleaved ? 4 * channels : 4;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

// Polls every 5 ms until the condition holds or the limit passes. The condition is asked once more
// at the end, so one that comes true during the last sleep still counts, and false means it did
// not hold even then.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return done();
}

// Renders `frames` frames of a unit's output bus 0 in `format` and appends its first channel.
void renderChannel0(Sonarith& unit, const AudioStreamBasicDescription& format, UInt32 frames,
                    std::vector<float>& out) {
    // The format flag decides the layout. For 256 stereo frames, non-interleaved gives two buffers
    // of 1024 bytes starting at samples 0 and 256; interleaved gives one buffer of 2048 bytes.
    const bool interleaved = !(format.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
    const UInt32 buffers = interleaved ? 1 : format.mChannelsPerFrame;
    const UInt32 perBuffer = interleaved ? format.mChannelsPerFrame : 1;
    std::vector<float> samples(std::size_t(frames) * format.mChannelsPerFrame);
    // An AudioBufferList has a variable number of buffers at its end, so its storage is sized for
    // the count in use and then viewed as the struct. Both vectors must outlive the render call.
    std::vector<unsigned char> list(AudioBufferListSize(buffers));
    auto* io = reinterpret_cast<AudioBufferList*>(list.data());
    io->mNumberBuffers = buffers;
    for (UInt32 b = 0; b < buffers; ++b)
        io->mBuffers[b] = {perBuffer, UInt32(frames * perBuffer * sizeof(float)),
                           samples.data() + std::size_t(b) * frames * perBuffer};
    AudioTimeStamp stamp{};
    AudioUnitRenderActionFlags flags = 0;
    unit.renderOnOutputBus(0, &stamp, frames, io, &flags);
    // Channel 0 always begins at the first sample, so only the step differs: 1 when each channel
    // has a buffer, the channel count when interleaved.
    for (UInt32 f = 0; f < frames; ++f)
        out.push_back(samples[std::size_t(f) * perBuffer]);
}

// Plays a 440 Hz tone of `seconds` through the system output, on the private server's null sink.
struct TonePlayer {
    // The tone is half scale, which is where the peak expected by the recording test comes from.
    // Playing starts in the constructor, so a recorder that must catch the beginning has to be
    // running already.
    explicit TonePlayer(double seconds) {
        const auto format = pt_test::float64Stereo(44100);
        tone = std::make_shared<pt_test::ToneRenderer>(format, 440.0, UInt32(seconds * 44100), 0.5);
        unit = SROutputUnit::systemOutputUnit();
        unit->initialize();
        unit->setInputRenderer(tone, nullptr);
        unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0)->setValue(&format);
        unit->start();
    }
    // Playing lasts no longer than the object, so its scope decides when the output unit is
    // released.
    ~TonePlayer() { unit->uninitialize(); }
    std::shared_ptr<pt_test::ToneRenderer> tone;
    std::shared_ptr<SROutputUnit> unit;
};

// The pitch of the loud part of a recording.
double pitchOf(const std::vector<float>& recorded, double rate) {
    // Returns 0, which no pitch check accepts, when the longest loud stretch is under a tenth of a
    // second. Otherwise a tenth is cut from each end to keep onset and ending out of the
    // measurement: 26460 frames at 44100 Hz lose 2646 twice, leaving 21168.
    const pt_test::SoundExtent sound = pt_test::soundExtent(recorded, 0.1f);
    if (sound.longestEnd - sound.longestBegin < rate / 10) return 0;
    const std::size_t edge = (sound.longestEnd - sound.longestBegin) / 10;
    return pt_test::toneFrequency(recorded, sound.longestBegin + edge, sound.longestEnd - edge, rate);
}

class SRInputUnitDevice : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without the
    // server.
    void SetUp() override { ASSERT_EQ(pt_test::requirePulseServer(), ""); }
};

} // namespace

TEST_F(SRInputUnitDevice, ListsTheSourcesWithTheServersDefault) {
    const auto devices = SRInputUnit::inputDevices();
    // Fatal, because the lines below index the first device.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Monitor of Null Output");
    EXPECT_TRUE(devices[0].isDefault);
    EXPECT_EQ(devices[0].channels, 2u);
    auto unit = SRInputUnit::inputUnit();
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->propertyForID(kAudioOutputUnitProperty_CurrentDevice)->uInt32Value(),
              devices[0].deviceID);
    // Only float output; not an unknown device.
    AudioStreamBasicDescription int16 = float32(44100, 2, true);
    // Assigning the flags drops the float flag as well as setting the integer ones. Two channels
    // of 2 bytes make the 4-byte frame below.
    int16.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    int16.mBitsPerChannel = 16;
    int16.mBytesPerFrame = int16.mBytesPerPacket = 4;
    EXPECT_THROW(
        unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0)->setValue(&int16),
        SonarithException);
    // With one device listed, the ID after its own belongs to none in the list.
    UInt32 unknown = devices[0].deviceID + 1;
    EXPECT_THROW(unit->propertyForID(kAudioOutputUnitProperty_CurrentDevice)->setValue(&unknown),
                 SonarithException);
}

// Recorded at the format's rate (the server converts) and channels, interleaved or not, from the
// default input or the device chosen by its ID: the tone the output unit played, at its pitch.
TEST_F(SRInputUnitDevice, RecordsTheToneTheOutputPlaysAtTheFormatAsked) {
    struct Case {
        const char* name;
        AudioStreamBasicDescription format;
        bool chooseByID;
    };
    const Case cases[] = {
        {"stereo 44100, a buffer per channel, default device", float32(44100, 2, false), false},
        {"mono 48000 interleaved, chosen device", float32(48000, 1, true), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = SRInputUnit::inputUnit();
        ASSERT_TRUE(unit);
        unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0)->setValue(&c.format);
        unit->propertyForID(kAudioDevicePropertyBufferFrameSize)->setUInt32Value(256);
        if (c.chooseByID) {
            UInt32 id = SRInputUnit::inputDevices().at(0).deviceID;
            unit->propertyForID(kAudioOutputUnitProperty_CurrentDevice)->setValue(&id);
        }
        unit->initialize();
        unit->start();
        EXPECT_TRUE(unit->running());
        // The recorder is already running when the tone starts, so the recording opens with
        // whatever the sink carried before it. Collecting 0.8 s leaves 0.2 s of room around the
        // 0.6 s tone.
        TonePlayer player(0.6);
        std::vector<float> recorded;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (recorded.size() < c.format.mSampleRate * 0.8 && std::chrono::steady_clock::now() < deadline) {
            // Asks for exactly the frames that are waiting, so block sizes vary from pass to pass
            // and nothing is requested when none are there.
            if (const UInt32 n = unit->framesAvailable())
                renderChannel0(*unit, c.format, n, recorded);
            else
                std::this_thread::sleep_for(5ms);
        }
        // Read before the stop, while the stream is still open.
        EXPECT_GT(unit->propertyForID(kAudioDevicePropertyLatency)->uInt32Value(), 0u);
        unit->stop();
        EXPECT_FALSE(unit->running());
        EXPECT_EQ(unit->propertyForID(kAudioInputUnitProperty_FramesDropped)->uInt32Value(), 0u);
        EXPECT_NEAR(pitchOf(recorded, c.format.mSampleRate), 440.0, 1.0);
        float peak = 0;
        for (float v : recorded)
            peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(peak, 0.5f, 0.03f);
        unit->uninitialize();
    }
}

// In a graph the input unit feeds the units after it; the graph starts and stops it.
TEST_F(SRInputUnitDevice, FeedsAGraphThatStartsAndStopsIt) {
    auto graph = SonarithGraph::audioUnitGraph();
    auto input = graph->addNodeWithComponentDescription(
        {kAudioUnitType_Generator, kAudioUnitSubType_DeviceInput, kAudioUnitManufacturer_Apple, 0, 0});
    auto output = graph->addNodeWithComponentDescription(
        {kAudioUnitType_Output, kAudioUnitSubType_GenericOutput, kAudioUnitManufacturer_Apple, 0, 0});
    input->connectOutput(0, output, 0);
    // The units are fetched only after the graph is opened, and the connection is made between
    // nodes beforehand.
    graph->open();
    auto inputUnit = input->audioUnit();
    auto outputUnit = output->audioUnit();
    const auto format = float32(44100, 2, false);
    graph->initialize();
    auto isRunning = inputUnit->propertyForID(kAudioOutputUnitProperty_IsRunning);
    // Initializing the graph alone must not start the input unit.
    EXPECT_FALSE(isRunning->boolValue());
    graph->start();
    EXPECT_TRUE(isRunning->boolValue());
    TonePlayer player(0.6);
    std::vector<float> recorded;
    auto available = inputUnit->propertyForID(kAudioInputUnitProperty_FramesAvailable);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (recorded.size() < 44100 * 0.8 && std::chrono::steady_clock::now() < deadline) {
        // Frames are counted on the input unit but pulled through the output unit, so a block is
        // rendered only once all 512 of its frames have been recorded.
        if (available->uInt32Value() >= 512)
            renderChannel0(*outputUnit, format, 512, recorded);
        else
            std::this_thread::sleep_for(5ms);
    }
    graph->stop();
    EXPECT_FALSE(isRunning->boolValue());
    EXPECT_NEAR(pitchOf(recorded, 44100), 440.0, 1.0);
}

// The sound server goes away while the unit records: the unit stops, 'livn' reads 0 and its
// listeners hear it once, on a thread of the unit's; starting fails until the server is back.
TEST_F(SRInputUnitDevice, TheSoundServerGoingAwayStopsTheUnitAndTellsItsListeners) {
    auto unit = SRInputUnit::inputUnit();
    ASSERT_TRUE(unit);
    unit->initialize();
    auto alive = unit->propertyForID(kAudioDevicePropertyDeviceIsAlive);
    // Atomic because the listener writes them on another thread while this one polls.
    std::atomic<int> told{0};
    std::atomic<bool> toldOnCaller{false};
    const auto caller = std::this_thread::get_id();
    auto listener = std::make_shared<int>(0);
    alive->addPropertyListener(listener, [&](SonarithProperty*, UInt32, UInt32) {
        toldOnCaller = std::this_thread::get_id() == caller;
        ++told;
    });
    unit->start();
    {
        TonePlayer player(30);
        ASSERT_TRUE(waitFor([&] { return unit->framesAvailable() > 1024; }));
        ASSERT_EQ(pt_test::stopPulseServer(), "");
        EXPECT_TRUE(waitFor([&] { return told.load() > 0; }));
        // Leaves time for a mistaken second notification to arrive before the count is checked.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(told.load(), 1);
        EXPECT_FALSE(toldOnCaller.load());
        EXPECT_FALSE(unit->running());
        EXPECT_EQ(alive->uInt32Value(), 0u);
        EXPECT_THROW(unit->start(), SonarithException);
        // What was recorded before stays to be rendered.
        EXPECT_GT(unit->framesAvailable(), 1024u);
    }
    ASSERT_EQ(pt_test::restartPulseServer(), "");
    // The same unit starts again without another initialize, and its alive property recovers with
    // it.
    unit->start();
    EXPECT_TRUE(unit->running());
    EXPECT_EQ(alive->uInt32Value(), 1u);
    unit->uninitialize();
}
