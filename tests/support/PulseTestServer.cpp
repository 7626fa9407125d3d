/*
 * Gives a test process a PulseAudio server of its own and records what is played to that server's
 * null sink. The first request starts the server through a shell script, points the process's
 * PulseAudio clients at it through the environment and probes it; later requests get the
 * remembered result. A recorder makes that request itself, then reads the sink's monitor on one
 * thread while another plays silence to keep the sink running. Failures come back as text, with an
 * empty string for success. The free functions at the end measure recordings: where sound begins
 * and ends, its gaps and its pitch.
 */
#include "support/PulseTestServer.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pt_test {

namespace {

// Empty as long as this process has no server. It stays set after a stop, so that a restart uses
// the same directory and the same socket.
std::string ownServerDir;

void stopOwnServer() {
    if (ownServerDir.empty()) return;
    const std::string cmd =
        "bash '" PT_TEST_SUPPORT_DIR "/pulse-server.sh' stop '" + ownServerDir + "' >/dev/null 2>&1";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
}

std::string startOwnServer() {
    ownServerDir = "/tmp/pt-pulse-process-" + std::to_string(getpid());
    const std::string cmd = "PT_PULSE_OWNER_PID=" + std::to_string(getpid()) + " bash '"
                            PT_TEST_SUPPORT_DIR "/pulse-server.sh' start '" + ownServerDir + "' >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        // Cleared so that stopping and restarting report that there is no server.
        ownServerDir.clear();
        return "the private PulseAudio server did not start (tests/support/pulse-server.sh)";
    }
    std::atexit(stopOwnServer);
    // Clients that name no server, such as the probe and the recorder here, read this variable
    // when they connect, so it has to be set before the first of them.
    setenv("PULSE_SERVER", ("unix:" + ownServerDir + "/native").c_str(), 1);
    setenv("PT_PULSE_DIR", ownServerDir.c_str(), 1);
    return "";
}

// Opening a record stream on the monitor proves two things at once: that the server answers and
// that the null sink exists.
std::string checkServer() {
    pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, kSinkRate, kSinkChannels};
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "pt-test-probe", PA_STREAM_RECORD,
                                 "pt_null.monitor", "probe", &sampleFormat, nullptr, nullptr,
                                 &error);
    if (!s) return std::string("cannot reach the private PulseAudio server: ") + pa_strerror(error);
    pa_simple_free(s);
    return "";
}

} // namespace

std::string requirePulseServer() {
    // Runs once in the process, even with several threads asking; a failure is remembered too and
    // is not tried again.
    static const std::string result = [] {
        // Tests run in parallel: each process that plays gets a server of its own, so that
        // recordings never mix.
        if (std::string e = startOwnServer(); !e.empty()) return e;
        return checkServer();
    }();
    return result;
}

std::string stopPulseServer() {
    if (std::string e = requirePulseServer(); !e.empty()) return e;
    if (ownServerDir.empty()) return "no private server of this process";
    stopOwnServer();
    return "";
}

// Needs an earlier successful start, whose environment variables and exit handler still apply
// because the directory is the same.
std::string restartPulseServer() {
    if (ownServerDir.empty()) return "no private server of this process";
    const std::string cmd = "PT_PULSE_OWNER_PID=" + std::to_string(getpid()) + " bash '"
                            PT_TEST_SUPPORT_DIR "/pulse-server.sh' start '" + ownServerDir + "' >/dev/null";
    if (std::system(cmd.c_str()) != 0) return "the private PulseAudio server did not start again";
    return checkServer();
}

SinkRecorder::SinkRecorder() {
    if (std::string e = requirePulseServer(); !e.empty()) {
        _error = e;
        return;
    }
    pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, kSinkRate, kSinkChannels};
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    // Fragments of 256 frames, the size of one read in run(), keep the delay small between mixing
    // and reading. The fields set to -1 are left to the server.
    attr.fragsize = 256 * sizeof(float) * kSinkChannels;
    int error = 0;
    _stream = pa_simple_new(nullptr, "pt-test-recorder", PA_STREAM_RECORD,
                            "pt_null.monitor", "recording", &sampleFormat, nullptr, &attr,
                            &error);
    if (!_stream) {
        _error = std::string("cannot record the null sink: ") + pa_strerror(error);
        return;
    }
    // An idle null sink renders nothing, so its monitor would miss the start of a sound: a
    // stream of silence keeps the sink running while the recorder listens. Silence adds nothing
    // to what the tests play.
    attr.fragsize = uint32_t(-1);
    // Playback goes by the target length, here 1024 frames, and not by the fragment size, which is
    // for recording.
    attr.tlength = 1024 * sizeof(float) * kSinkChannels;
    _silence = pa_simple_new(nullptr, "pt-test-silence", PA_STREAM_PLAYBACK, "pt_null",
                             "silence", &sampleFormat, nullptr, &attr, &error);
    if (!_silence) {
        _error = std::string("cannot play to the null sink: ") + pa_strerror(error);
        return;
    }
    _silenceThread = std::thread([this] {
        std::vector<float> zeros(256 * kSinkChannels, 0.0f);
        int e = 0;
        // The write blocks while the server's buffer is full, which paces this loop without a
        // sleep.
        while (!_stop)
            if (pa_simple_write(static_cast<pa_simple*>(_silence), zeros.data(),
                                zeros.size() * sizeof(float), &e) < 0)
                break;
    });
    _thread = std::thread([this] { run(); });
    // Return once sound flows from the monitor, so that nothing played from now on is missed.
    for (int i = 0; i < 400 && !_flowing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!_flowing) _error = "the null sink's monitor delivers nothing";
}

