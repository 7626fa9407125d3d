// Playing a sound while it renders: heard whole at the private sound server's sink, a newer
// request cutting off the older one, and a long render cancelled quickly with its memory freed.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "SynthesisTestSupport.h"
#include "support/PulseTestServer.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTPreviewPlayer.h"
#include "synthesis/PTSynthesizerArray.h"
#include "support/WaitFor.h"

using namespace std::chrono_literals;

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "preview-player-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}

// Whole frames at 44100 Hz, with a fraction cut: 0.5 s gives 22050.
uint32_t samples(double seconds) { return uint32_t(seconds * 44100); }

// A sine wave at `frequency` Hz and half loudness, seconds long, made on the worker.
PTPreviewPlayer::OscillatorMaker tone(double frequency, double seconds) {
    const uint32_t n = samples(seconds);
    // Captures by value, because the maker runs on the worker after tone() has returned.
    return [frequency, n] {
        // Four quarter sines make one period: up to 1, back to 0, then the same pair with the last
        // argument set for the other half.
        const std::vector<std::shared_ptr<TestBlock>> wave = {sineBlock(0, 1), sineBlock(1, 0), sineBlock(0, 1, true),
                                                              sineBlock(1, 0, true)};
        const std::vector<std::shared_ptr<TestBlock>> loudness = {lineBlock(0.5, 0.5)};
        // The third array stays empty, so no curve bends the pitch away from `frequency`.
        const PTSynthesizableArray w(wave), a(loudness), f;
        return std::make_unique<PTOscillator>(w, a, f, frequency, 44100.0, n);
    };
}

class PreviewPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        ASSERT_EQ(pt_test::requirePulseServer(), "");
    }
};

TEST_F(PreviewPlayer, PlaysTheWholeSoundAtItsPitchAndEnds) {
    PTPreviewPlayer player;
    int started = 0, stopped = 0;
    QObject::connect(&player, &PTPreviewPlayer::started, [&] { ++started; });
    QObject::connect(&player, &PTPreviewPlayer::stopped, [&] { ++stopped; });
    pt_test::SinkRecorder recorder;
    ASSERT_EQ(recorder.error(), "");
    player.play(tone(441, 1.0), samples(1.0), 44100);
    // No event is processed between play() and these checks: the player must be sounding, and have
    // emitted started, by the time play() returns.
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(player.isSounding());
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(waitFor([&] { return !player.isPlaying(); }));
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(player.isSounding());
    std::this_thread::sleep_for(200ms);
    recorder.stop();
    // The count is static, shared by all players, so a buffer left over by one test would show up
    // in another.
    EXPECT_EQ(PTPreviewPlayer::bufferBytesInUse(), 0u);

    const std::vector<float> left = recorder.channel(0);
    const pt_test::SoundExtent sound = pt_test::soundExtent(left);
    EXPECT_NEAR(double(sound.frames), double(samples(1.0)), 441.0); // a sound of 1 s, within 10 ms
    // Measures 8820 frames either side of the middle, 0.4 s in all, well away from the start and
    // end of the sound.
    const std::size_t middle = sound.longestBegin + (sound.longestEnd - sound.longestBegin) / 2;
    EXPECT_NEAR(pt_test::toneFrequency(left, middle - 8820, middle + 8820), 441.0, 2.0);
}

