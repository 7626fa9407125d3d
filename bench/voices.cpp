// The voice engine as an instrument plays it: 16 voices of a 4-second sound at 48 kHz, rendered in
// 128-frame blocks, against the 2.67 ms such a block lasts.
//   pitched: the sound moved to each key, its pitch canvas bending (a rising then falling octave);
//   fixed:   the created sound itself at every key;
// and the time to make the sound ready to play from its project.
//
// `voices_bench --block-times pitched|fixed PASSES` plays the sound through PASSES times with all 16
// voices sounding and prints the mean and 95th percentile of one block's render time.
#include "instrument/PTInstrumentSound.h"
#include "instrument/PTVoiceEngine.h"
#include "model/PTProjectModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 128;

template <class B> std::shared_ptr<B> curve(double left, double right, bool lower = false) {
    auto b = std::make_shared<B>();
    b->setValues(left, right);
    b->setPosition(lower ? PTBlockModel::Lower : PTBlockModel::Upper);
    b->setWidth(50);
    return b;
}

PTProjectModel project() {
    PTProjectModel p;
    p.duration = 4.0;
    p.frequency = 2.5;
    using L = PTLineBlockModel;
    using S = PTSineBlockModel;
    p.waveFormBlocks = {curve<S>(0, 1), curve<S>(1, 0), curve<L>(0, 0.7, true), curve<S>(0.7, 0, true)};
    p.amplitudeBlocks = {curve<L>(0, 1), curve<L>(1, 0.6), curve<L>(0.6, 0.6), curve<L>(0.6, 0)};
    p.frequencyBlocks = {curve<S>(0, 1), curve<S>(1, 0)};
    return p;
}

std::shared_ptr<const PTInstrumentSound> sound() {
    static const std::shared_ptr<const PTInstrumentSound> made = [] {
        QString error;
        auto s = PTInstrumentSound::fromProject(project(), kRate, &error);
        if (!s) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            std::exit(1);
        }
        return s;
    }();
    return made;
}

// 16 held keys, two octaves and more apart at the ends.
void startVoices(PTVoiceEngine& engine) {
    for (int i = 0; i < PTVoiceEngine::maxVoices; ++i)
        engine.noteOn(40 + 3 * i, 100);
}

void prepare(PTVoiceEngine& engine, bool fixedPitch) {
    PTVoiceSettings settings;
    settings.fixedPitch = fixedPitch;
    engine.setSettings(settings);
    engine.setSound(sound().get());
}

void BM_SixteenVoices(benchmark::State& state) {
    PTVoiceEngine engine(kRate);
    prepare(engine, state.range(0) != 0);
    std::vector<float> left(kBlock), right(kBlock);
    startVoices(engine);
    for (auto _ : state) {
        if (engine.activeVoices() < PTVoiceEngine::maxVoices) {
            state.PauseTiming();
            engine.allSoundOff();
            for (int i = 0; i < 100 && engine.activeVoices() > 0; ++i)
                engine.render(left.data(), right.data(), kBlock);
            startVoices(engine);
            state.ResumeTiming();
        }
        engine.render(left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock * PTVoiceEngine::maxVoices);
}
BENCHMARK(BM_SixteenVoices)->Arg(0)->Arg(1)->ArgName("fixed");

// Making the sound ready to play (off the audio thread): the tables and the created sound.
void BM_FromProject(benchmark::State& state) {
    const PTProjectModel p = project();
    for (auto _ : state)
        benchmark::DoNotOptimize(PTInstrumentSound::fromProject(p, kRate));
}
BENCHMARK(BM_FromProject)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--block-times") == 0) {
        PTVoiceEngine engine(kRate);
        prepare(engine, std::strcmp(argv[2], "fixed") == 0);
        std::vector<float> left(kBlock), right(kBlock);
        std::vector<double> times;
        for (int pass = 0, passes = std::atoi(argv[3]); pass < passes; ++pass) {
            engine.allSoundOff();
            for (int i = 0; i < 100 && engine.activeVoices() > 0; ++i)
                engine.render(left.data(), right.data(), kBlock);
            startVoices(engine);
            // Every block while all 16 sound: up to the last one before the sound's end.
            while (engine.activeVoices() == PTVoiceEngine::maxVoices) {
                const auto start = std::chrono::steady_clock::now();
                engine.render(left.data(), right.data(), kBlock);
                const std::chrono::duration<double, std::micro> took =
                    std::chrono::steady_clock::now() - start;
                times.push_back(took.count());
                benchmark::DoNotOptimize(left.data());
            }
        }
        if (times.empty()) return 1;
        double sum = 0;
        for (double t : times)
            sum += t;
        std::sort(times.begin(), times.end());
        const double p95 = times[std::min(times.size() - 1, size_t(double(times.size()) * 0.95))];
        std::printf("blocks=%zu mean_us=%.3f p95_us=%.3f block_us=%.3f\n", times.size(),
                    sum / double(times.size()), p95, kBlock / kRate * 1e6);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
