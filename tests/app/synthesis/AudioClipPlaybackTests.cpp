// A clip playing itself: the render operation's frame counts and the queued end, and real
// playback through the private PulseAudio server, recorded from its sink.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "support/PulseTestServer.h"
#include "support/WaitFor.h"
#include "synthesis/PTAudioClip.h"

using namespace std::chrono_literals;
using namespace sonarith;
using namespace sonarith::detail;

namespace {

// Creates the process's one QCoreApplication on the first call and returns the same one
// afterwards. QCoreApplication keeps references to argc and argv, so all three variables are
// static and outlive the call; the object itself is never deleted.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "clip-playback-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}

// The slot goes into the meta-object, so a clip that knows its delegate only as a QObject can
// still reach it. The .moc include at the end of the file supplies the generated code.
class StopCounter : public QObject {
    Q_OBJECT
public:
    int stops = 0;
public slots:
    void audioClipStopped() { ++stops; }
};

std::shared_ptr<PTAudioClip> sineClip(uint32_t count, double rate = 44100, double frequency = 440) {
    std::vector<double> samples(count);
    for (uint32_t i = 0; i < count; ++i) samples[i] = 0.5 * std::sin(2 * M_PI * frequency * i / rate);
    return PTAudioClip::audioClipeWithSamplingRate(rate, PTSampleBuffer::withSamples(samples));
}

// Two channel buffers of 64-bit float, as the output unit hands them to the clip.
struct Buffers {
    // Both channels start at -1, a value a sine of half loudness never reaches, so a frame the
    // clip left unwritten can't pass for a delivered one.
    explicit Buffers(UInt32 frames) : left(frames, -1), right(frames, -1) {
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, frames * 8, left.data()};
        list->mBuffers[1] = {1, frames * 8, right.data()};
    }
    std::vector<double> left, right;
    std::vector<unsigned char> storage = std::vector<unsigned char>(AudioBufferListSize(2));
    // Points into storage and must stay declared after it, since members are initialised in that
    // order.
    AudioBufferList* list = reinterpret_cast<AudioBufferList*>(storage.data());
};

UInt32 render(PTAudioClip& clip, UInt32 frames, Buffers& b) {
    // The clip reports a short delivery by lowering mDataByteSize, so the full room is set again
    // before each request. Otherwise a request after one of 488 frames would offer 3904 bytes
    // instead of 4096.
    b.list->mBuffers[0].mDataByteSize = b.list->mBuffers[1].mDataByteSize = frames * 8;
    EXPECT_EQ(clip.renderOnInputBus(0, nullptr, frames, b.list, nullptr, nullptr), noErr);
    EXPECT_EQ(b.list->mBuffers[0].mDataByteSize, b.list->mBuffers[1].mDataByteSize);
    return b.list->mBuffers[0].mDataByteSize / 8;
}

class AudioClipPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        ASSERT_EQ(pt_test::requirePulseServer(), "");
    }
};

} // namespace

TEST_F(AudioClipPlayback, RenderDeliversWhatIsLeftAndQueuesTheEnd) {
    struct Case {
        uint32_t samples;
        std::vector<UInt32> delivered; // by successive requests of 512 frames
    };
    // 1000 samples end inside the second request, 1000 - 512 = 488. 1024 samples fill two requests
    // exactly, so the end shows only in a third that delivers nothing.
    for (const Case& c : {Case{1000, {512, 488}}, Case{1024, {512, 512, 0}}}) {
        SCOPED_TRACE(c.samples);
        auto clip = sineClip(c.samples);
        Buffers b(512);
        uint32_t frame = 0;
        for (UInt32 expected : c.delivered) {
            ASSERT_EQ(render(*clip, 512, b), expected);
            // Both channels receive the same samples, from where the clip stood.
            for (UInt32 i = 0; i < expected; ++i) {
                ASSERT_EQ(b.left[i], clip->data()->samples()[frame + i]);
                // Compares the bits, so even 0.0 against -0.0 would count as a difference.
                ASSERT_EQ(std::memcmp(&b.left[i], &b.right[i], 8), 0);
            }
            frame += expected;
        }
        // Checked before any event is processed: until then the position stays at the end, as the
        // rewind is only queued.
        EXPECT_EQ(clip->currentFrame(), c.samples);
        // The queued end rewinds the clip on the main thread.
        QCoreApplication::processEvents();
        EXPECT_EQ(clip->currentFrame(), 0u);
        EXPECT_FALSE(clip->isPlaying());
    }
}

