// The file player through the private sound server: conversions between seconds and frames,
// the end of a file (the delegate hears it once, on the dispatcher), seeking, and what reaches
// the sink: a long sine arrives whole and without a gap at the buffer boundaries.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/wait.h>
#include <sstream>
#include <thread>

#include "FileTestSupport.h"
#include "sonarith/files/SRAudioFilePlayer.h"
#include "sonarith/files/MainThread.h"
#include "support/PulseTestServer.h"

using namespace sonarith;
using namespace sonarith::detail;

using namespace std::chrono_literals;
using filetest::BufferList;

namespace {

class CountingDelegate : public SRAudioFilePlayerDelegate {
public:
    void filePlayerStopped(SRAudioFilePlayer* p) override {
        lastPlayer = p;
        ++calls;
    }
    std::atomic<int> calls{0};
    std::atomic<SRAudioFilePlayer*> lastPlayer{nullptr};
};

class FilePlayer : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pt_test::requirePulseServer(), ""); }
    void TearDown() override { SRSetMainThreadDispatcher(nullptr); }

    // A mono sine of 440 Hz, amplitude 0.5, in a file of the given type and sampling rate.
    std::string makeSine(const std::string& name, UInt32 type, double rate, size_t frames) {
        std::string path = dir.file(name);
        SRAudioFileType fileType(type);
        SRAudioFormat format = *fileType.encodableFormats()[1];
        format.setSamplingRate(rate);
        SRAudioFile file(path, fileType, format, nullptr, true);
        file.setClientFormat(SRAudioFormat(filetest::monoFloat64(rate)));
        std::vector<double> s = filetest::sine(440, rate, frames);
        BufferList list({s.data()}, UInt32(frames * 8));
        file.write(list, UInt32(frames));
        return path;
    }

    // Waits until the player has stopped by itself (or the time is up).
    static bool waitUntilStopped(SRAudioFilePlayer& player, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (player.playing() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        return !player.playing();
    }

    filetest::ScratchFolder dir;
};

TEST_F(FilePlayer, ConvertsBetweenSecondsAndFramesOfTheFile) {
    struct Case {
        double rate;
        size_t frames;
        double duration, seekSeconds;
        SInt64 seekFrame;
    } cases[] = {
        {44100, 88200, 2.0, 1.0, 44100},
        {22050, 22050, 1.0, 0.5, 11025}, // the stream runs at the device's rate, positions do not
        {44100, 44100, 1.0, 7.0, 44100}, // past the end: the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SRAudioFilePlayer player(makeSine("c.wav", kAudioFileWAVEType, c.rate, c.frames));
        EXPECT_EQ(player.frameLength(), SInt64(c.frames));
        EXPECT_DOUBLE_EQ(player.duration(), c.duration);
        EXPECT_EQ(player.currentFramePosition(), 0);
        player.setCurrentPosition(c.seekSeconds);
        EXPECT_EQ(player.currentFramePosition(), c.seekFrame);
        EXPECT_DOUBLE_EQ(player.currentPosition(), c.duration * double(c.seekFrame) / double(c.frames));
        EXPECT_FALSE(player.playing());
    }
}

TEST_F(FilePlayer, UnreadableFileRaisesToTheCreator) {
    try {
        SRAudioFilePlayer player(dir.file("missing.flac"));
        ADD_FAILURE() << "no exception";
    } catch (const SonarithException& e) {
        EXPECT_EQ(e.name(), "AudioFileException");
    }
}

