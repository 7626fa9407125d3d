#pragma once

// Sound in tests: a private PulseAudio server with a null sink, and a recorder of what it plays.
//
// How to use it:
// - Under CTest no test reaches a real device: the fixture "pulse" (tests/CMakeLists.txt) starts
//   a shared server with tests/support/pulse-server.sh before the first test and stops it after
//   the last, and every test gets PULSE_SERVER (its socket, which RtAudio and so Sonarith's
//   output units use) and PT_PULSE_DIR in its environment.
// - A test that plays sound and listens to it starts with
//       ASSERT_EQ(pt_test::requirePulseServer(), "");
//   which starts a private server for this test process (tests run in parallel, and recordings
//   must not mix), points PULSE_SERVER at it, and stops it when the process exits. Call it
//   before opening an output unit. It returns why not when no server can be started, and the
//   test then fails.
// - To hear what was played, record the sink's monitor around the playback:
//       pt_test::SinkRecorder recorder;          // starts recording at once
//       ... play, wait until done ...
//       std::vector<float> left = recorder.channel(0);  // after stop()
//   The sink and the recording run at 44100 Hz, stereo, 32-bit float. The recording holds the
//   silence before and after the sound; pt_test::firstSound / lastSound find where it is.
// - The link: every test executable links pt_test_support (libpulse-simple).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pt_test {

inline constexpr unsigned kSinkRate = 44100;
inline constexpr unsigned kSinkChannels = 2;

// Starts a private server for this process (once) and points PULSE_SERVER at it. Returns "" on
// success, else why not.
std::string requirePulseServer();

// For tests of the sound server going away: stops this process's private server (its clients
// lose their streams), and starts it again at the same socket. Each returns "" or why not. A
// test that stops the server starts it again before it ends, for the tests after it.
std::string stopPulseServer();
std::string restartPulseServer();

// Records the null sink's monitor from construction until stop(), on a thread of
// its own. While it records, a stream of silence keeps the sink running (an idle null sink
// delivers nothing to its monitor); silence adds nothing to what is played.
class SinkRecorder {
public:
    SinkRecorder();
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    // "" when recording, else why not.
    const std::string& error() const { return _error; }
    // Ends the recording; the samples stay.
    void stop();
    // Interleaved stereo samples recorded so far (after stop(): all of them).
    std::vector<float> samples() const;
    std::vector<float> channel(unsigned c) const;
    // The moment the sink mixed the first frame whose magnitude exceeds 1e-4 (by the sink's own
    // clock, so a late wake-up of the recording thread does not move it), or the epoch when there
    // is none yet.
    std::chrono::steady_clock::time_point firstSoundTime() const;

private:
    void run();

    std::string _error;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _flowing{false};
    void* _stream = nullptr;
    void* _silence = nullptr;
    std::thread _silenceThread;
    mutable std::mutex _mutex;
    std::vector<float> _samples;
    // Where the recording's clock starts, and the first frame of sound (SIZE_MAX: none yet).
    std::chrono::steady_clock::time_point _origin{};
    std::size_t _firstSoundFrame = SIZE_MAX;
    std::thread _thread;
};

// Index of the first sample whose magnitude exceeds threshold (or size() when none); and of the
// last (or size() when none). Rate converters ring faintly around a sound: a threshold of a few
// percent of the sound's level finds the sound itself.
std::size_t firstSound(const std::vector<float>& x, float threshold = 1e-4f);
std::size_t lastSound(const std::vector<float>& x, float threshold = 1e-4f);

// Where a sound lies in a recording. A machine under heavy load can let the server run dry for a
// moment, which puts a stretch of silence inside the sound; the sound's own frames and its longest
// stretch without such a gap are what tests compare.
struct SoundExtent {
    std::size_t begin = 0, end = 0; // first and one past the last frame above the threshold
    std::size_t frames = 0;         // frames of sound, gaps of 16 or more silent frames left out
    std::size_t gaps = 0;
    std::size_t longestBegin = 0, longestEnd = 0;
};
SoundExtent soundExtent(const std::vector<float>& x, float threshold = 0.01f);

// The frequency of a steady tone in x[begin, end), by counting rising zero crossings; measure
// inside the sound, away from its edges.
double toneFrequency(const std::vector<float>& x, std::size_t begin, std::size_t end,
                     double rate = kSinkRate);

} // namespace pt_test