TEST_F(AudioClipPlayback, PlaysToTheEndThroughTheSystemOutput) {
    const double seconds = 0.4;
    auto clip = sineClip(uint32_t(seconds * 44100));
    StopCounter delegate;
    clip->setDelegate(&delegate);
    // Recording begins before play(), so the first frames of the sound are not missed.
    pt_test::SinkRecorder recorder;
    ASSERT_EQ(recorder.error(), "");
    clip->play();
    ASSERT_TRUE(clip->isPlaying());
    ASSERT_TRUE(waitFor([&] { return !clip->isPlaying(); }));
    // The clip can report its end while the server still holds sound, so the recorder is given
    // time to receive the rest.
    std::this_thread::sleep_for(100ms);
    recorder.stop();
    EXPECT_EQ(delegate.stops, 1);
    EXPECT_EQ(clip->currentFrame(), 0u);

    const auto left = recorder.channel(0), right = recorder.channel(1);
    const pt_test::SoundExtent sound = pt_test::soundExtent(left);
    ASSERT_GT(sound.frames, 0u);
    EXPECT_NEAR(double(sound.frames) / 44100, seconds, 0.01);
    // Leaves a tenth out at each end, so that the edges of the sound don't disturb the pitch: of
    // 17640 frames, 1764 go on either side.
    const std::size_t edge = (sound.longestEnd - sound.longestBegin) / 10;
    EXPECT_NEAR(pt_test::toneFrequency(left, sound.longestBegin + edge, sound.longestEnd - edge), 440.0, 0.5);
    EXPECT_EQ(left, right);
}

TEST_F(AudioClipPlayback, PlayAndStopAreIdempotentAndStopResumesWhereItWas) {
    // Three seconds, long enough that the waits below don't run into the end, which would rewind
    // the clip.
    auto clip = sineClip(44100 * 3);
    StopCounter delegate;
    clip->setDelegate(&delegate);
    clip->stop(); // silent: the delegate is not told
    EXPECT_EQ(delegate.stops, 0);

    clip->play();
    const auto unit = clip->outputUnit();
    clip->play(); // playing: nothing changes
    EXPECT_EQ(clip->outputUnit(), unit);
    ASSERT_TRUE(waitFor([&] { return clip->currentFrame() > 4410; }));
    clip->stop();
    EXPECT_FALSE(clip->isPlaying());
    EXPECT_EQ(delegate.stops, 1);
    // Read after stop(), when playback no longer moves the position.
    const uint32_t stoppedAt = clip->currentFrame();
    EXPECT_GT(stoppedAt, 0u);

    clip->play();
    // Not an exact match, because the output may already have taken frames between play() and this
    // read.
    EXPECT_GE(clip->currentFrame(), stoppedAt); // not rewound
    ASSERT_TRUE(waitFor([&] { return clip->currentFrame() > stoppedAt; }));
    clip->stop();
    EXPECT_EQ(delegate.stops, 2);
}

TEST_F(AudioClipPlayback, DelegatesWithoutTheOperationOrGoneAreNotCalled) {
    auto clip = sineClip(44100);
    QObject plain;
    clip->setDelegate(&plain);
    clip->play();
    clip->stop(); // no audioClipStopped: nothing is called, nothing fails
    {
        StopCounter gone;
        // The delegate dies with this scope while still set. The clip doesn't own it and has to
        // notice its destruction, or the next stop() would call a dead object.
        clip->setDelegate(&gone);
    }
    EXPECT_EQ(clip->delegate(), nullptr);
    clip->play();
    clip->stop();
}

TEST_F(AudioClipPlayback, CopiesPlayIndependently) {
    auto clip = sineClip(44100);
    auto copy = clip->copy();
    // The copy shares the very same sample data; only the playing state and the position are its
    // own.
    EXPECT_EQ(copy->data(), clip->data());
    clip->play();
    EXPECT_TRUE(clip->isPlaying());
    EXPECT_FALSE(copy->isPlaying());
    EXPECT_EQ(copy->currentFrame(), 0u);
    clip->stop();
}

TEST_F(AudioClipPlayback, WithoutAnOutputDeviceTheClipStaysSilent) {
    // No device can be opened: there is no sound server.
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pebbletone-no-server");
    auto clip = sineClip(4410);
    StopCounter delegate;
    clip->setDelegate(&delegate);
    EXPECT_NO_THROW(clip->play());
    EXPECT_FALSE(clip->isPlaying());
    clip->stop();
    EXPECT_EQ(delegate.stops, 0);
    qputenv("PULSE_SERVER", server);
    // The same clip plays once the server can be reached again, so the failed attempt must leave
    // nothing behind that blocks a later one.
    clip->play();
    EXPECT_TRUE(clip->isPlaying());
    clip->stop();
}

#include "AudioClipPlaybackTests.moc"