TEST_F(FilePlayer, AShortFileEndsByItselfAndTellsTheDelegateOnceThroughTheDispatcher) {
    std::atomic<int> dispatched{0};
    SRSetMainThreadDispatcher([&](const std::function<void()>& task) {
        ++dispatched;
        task();
    });
    SRAudioFilePlayer player(makeSine("short.wav", kAudioFileWAVEType, 44100, 4410)); // a tenth of a buffer
    CountingDelegate delegate;
    player.setDelegate(&delegate);
    player.play();
    EXPECT_TRUE(player.playing());
    ASSERT_TRUE(waitUntilStopped(player, 10s));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (delegate.calls.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(delegate.calls.load(), 1);
    EXPECT_EQ(dispatched.load(), 1);
    EXPECT_EQ(delegate.lastPlayer.load(), &player);
    EXPECT_EQ(player.currentFramePosition(), 4410);
    player.stop(); // already stopped: no second notice
    EXPECT_EQ(delegate.calls.load(), 1);
}

TEST_F(FilePlayer, StopFromTheControllingThreadTellsTheDelegateOnce) {
    SRAudioFilePlayer player(makeSine("long.wav", kAudioFileWAVEType, 44100, 44100 * 5));
    CountingDelegate delegate;
    player.setDelegate(&delegate);
    player.play();
    std::this_thread::sleep_for(200ms);
    player.stop();
    EXPECT_FALSE(player.playing());
    player.stop();
    EXPECT_EQ(delegate.calls.load(), 1);
    const SInt64 at = player.currentFramePosition();
    EXPECT_GT(at, 0);
    EXPECT_LT(at, 44100 * 5);
    player.setDelegate(nullptr);
}

// Runs `body` on another thread; a body that has not returned in time has deadlocked, and the
// process ends with a message rather than hanging the run.
void finishesWithin(std::chrono::seconds limit, const std::function<void()>& body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([body, done] {
        body();
        done->store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    if (!done->load()) {
        std::fprintf(stderr, "deadlock: the player's end did not finish within %lds\n", long(limit.count()));
        std::fflush(stderr);
        std::_Exit(3);
    }
    worker.join();
}

// A main thread for the dispatcher: tasks are queued and run when the test pumps them.
class QueuedMainThread {
public:
    QueuedMainThread() {
        SRSetMainThreadDispatcher([this](const std::function<void()>& task) {
            std::lock_guard<std::mutex> g(_lock);
            _tasks.push_back(task);
        });
    }
    ~QueuedMainThread() { SRSetMainThreadDispatcher(nullptr); }
    // Runs what is queued until `until` holds or the time is up.
    bool pump(const std::function<bool()>& until, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!until() && std::chrono::steady_clock::now() < deadline) {
            std::vector<std::function<void()>> tasks;
            {
                std::lock_guard<std::mutex> g(_lock);
                tasks.swap(_tasks);
            }
            for (auto& t : tasks) t();
            std::this_thread::sleep_for(2ms);
        }
        return until();
    }
    // Tasks queued and not yet run.
    std::size_t queued() {
        std::lock_guard<std::mutex> g(_lock);
        return _tasks.size();
    }

private:
    std::mutex _lock;
    std::vector<std::function<void()>> _tasks;
};

// Loops: at each end it seeks to the start and plays again, `times` times.
class LoopingDelegate : public SRAudioFilePlayerDelegate {
public:
    explicit LoopingDelegate(int times) : _times(times) {}
    void filePlayerStopped(SRAudioFilePlayer* p) override {
        if (++ends < _times) {
            p->setCurrentFramePosition(0);
            p->play();
        }
    }
    std::atomic<int> ends{0};

private:
    int _times;
};

// Releases the player it is told about.
class ReleasingDelegate : public SRAudioFilePlayerDelegate {
public:
    void filePlayerStopped(SRAudioFilePlayer* p) override {
        EXPECT_EQ(p, player.get());
        player.reset();
        released = true;
    }
    std::unique_ptr<SRAudioFilePlayer> player;
    std::atomic<bool> released{false};
};

TEST_F(FilePlayer, ADelegateLoopsThePlayerFromItsEndWithAndWithoutADispatcher) {
    const std::string path = makeSine("loop.wav", kAudioFileWAVEType, 44100, 2205);
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued on the main thread" : "no dispatcher");
        finishesWithin(30s, [&] {
            std::unique_ptr<QueuedMainThread> mainThread;
            if (queued) mainThread = std::make_unique<QueuedMainThread>();
            SRAudioFilePlayer player(path);
            LoopingDelegate delegate(3);
            player.setDelegate(&delegate);
            player.play();
            auto looped = [&] { return delegate.ends.load() >= 3; };
            if (queued)
                EXPECT_TRUE(mainThread->pump(looped, 20s));
            else
                for (auto end = std::chrono::steady_clock::now() + 20s; !looped() && std::chrono::steady_clock::now() < end;)
                    std::this_thread::sleep_for(5ms);
            EXPECT_EQ(delegate.ends.load(), 3);
            EXPECT_TRUE(waitUntilStopped(player, 5s));
            EXPECT_EQ(player.currentFramePosition(), 2205);
            player.setDelegate(nullptr);
        });
    }
}

TEST_F(FilePlayer, ADelegateReleasesThePlayerFromItsEndWithAndWithoutADispatcher) {
    const std::string path = makeSine("release.wav", kAudioFileWAVEType, 44100, 2205);
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued on the main thread" : "no dispatcher");
        finishesWithin(30s, [&] {
            std::unique_ptr<QueuedMainThread> mainThread;
            if (queued) mainThread = std::make_unique<QueuedMainThread>();
            ReleasingDelegate delegate;
            delegate.player = std::make_unique<SRAudioFilePlayer>(path);
            delegate.player->setDelegate(&delegate);
            delegate.player->play();
            auto released = [&] { return delegate.released.load(); };
            if (queued)
                EXPECT_TRUE(mainThread->pump(released, 20s));
            else
                for (auto end = std::chrono::steady_clock::now() + 20s; !released() && std::chrono::steady_clock::now() < end;)
                    std::this_thread::sleep_for(5ms);
            EXPECT_TRUE(released());
        });
    }
}