TEST_F(PreviewPlayer, ANewerRequestCutsOffTheOlderOne) {
    PTPreviewPlayer player;
    int stopped = 0;
    QObject::connect(&player, &PTPreviewPlayer::stopped, [&] { ++stopped; });
    pt_test::SinkRecorder recorder;
    ASSERT_EQ(recorder.error(), "");
    player.play(tone(441, 10.0), samples(10.0), 44100);
    // A default time point means the moment hasn't come yet. Waiting for the first sound makes
    // sure the older request is really heard before it is replaced.
    ASSERT_TRUE(waitFor([&] { return player.timing().firstSound != PTPreviewPlayer::Clock::time_point(); }));
    std::this_thread::sleep_for(300ms);
    player.play(tone(882, 0.5), samples(0.5), 44100);
    EXPECT_EQ(player.requestCount(), 2u);
    EXPECT_EQ(stopped, 0) << "a replaced sound does not report an end";
    ASSERT_TRUE(waitFor([&] { return !player.isPlaying(); }));
    // Two requests, one stopped signal: it belongs to the newer sound, which ran to its end.
    EXPECT_EQ(stopped, 1);
    std::this_thread::sleep_for(200ms);
    recorder.stop();

    const std::vector<float> left = recorder.channel(0);
    const pt_test::SoundExtent sound = pt_test::soundExtent(left);
    // The older sound played for about 0.3 s and then gave way: the whole recording holds far less
    // than its 10 s, and it ends with the newer sound at the newer pitch.
    EXPECT_LT(sound.end - sound.begin, std::size_t(2 * 44100));
    // The window runs from 0.4 s to 0.05 s before the end. The newer sound lasts 0.5 s, so the
    // window lies inside it, 0.1 s clear of the changeover.
    EXPECT_NEAR(pt_test::toneFrequency(left, sound.end - 17640, sound.end - 2205), 882.0, 3.0);
    EXPECT_EQ(PTPreviewPlayer::bufferBytesInUse(), 0u);
}

TEST_F(PreviewPlayer, CancellingALongRenderStopsItQuicklyAndFreesItsBuffer) {
    PTPreviewPlayer player;
    // 600 s are 26460000 samples, enough work for the render to be still going when stop() comes.
    player.play(tone(441, 600.0), samples(600.0), 44100);
    // Under way: a first part is out, and the render goes on with the next chunks.
    ASSERT_TRUE(waitFor([&] { return player.timing().firstChunk != PTPreviewPlayer::Clock::time_point(); }));
    ASSERT_TRUE(player.workerBusy());
    EXPECT_GT(PTPreviewPlayer::bufferBytesInUse(), 0u);

    // Processor time rather than elapsed time, so that a busy machine doesn't count against the
    // worker. It is read before stop(), so the work done until the cancel takes hold is included.
    const auto cpuBefore = player.workerCpuTime();
    // Copied before stop() but checked after it, so that the check doesn't delay the cancel. Had
    // the render already finished, the figures below would prove nothing about cancelling.
    const PTPreviewPlayer::Timing before = player.timing();
    player.stop();
    ASSERT_EQ(before.rendered, PTPreviewPlayer::Clock::time_point()) << "the render ended before it was cancelled";
    EXPECT_FALSE(player.isPlaying());
    // The worker notices the cancel on its own thread, so its end is waited for, here for at most
    // 2 s. Only then can the buffer count be expected to be zero.
    ASSERT_TRUE(waitFor([&] { return !player.workerBusy(); }, 2s));
    const auto spent = player.workerCpuTime() - cpuBefore;
    EXPECT_LT(spent, 20ms) << "the worker went on for " << std::chrono::duration<double, std::milli>(spent).count()
                           << " ms of processor time";
    EXPECT_EQ(PTPreviewPlayer::bufferBytesInUse(), 0u);
}

TEST_F(PreviewPlayer, WithoutAnOutputDeviceItSaysSoAndPlaysNothing) {
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pebbletone-no-server");
    PTPreviewPlayer player;
    QStringList failures;
    QObject::connect(&player, &PTPreviewPlayer::failed, [&](const QString& reason) { failures << reason; });
    player.play(tone(441, 1.0), samples(1.0), 44100);
    // Restored before the first check, so a failing one can't leave later tests without a server.
    // The failure must therefore be reported during play() itself, as no events are processed
    // before the checks.
    qputenv("PULSE_SERVER", server);
    EXPECT_EQ(failures.size(), 1);
    // value(0) gives an empty string when the list is empty, so a missing report fails this check
    // instead of reading outside the list.
    EXPECT_FALSE(failures.value(0).isEmpty());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isSounding());
    // The render may have begun although nothing can be heard, so the test waits until the worker
    // is idle and its memory is returned.
    ASSERT_TRUE(waitFor([&] { return !player.workerBusy() && PTPreviewPlayer::bufferBytesInUse() == 0; }));
}

} // namespace
