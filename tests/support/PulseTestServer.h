#pragma once

// Sound in tests: a private PulseAudio server with a null sink, and a recorder of what it plays.
//
// How to use it:
// - Under CTest every test already runs against the server: the fixture "pulse"
//   (tests/CMakeLists.txt) starts tests/support/pulse-server.sh before the first test and stops
//   it after the last, and every test gets PULSE_SERVER (the server's socket, which RtAudio and
//   so Sonarith's output units use) and PT_PULSE_DIR in its environment. Nothing plays on a
//   real device. A test executable run by hand starts a server of its own on the first call of
//   requirePulseServer() and stops it when it exits.
// - A test that plays sound starts with
//       ASSERT_EQ(pt_test::requirePulseServer(), "");
//   so that it fails, with the reason, when no server can be reached. The call also gives the
//   process a null sink of its own and makes it the default for every stream the process opens
//   afterwards (PULSE_SINK), so tests that CTest runs in parallel never hear one another: call
//   it before opening an output unit.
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

// Makes sure PULSE_SERVER names a running private server (starting one for this process when
// the tests run outside CTest) and that PULSE_SINK names this process's own null sink. Returns ""
// on success, else why not.
std::string requirePulseServer();

// Records the monitor of this process's null sink from construction until stop(), on a thread of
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
    // The moment the first frame whose magnitude exceeds `threshold` reached the sink, or the
    // epoch when there is none yet. The recorder's own latency is taken off.
    std::chrono::steady_clock::time_point firstSoundTime(float threshold = 1e-4f) const;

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
    std::chrono::steady_clock::time_point _firstSound{};
    std::thread _thread;
};

// Index of the first sample whose magnitude exceeds threshold (or size() when none); and of the
// last (or size() when none). Rate converters ring faintly around a sound: a threshold of a few
// percent of the sound's level finds the sound itself.
std::size_t firstSound(const std::vector<float>& x, float threshold = 1e-4f);
std::size_t lastSound(const std::vector<float>& x, float threshold = 1e-4f);

// The frequency of a steady tone in x[begin, end), by counting rising zero crossings; measure
// inside the sound, away from its edges.
double toneFrequency(const std::vector<float>& x, std::size_t begin, std::size_t end,
                     double rate = kSinkRate);

} // namespace pt_test