// A window that is the delegate closes while the end of its file is queued on the main thread:
// the notice goes to the delegate there is when it is delivered (none, or the next one).
TEST_F(FilePlayer, AQueuedNoticeGoesToTheDelegateOfItsDelivery) {
    const std::string path = makeSine("closing.wav", kAudioFileWAVEType, 44100, 2205);
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "another delegate set" : "delegate cleared");
        QueuedMainThread mainThread;
        SRAudioFilePlayer player(path);
        auto closing = std::make_unique<CountingDelegate>();
        player.setDelegate(closing.get());
        player.play();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (mainThread.queued() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(mainThread.queued(), 1u);
        CountingDelegate next;
        player.setDelegate(replaced ? &next : nullptr);
        closing.reset();
        EXPECT_TRUE(mainThread.pump([&] { return mainThread.queued() == 0; }, 5s));
        EXPECT_EQ(next.calls.load(), replaced ? 1 : 0);
        player.setDelegate(nullptr);
    }
}

// Sleeps in its notice, then loops the player, as a looping player does at the moment the user
// ends the program.
class SlowLoopingDelegate : public SRAudioFilePlayerDelegate {
public:
    void filePlayerStopped(SRAudioFilePlayer* p) override {
        entered = true;
        std::this_thread::sleep_for(200ms);
        p->setCurrentFramePosition(0);
        p->play();
        left = true;
    }
    std::atomic<bool> entered{false}, left{false};
};

// The player is destroyed while its delegate runs on the notifier thread and plays it again: the
// destructor waits for the delegate, then stops the device for good.
TEST_F(FilePlayer, DestroyedWhileItsDelegatePlaysItAgainStopsForGood) {
    auto player = std::make_unique<SRAudioFilePlayer>(makeSine("ending.wav", kAudioFileWAVEType, 44100, 2205));
    SlowLoopingDelegate delegate;
    player->setDelegate(&delegate);
    std::shared_ptr<SROutputUnit> unit = player->outputUnit(); // outlives the player
    player->play();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!delegate.entered.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(delegate.entered.load());
    player.reset();
    EXPECT_TRUE(delegate.left.load()) << "the delegate had finished";
    EXPECT_FALSE(unit->running()) << "nothing plays into the destroyed player";
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(unit->running());
}

// Hears both notices; or only the stopped one, as delegates written before the lost one was
// there do (they hear a lost device as a stop).
class LosingDelegate : public CountingDelegate {
public:
    explicit LosingDelegate(bool hearsLoss) : _hearsLoss(hearsLoss) {}
    void filePlayerLostDevice(SRAudioFilePlayer* p) override {
        if (!_hearsLoss) return SRAudioFilePlayerDelegate::filePlayerLostDevice(p);
        ++lost;
    }
    std::atomic<int> lost{0};

private:
    bool _hearsLoss;
};

// The sound server goes away in the middle of a file: the player stops and its delegate hears
// it once; play raises while there is no server and plays on once it is back.
TEST_F(FilePlayer, TheSoundServerGoingAwayStopsThePlayerAndPlayingWorksOnceItIsBack) {
    const std::string path = makeSine("server.wav", kAudioFileWAVEType, 44100, 44100 * 10);
    for (bool hearsLoss : {true, false}) {
        SCOPED_TRACE(hearsLoss ? "a delegate that hears the loss" : "a delegate that hears stops only");
        SRAudioFilePlayer player(path);
        LosingDelegate delegate(hearsLoss);
        player.setDelegate(&delegate);
        player.play();
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(pt_test::stopPulseServer(), "");
        auto told = [&] { return delegate.lost.load() + delegate.calls.load() > 0; };
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!told() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(delegate.lost.load(), hearsLoss ? 1 : 0);
        EXPECT_EQ(delegate.calls.load(), hearsLoss ? 0 : 1);
        EXPECT_FALSE(player.playing());
        EXPECT_THROW(player.play(), SonarithException);

        ASSERT_EQ(pt_test::restartPulseServer(), "");
        const SInt64 at = player.currentFramePosition();
        player.play();
        EXPECT_TRUE(player.playing());
        std::this_thread::sleep_for(300ms);
        EXPECT_GT(player.currentFramePosition(), at) << "it plays on";
        player.stop();
        player.setDelegate(nullptr);
    }
}

