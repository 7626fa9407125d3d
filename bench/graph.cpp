// The CPU load of a processing graph: 16 renderers, each through a low-pass filter, into one
// mixer, pulled through the generic output at 44100 Hz in buffers of 512 frames (stereo).
// "cpu_load" is the processor time spent per buffer over the buffer's duration (11.6 ms);
// "wall_load" the same with the elapsed time, which a busy machine inflates; "graph_load" is the
// graph's own averaged figure (cpuLoad(), elapsed time over the last buffers).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <memory>
#include <vector>

#include "sonarith/units/ProcessingUnits.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithGraph.h"
#include "sonarith/units/SonarithNode.h"
#include "sonarith/units/SonarithProperty.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

constexpr double kRate = 44100;
constexpr UInt32 kFrames = 512;
constexpr UInt32 kSources = 16;

// A sine by rotation (no sin() per sample), the same on every channel.
class Oscillator : public SonarithInputRenderer {
public:
    // The sine and cosine of one frame's angle are worked out once here; rendering then only
    // multiplies and adds.
    explicit Oscillator(double frequency)
        : _c(std::cos(2 * M_PI * frequency / kRate)), _s(std::sin(2 * M_PI * frequency / kRate)) {}
    // Fills the first buffer and copies it to the others, so the list needs at least one buffer,
    // each with room for the given number of 32-bit floats.
    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames, AudioBufferList* out,
                              AudioUnitRenderActionFlags*, void*) override {
        auto* first = static_cast<float*>(out->mBuffers[0].mData);
        for (UInt32 i = 0; i < frames; ++i) {
            // The new x waits in a local because the next line still needs the old _x. From the
            // start (1, 0) the first step gives (_c, _s), the sine one frame in.
            const double x = _x * _c - _y * _s;
            _y = _x * _s + _y * _c;
            _x = x;
            first[i] = float(0.05 * _y);
        }
        // Starts at 0 although the first buffer needs no copy: its byte size has to be set too.
        for (UInt32 b = 0; b < out->mNumberBuffers; ++b) {
            if (b > 0) std::copy(first, first + frames, static_cast<float*>(out->mBuffers[b].mData));
            out->mBuffers[b].mDataByteSize = frames * 4;
        }
        return 0;
    }

private:
    // The point on the circle stays between calls, so the wave runs on smoothly from buffer to
    // buffer. Each source therefore needs its own Oscillator.
    double _c, _s, _x = 1, _y = 0;
};

ComponentDescription apple(OSType type, OSType subtype) {
    return {type, subtype, kAudioUnitManufacturer_Apple, 0, 0};
}

// Nodes are added and connected first, then the graph is opened, its units are set up, and it is
// initialized and started. All this comes before the timed loop, where one iteration pulls one
// buffer.
void GraphOf16RenderersFiltersAndAMixer(benchmark::State& state) {
    auto graph = SonarithGraph::audioUnitGraph();
    auto mixer = graph->addNodeWithComponentDescription(
        apple(kAudioUnitType_Mixer, kAudioUnitSubType_MultiChannelMixer));
    auto output = graph->addNodeWithComponentDescription(
        apple(kAudioUnitType_Output, kAudioUnitSubType_GenericOutput));
    mixer->connectOutput(0, output, 0);
    std::vector<std::shared_ptr<SonarithNode>> filters;
    for (UInt32 i = 0; i < kSources; ++i) {
        filters.push_back(graph->addNodeWithComponentDescription(
            apple(kAudioUnitType_Effect, kAudioUnitSubType_LowPassFilter)));
        filters.back()->connectOutput(0, mixer, i);
    }
    graph->open();
    // One mixer input for each filter, matching the buses 0 to 15 connected above.
    const UInt32 inputs = kSources;
    mixer->audioUnit()
        ->propertyForID(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0)
        ->setValue(&inputs, sizeof inputs);
    std::vector<std::shared_ptr<Sonarith>> units;
    for (UInt32 i = 0; i < kSources; ++i) {
        units.push_back(filters[i]->audioUnit());
        // Cutoffs run from 500 to 5000 Hz and the sines below from 110 to 1760 Hz, so each tone
        // lies under its own filter's cutoff.
        units.back()->parameterForID(kLowPassParam_CutoffFrequency)->setValue(500.0f + 300.0f * i);
        units.back()->setInputRenderer(std::make_shared<Oscillator>(110.0 * (i + 1)), nullptr);
    }
    graph->initialize();
    graph->start();
    auto out = output->audioUnit();

    // One block holds both channels, 512 samples of the left and then 512 of the right.
    std::vector<float> storage(2 * kFrames);
    std::vector<unsigned char> listBytes(AudioBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    std::chrono::steady_clock::duration spent{};
    // Counts the processor time of the calling thread only.
    const auto threadSeconds = [] {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
    };
    const double cpuBegin = threadSeconds();
    for (auto _ : state) {
        list->mNumberBuffers = 2;
        // Filled in anew for each pass, because rendering may write to the list, as Oscillator
        // does with the byte sizes.
        for (UInt32 c = 0; c < 2; ++c) list->mBuffers[c] = {1, kFrames * 4, storage.data() + c * kFrames};
        AudioUnitRenderActionFlags flags = 0;
        const auto begin = std::chrono::steady_clock::now();
        out->renderOnOutputBus(0, &stamp, kFrames, list, &flags);
        spent += std::chrono::steady_clock::now() - begin;
        // Moves the time on by one buffer (0, 512, 1024, ...), so that each pull continues the
        // last.
        stamp.mSampleTime += kFrames;
        benchmark::DoNotOptimize(storage.data());
    }
    const double period = kFrames / kRate;
    const double buffers = double(state.iterations());
    // 1000 buffers last 11.6 s, so 0.116 s of processor time gives 0.01. This figure spans the
    // whole loop, while wall_load adds up the render calls alone.
    state.counters["cpu_load"] = (threadSeconds() - cpuBegin) / (buffers * period);
    state.counters["wall_load"] = std::chrono::duration<double>(spent).count() / (buffers * period);
    state.counters["graph_load"] = graph->cpuLoad();
}
BENCHMARK(GraphOf16RenderersFiltersAndAMixer)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
