// How long a clip takes from play() to its first sound at the output: plays a clip through the
// system output unit into a PulseAudio null sink (PULSE_SERVER, sink "pt_null", as
// tests/support/pulse-server.sh starts it) several times and prints each delay and the median.
// The moment the sound reached the sink is taken from the monitor recording: a null sink hands
// what it mixes to its monitor as it mixes it, so it is the time the first non-silent frame was
// read (in chunks of 64 frames), less the frames read after it.
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "synthesis/PTAudioClip.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kChunk = 64;

struct Monitor {
    pa_simple* record = nullptr;
    pa_simple* silence = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<bool> flowing{false};
    Clock::time_point firstSound{};
    std::thread reader, player;

    bool open() {
        pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, kRate, 2};
        pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                            kChunk * 8};
        int error = 0;
        record = pa_simple_new(nullptr, "latency", PA_STREAM_RECORD, "pt_null.monitor", "monitor",
                               &sampleFormat, nullptr, &attr, &error);
        // An idle null sink renders nothing: keep it running with silence.
        pa_buffer_attr play{uint32_t(-1), 1024 * 8, uint32_t(-1), uint32_t(-1), uint32_t(-1)};
        silence = pa_simple_new(nullptr, "latency", PA_STREAM_PLAYBACK, "pt_null", "silence",
                                &sampleFormat, nullptr, &play, &error);
        if (!record || !silence) return false;
        player = std::thread([this] {
            std::vector<float> zeros(kChunk * 2, 0.0f);
            int e = 0;
            while (!stop && pa_simple_write(silence, zeros.data(), zeros.size() * 4, &e) >= 0) {}
        });
        reader = std::thread([this] {
            std::vector<float> chunk(kChunk * 2);
            int e = 0;
            while (!stop && pa_simple_read(record, chunk.data(), chunk.size() * 4, &e) >= 0) {
                const auto now = Clock::now();
                flowing = true;
                if (firstSound != Clock::time_point{}) continue;
                for (std::size_t i = 0; i < chunk.size(); ++i) {
                    if (std::fabs(chunk[i]) > 1e-3f) {
                        const auto after = (chunk.size() - i) / 2;
                        firstSound = now - std::chrono::microseconds(after * 1000000 / kRate);
                        break;
                    }
                }
            }
        });
        for (int i = 0; i < 400 && !flowing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return flowing;
    }
    ~Monitor() {
        stop = true;
        if (reader.joinable()) reader.join();
        if (player.joinable()) player.join();
        if (record) pa_simple_free(record);
        if (silence) pa_simple_free(silence);
    }
};

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    std::vector<double> samples(kRate / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5 * std::sin(2 * M_PI * 440.0 * i / kRate);
    auto clip = PTAudioClip::audioClipeWithSamplingRate(kRate, PTSampleBuffer::withSamples(samples));
    std::vector<double> delays;
    for (int run = 0; run < runs; ++run) {
        Monitor monitor;
        if (!monitor.open()) {
            std::fprintf(stderr, "cannot record the null sink (is PULSE_SERVER set?)\n");
            return 1;
        }
        clip->gotoBeginning();
        const auto start = Clock::now();
        clip->play();
        if (!clip->isPlaying()) {
            std::fprintf(stderr, "no output device\n");
            return 1;
        }
        const auto deadline = start + std::chrono::seconds(3);
        while (monitor.firstSound == Clock::time_point{} && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clip->stop();
        if (monitor.firstSound == Clock::time_point{}) {
            std::fprintf(stderr, "run %d: no sound reached the sink\n", run + 1);
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(monitor.firstSound - start).count();
        delays.push_back(ms);
        std::printf("run %d: %.1f ms\n", run + 1, ms);
    }
    std::sort(delays.begin(), delays.end());
    std::printf("play to first sound at the sink: median %.1f ms (min %.1f, max %.1f, %d runs)\n",
                delays[delays.size() / 2], delays.front(), delays.back(), runs);
    return 0;
}