SinkRecorder::~SinkRecorder() {
    // The threads use the streams until they are joined, so this comes before the streams are
    // freed.
    stop();
    if (_stream) pa_simple_free(static_cast<pa_simple*>(_stream));
    if (_silence) pa_simple_free(static_cast<pa_simple*>(_silence));
}

void SinkRecorder::stop() {
    // Each thread sees the flag once its current read or write returns. A later call finds nothing
    // left to join.
    _stop = true;
    if (_thread.joinable()) _thread.join();
    if (_silenceThread.joinable()) _silenceThread.join();
}

void SinkRecorder::run() {
    auto* s = static_cast<pa_simple*>(_stream);
    std::vector<float> chunk(256 * kSinkChannels);
    while (!_stop) {
        int error = 0;
        if (pa_simple_read(s, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
        // Taken before the lock, so that waiting for a reader of the samples does not loosen the
        // bound below.
        const auto now = std::chrono::steady_clock::now();
        _flowing = true;
        std::lock_guard lock(_mutex);
        // A null sink hands what it mixes to its monitor as it mixes it, at its own clock: frame k
        // of the recording was mixed at origin + k / rate. Each read bounds the origin from above
        // (a read that returns late, on a busy machine, only bounds it less tightly), so the
        // earliest bound is the one to keep.
        const std::size_t framesSoFar = (_samples.size() + chunk.size()) / kSinkChannels;
        const auto origin = now - std::chrono::microseconds(framesSoFar * 1000000 / kSinkRate);
        // A default time point means that no bound has been set yet.
        if (_origin == std::chrono::steady_clock::time_point{} || origin < _origin) _origin = origin;
        if (_firstSoundFrame == SIZE_MAX) {
            const std::size_t i = firstSound(chunk);
            // The samples are interleaved, so the index is divided by the channel count to give a
            // frame. It is set once, at the first sound.
            if (i < chunk.size()) _firstSoundFrame = (_samples.size() + i) / kSinkChannels;
        }
        _samples.insert(_samples.end(), chunk.begin(), chunk.end());
    }
}

std::vector<float> SinkRecorder::samples() const {
    std::lock_guard lock(_mutex);
    return _samples;
}

std::vector<float> SinkRecorder::channel(unsigned c) const {
    std::lock_guard lock(_mutex);
    std::vector<float> out;
    out.reserve(_samples.size() / kSinkChannels);
    for (std::size_t i = c; i < _samples.size(); i += kSinkChannels) out.push_back(_samples[i]);
    return out;
}

std::chrono::steady_clock::time_point SinkRecorder::firstSoundTime() const {
    std::lock_guard lock(_mutex);
    // No sound so far gives a default time point, which callers have to check for.
    if (_firstSoundFrame == SIZE_MAX) return {};
    return _origin + std::chrono::microseconds(_firstSoundFrame * 1000000 / kSinkRate);
}

std::size_t firstSound(const std::vector<float>& x, float threshold) {
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold) return i;
    return x.size();
}

std::size_t lastSound(const std::vector<float>& x, float threshold) {
    // Tests before it decrements, so the unsigned index ends at 0 without wrapping and an empty
    // vector is not read.
    for (std::size_t i = x.size(); i-- > 0;)
        if (std::fabs(x[i]) > threshold) return i;
    return x.size();
}

// Splits the sound into segments wherever at least 16 quiet samples lie between loud ones. 20
// loud, 10 quiet and 5 loud samples make one segment of 35; with 20 quiet ones between, there are
// two segments, 25 frames in all, one gap, and the longest is the first.
SoundExtent soundExtent(const std::vector<float>& x, float threshold) {
    constexpr std::size_t kGap = 16;
    SoundExtent e;
    e.begin = firstSound(x, threshold);
    if (e.begin == x.size()) return e;
    e.end = lastSound(x, threshold) + 1;
    std::size_t segment = e.begin, quiet = 0;
    auto close = [&](std::size_t end) {
        e.frames += end - segment;
        // Strictly longer, so the earlier of two equal segments is kept.
        if (end - segment > e.longestEnd - e.longestBegin) {
            e.longestBegin = segment;
            e.longestEnd = end;
        }
    };
    for (std::size_t i = e.begin; i < e.end; ++i) {
        if (std::fabs(x[i]) > threshold) {
            if (quiet >= kGap) {
                // The first quiet sample, one past the end of the segment.
                close(i - quiet);
                ++e.gaps;
                segment = i;
            }
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    // The loop closes a segment only when sound returns after a gap, so the last one is closed
    // here.
    close(e.end);
    return e;
}

// Counts upward zero crossings; n of them span n - 1 periods. Crossings at 100, 200 and 300 at a
// rate of 44100 give 2 * 44100 / 200 = 441 Hz.
double toneFrequency(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate) {
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = begin + 1; i < end && i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // One crossing spans no period and would divide by zero.
    if (crossings < 2) return 0;
    return double(crossings - 1) * rate / double(last - first);
}

} // namespace pt_test