// Plays the file from `seconds` to its end and records the sink.
std::vector<float> playRecorded(SRAudioFilePlayer& player, double seconds) {
    pt_test::SinkRecorder recorder;
    EXPECT_EQ(recorder.error(), "");
    if (seconds > 0) player.setCurrentPosition(seconds);
    player.play();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(player.duration() + 20);
    while (player.playing() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(player.playing());
    std::this_thread::sleep_for(300ms); // what the server still holds
    recorder.stop();
    return recorder.channel(0);
}

TEST_F(FilePlayer, StreamsAtTheFilesRateAndMixesSurroundChannelsDown) {
    // 5.1 at 48 kHz with a tone in the centre channel only.
    const std::string path = dir.file("centre.wav");
    {
        SRAudioFileType wave(kAudioFileWAVEType);
        SRAudioFormat format = *wave.encodableFormats()[1];
        format.setSamplingRate(48000);
        format.setChannelsPerFrame(6);
        format.setBytesPerFrame(format.bytesPerFrame() * 6);
        format.setBytesPerPacket(format.bytesPerFrame());
        SRAudioFile file(path, wave, format, nullptr, true);
        file.setClientFormat(SRAudioFormat(filetest::pcmFormat(48000, 6, 64, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked)));
        const size_t frames = 48000;
        std::vector<double> tone = filetest::sine(440, 48000, frames), samples(frames * 6, 0.0);
        for (size_t i = 0; i < frames; ++i) samples[i * 6 + 2] = tone[i];
        BufferList list({samples.data()}, UInt32(samples.size() * 8));
        file.write(list, UInt32(frames));
    }
    SRAudioFilePlayer player(path);
    EXPECT_EQ(player.clientFormat().samplingRate(), 48000.0);
    EXPECT_EQ(player.clientFormat().channelsPerFrame(), 6u);
    pt_test::SinkRecorder recorder;
    ASSERT_EQ(recorder.error(), "");
    player.play();
    ASSERT_TRUE(waitUntilStopped(player, 20s));
    std::this_thread::sleep_for(300ms);
    recorder.stop();
    // The centre reaches both sides at -3 dB.
    for (int channel : {0, 1}) {
        std::vector<float> x = recorder.channel(channel);
        float peak = 0;
        for (float v : x) peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(peak, 0.5 * 0.7071, 0.03) << channel;
    }
}

TEST_F(FilePlayer, SeekingPlaysTheRestOfTheFile) {
    SRAudioFilePlayer player(makeSine("seek.wav", kAudioFileWAVEType, 44100, 44100 * 3));
    std::vector<float> left = playRecorded(player, 2.5);
    const size_t begin = pt_test::firstSound(left, 0.01f), end = pt_test::lastSound(left, 0.01f) + 1;
    ASSERT_LT(begin, left.size());
    EXPECT_NEAR(double(end - begin), 22050.0, 2048.0);
    EXPECT_EQ(player.currentFramePosition(), player.frameLength());
}

TEST_F(FilePlayer, PlaysALongFlacFileWholeAndWithoutGaps) {
    const size_t frames = 44100 * 30;
    SRAudioFilePlayer player(makeSine("long.flac", kAudioFileFLACType, 44100, frames));
    std::vector<float> left = playRecorded(player, 0);
    const size_t begin = pt_test::firstSound(left, 0.01f), end = pt_test::lastSound(left, 0.01f) + 1;
    ASSERT_LT(begin, left.size());
    EXPECT_NEAR(double(end - begin), double(frames), 2048.0);
    EXPECT_NEAR(pt_test::toneFrequency(left, begin + 1000, end - 1000), 440.0, 0.5);
    // A sine of amplitude 0.5 at 440 Hz moves at most 0.0313 a sample and reaches its peak
    // every period: a dropped or repeated block, or silence, breaks one or the other.
    size_t jumps = 0, quietPeriods = 0;
    for (size_t i = begin + 1; i + 1 < end; ++i)
        if (std::fabs(left[i] - left[i - 1]) > 0.045f) ++jumps;
    for (size_t i = begin + 200; i + 200 < end; i += 101) {
        float peak = 0;
        for (size_t k = i; k < i + 101; ++k) peak = std::max(peak, std::fabs(left[k]));
        if (peak < 0.45f) ++quietPeriods;
    }
    EXPECT_EQ(jumps, 0u);
    EXPECT_EQ(quietPeriods, 0u);
}

#ifdef SONARITH_PLAY_PATH
// Runs a command; its exit status and what it printed on standard output.
std::pair<int, std::string> run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {-1, out};
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(FilePlayer, CommandLinePlayerListsAndChoosesDevicesAndReportsWhatItCannotDo) {
    const std::string file = makeSine("cli.flac", kAudioFileFLACType, 44100, 44100);
    const std::string tool = SONARITH_PLAY_PATH;
    // The list: a heading, then the server's one sink, the default, by its ID.
    const auto [listed, list] = run(tool + " --list-devices");
    EXPECT_EQ(listed, 0);
    std::istringstream lines(list);
    std::string heading, device, id;
    std::getline(lines, heading);
    std::getline(lines, device);
    EXPECT_NE(device.find("Null Output (default)"), std::string::npos) << list;
    std::istringstream(device) >> id;
    ASSERT_FALSE(id.empty());

    // Played through the device chosen by its ID.
    pt_test::SinkRecorder recorder;
    ASSERT_EQ(recorder.error(), "");
    EXPECT_EQ(run(tool + " --device " + id + " '" + file + "' 2>/dev/null").first, 0);
    recorder.stop();
    std::vector<float> left = recorder.channel(0);
    const size_t begin = pt_test::firstSound(left, 0.01f), end = pt_test::lastSound(left, 0.01f) + 1;
    ASSERT_LT(begin, left.size());
    EXPECT_NEAR(double(end - begin), 44100.0, 2048.0);

    struct Case {
        const char* name;
        std::string arguments;
        int status;
        const char* says; // on standard error
    };
    const std::string shortFile = makeSine("short.wav", kAudioFileWAVEType, 44100, 4410);
    const std::string text = dir.file("text.wav");
    if (FILE* f = std::fopen(text.c_str(), "w")) {
        std::fputs("not a sound\n", f);
        std::fclose(f);
    }
    // What could not be done, and why in the words of the library below.
    for (const Case& c : {Case{"device by name", "--device 'Null Output' '" + shortFile + "'", 0, ""},
                          Case{"missing file", "'" + dir.file("missing.wav") + "'", 1,
                               "missing.wav: cannot find the file or folder (No such file or directory)"},
                          Case{"not a sound", "'" + text + "'", 1,
                               "text.wav: cannot read the file (Format not recognised.)"},
                          Case{"no sound server", "'" + shortFile + "'", 2,
                               "sonarith-play: cannot open the device (no sound server or sound card offers "
                               "an output device)"},
                          Case{"unknown device", "--device Nowhere '" + shortFile + "'", 2,
                               "no output device \"Nowhere\""},
                          Case{"device without a name", "--device", 64, "needs a device"},
                          Case{"unknown option", "--fast '" + shortFile + "'", 64, "unknown option"}}) {
        SCOPED_TRACE(c.name);
        const std::string server =
            std::string(c.name) == "no sound server" ? "PULSE_SERVER=unix:/nonexistent " : "";
        const auto [status, errors] = run(server + tool + " " + c.arguments + " 2>&1 >/dev/null");
        EXPECT_EQ(status, c.status);
        EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    }
}

// The sound server goes away while the command-line player plays, looping or not: it says so
// and ends by itself with status 2, nothing thrown anywhere.
TEST_F(FilePlayer, CommandLinePlayerSaysWhenTheSoundServerWentAway) {
    const std::string file = makeSine("away.wav", kAudioFileWAVEType, 44100, 44100 * 10);
    const std::string tool = SONARITH_PLAY_PATH;
    for (const char* options : {"", "--loop "}) {
        SCOPED_TRACE(options);
        std::pair<int, std::string> result{-1, ""};
        std::thread player([&] { result = run(tool + " " + options + "'" + file + "' 2>&1 >/dev/null"); });
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(pt_test::stopPulseServer(), "");
        player.join();
        EXPECT_EQ(result.first, 2) << result.second;
        EXPECT_NE(result.second.find("the sound server went away"), std::string::npos) << result.second;
        ASSERT_EQ(pt_test::restartPulseServer(), "");
    }
}
#endif

} // namespace
