// Sound creation end to end: synthesizers from block lists, the oscillator, the clip.
//   (a) the default sound: 4 s of the whistle waveform, amplitude 1, no pitch curve;
//   (b) 600 s: a rising line for the amplitude, a quarter sine from 0 to 1 for the pitch, and a
//       waveform of six stretches, one of them a loop of three stretches.
// The blocks are built here as the block classes build their synthesizers.
//
// `synthesis_bench --peak-memory a|b` renders one sound and prints the peak resident memory;
// `synthesis_bench --times a|b N` renders it N times and prints the best wall time and the least
// processor time (user + system, all threads) of one sound.
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTLineSynthesizer.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTSineSynthesizer.h"
#include "synthesis/PTSynthesizerArray.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/resource.h>

namespace {

class Block : public PTSequenceMember {
public:
    using Factory = std::function<std::shared_ptr<PTSynthesizer>(uint32_t)>;
    Block(float width, Factory factory) : _width(width), _factory(std::move(factory)) {}
    float width() const override { return _width; }
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t n) const override {
        return _factory(n);
    }

private:
    float _width;
    Factory _factory;
};

using Blocks = std::vector<std::shared_ptr<const PTSequenceMember>>;

std::shared_ptr<Block> sine(double left, double right, bool lower = false) {
    return std::make_shared<Block>(
        50.0f, [=](uint32_t n) { return std::make_shared<PTSineSynthesizer>(left, right, lower, n); });
}

std::shared_ptr<Block> line(double left, double right, bool lower = false) {
    return std::make_shared<Block>(
        50.0f, [=](uint32_t n) { return std::make_shared<PTLineSynthesizer>(left, right, lower, n); });
}

// A loop block: 40-point bar, its inner canvas, 10-point bar; an oscillator in loop form.
std::shared_ptr<Block> loop(uint32_t count, Blocks inner) {
    float innerWidth = 0;
    for (const auto& block : inner)
        innerWidth += block->width();
    auto canvas = std::make_shared<PTSynthesizableArray>(inner);
    return std::make_shared<Block>(40.0f + innerWidth + 10.0f, [=](uint32_t n) {
        return std::make_shared<PTOscillator>(*canvas, count, n);
    });
}

const double kMiddleFrequency = 80.0 * std::pow(2.0, 2.5);

struct Sound {
    PTSynthesizableArray waveForm, amplitude, frequency;
    uint32_t sampleCount;
};

Sound whistle() {
    return {PTSynthesizableArray(Blocks{sine(0, 1), sine(1, 0), sine(0, 1, true), sine(1, 0, true)}),
            PTSynthesizableArray(Blocks{line(1, 1)}), PTSynthesizableArray(), 4 * 44100};
}

Sound longSound() {
    Blocks wave = {sine(0, 1),       sine(1, 0),       loop(3, {line(0, 1), sine(1, 0), line(0, 0.5, true)}),
                   sine(0, 1, true), sine(1, 0, true), line(0.5, 0)};
    return {PTSynthesizableArray(wave), PTSynthesizableArray(Blocks{line(0, 1)}),
            PTSynthesizableArray(Blocks{sine(0, 1)}), 600 * 44100};
}

std::shared_ptr<PTAudioClip> render(const Sound& sound) {
    PTOscillator oscillator(sound.waveForm, sound.amplitude, sound.frequency, kMiddleFrequency, 44100.0,
                            sound.sampleCount);
    return oscillator.createAudioClip();
}

void run(benchmark::State& state, const Sound& sound) {
    for (auto _ : state) {
        auto clip = render(sound);
        benchmark::DoNotOptimize(clip->data()->samples());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * sound.sampleCount);
}

void BM_Whistle(benchmark::State& state) {
    run(state, whistle());
}
void BM_LongSound(benchmark::State& state) {
    run(state, longSound());
}

BENCHMARK(BM_Whistle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongSound)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peak-memory") == 0) {
        const Sound sound = std::strcmp(argv[2], "a") == 0 ? whistle() : longSound();
        const long before = peakKilobytes();
        auto clip = render(sound);
        const long after = peakKilobytes();
        std::printf("clip_bytes=%zu peak_bytes=%ld before_bytes=%ld\n", clip->data()->byteLength(),
                    after * 1024, before * 1024);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--times") == 0) {
        const Sound sound = std::strcmp(argv[2], "a") == 0 ? whistle() : longSound();
        double bestWall = 1e30, bestProcessor = 1e30;
        for (int i = 0, n = std::atoi(argv[3]); i < n; ++i) {
            const double processor = processorSeconds();
            const auto start = std::chrono::steady_clock::now();
            auto clip = render(sound);
            const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
            bestWall = std::min(bestWall, wall.count());
            bestProcessor = std::min(bestProcessor, processorSeconds() - processor);
        }
        std::printf("wall_s=%.4f cpu_s=%.4f\n", bestWall, bestProcessor);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
