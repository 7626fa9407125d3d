// render-graph: builds a small processing graph with Sonarith and renders it to a WAV file.
//
//   tone 220 Hz ----------------------> mixer input 0 --+
//   tone 330 Hz --> delay (0.25 s) ---> mixer input 1 --+--> peak limiter --> generic output
//
// Usage: render-graph [output.wav] [seconds]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "sonarith/platform/ProcessingUnits.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithGraph.h"
#include "sonarith/units/SonarithNode.h"
#include "sonarith/units/SonarithProperty.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

constexpr double kRate = 44100;
constexpr UInt32 kChannels = 2;
constexpr UInt32 kBufferFrames = 512;

// A sine on every channel, in the units' format: 32-bit float, one buffer per channel.
class Tone : public SonarithInputRenderer {
public:
    Tone(double frequency, double amplitude) : _frequency(frequency), _amplitude(amplitude) {}
    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames, AudioBufferList* out,
                              AudioUnitRenderActionFlags*, void*) override {
        for (UInt32 b = 0; b < out->mNumberBuffers; ++b) {
            auto* p = static_cast<float*>(out->mBuffers[b].mData);
            for (UInt32 i = 0; i < frames; ++i)
                p[i] = float(_amplitude * std::sin(2 * M_PI * _frequency * double(_frame + i) / kRate));
            out->mBuffers[b].mDataByteSize = frames * sizeof(float);
        }
        _frame += frames;
        return 0;
    }

private:
    double _frequency, _amplitude;
    uint64_t _frame = 0;
};

ComponentDescription apple(OSType type, OSType subtype) {
    return {type, subtype, kAudioUnitManufacturer_Apple, 0, 0};
}

void put16(std::ofstream& f, uint16_t v) { f.put(char(v & 0xFF)).put(char(v >> 8)); }
void put32(std::ofstream& f, uint32_t v) {
    put16(f, uint16_t(v & 0xFFFF));
    put16(f, uint16_t(v >> 16));
}

// 16-bit PCM WAV, interleaved.
bool writeWav(const char* path, const std::vector<std::vector<float>>& channels) {
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    const uint32_t frames = uint32_t(channels[0].size());
    const uint32_t dataBytes = frames * kChannels * 2;
    f.write("RIFF", 4);
    put32(f, 36 + dataBytes);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1); // PCM
    put16(f, kChannels);
    put32(f, uint32_t(kRate));
    put32(f, uint32_t(kRate) * kChannels * 2);
    put16(f, kChannels * 2);
    put16(f, 16);
    f.write("data", 4);
    put32(f, dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (const auto& c : channels) {
            const float v = std::fmax(-1.0f, std::fmin(1.0f, c[i]));
            put16(f, uint16_t(int16_t(std::lrint(v * 32767))));
        }
    return bool(f);
}

} // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "render-graph.wav";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    try {
        auto graph = SonarithGraph::audioUnitGraph();
        auto mixer = graph->addNodeWithComponentDescription(
            apple(kAudioUnitType_Mixer, kAudioUnitSubType_MultiChannelMixer));
        auto delay = graph->addNodeWithComponentDescription(
            apple(kAudioUnitType_Effect, kAudioUnitSubType_Delay));
        auto limiter = graph->addNodeWithComponentDescription(
            apple(kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter));
        auto output = graph->addNodeWithComponentDescription(
            apple(kAudioUnitType_Output, kAudioUnitSubType_GenericOutput));
        delay->connectOutput(0, mixer, 1);
        mixer->connectOutput(0, limiter, 0);
        limiter->connectOutput(0, output, 0);
        graph->open();

        // Each unit wrapper carries one renderer; keep the wrappers while the graph renders.
        auto mixerUnit = mixer->audioUnit();
        const UInt32 inputs = 2;
        mixerUnit->propertyForID(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0)
            ->setValue(&inputs, sizeof inputs);
        mixerUnit->setInputRenderer(std::make_shared<Tone>(220, 0.6), nullptr, 0);
        auto delayUnit = delay->audioUnit();
        delayUnit->parameterForID(kDelayParam_DelayTime)->setValue(0.25f);
        delayUnit->parameterForID(kDelayParam_Feedback)->setValue(40);
        delayUnit->setInputRenderer(std::make_shared<Tone>(330, 0.6), nullptr);
        limiter->audioUnit()->parameterForID(kLimiterParam_Ceiling)->setValue(-1);
        graph->initialize();
        graph->start();

        // Pull the generic output buffer by buffer, as a device would.
        auto out = output->audioUnit();
        const auto total = std::size_t(seconds * kRate);
        std::vector<std::vector<float>> rendered(kChannels);
        std::vector<float> storage(kChannels * kBufferFrames);
        std::vector<unsigned char> listBytes(AudioBufferListSize(kChannels));
        auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
        AudioTimeStamp stamp{};
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        for (std::size_t done = 0; done < total; done += kBufferFrames) {
            const auto frames = UInt32(std::min<std::size_t>(kBufferFrames, total - done));
            list->mNumberBuffers = kChannels;
            for (UInt32 c = 0; c < kChannels; ++c)
                list->mBuffers[c] = {1, UInt32(frames * sizeof(float)), storage.data() + c * kBufferFrames};
            AudioUnitRenderActionFlags flags = 0;
            stamp.mSampleTime = double(done);
            out->renderOnOutputBus(0, &stamp, frames, list, &flags);
            for (UInt32 c = 0; c < kChannels; ++c)
                rendered[c].insert(rendered[c].end(), storage.data() + c * kBufferFrames,
                                   storage.data() + c * kBufferFrames + frames);
        }
        std::printf("rendered %zu frames, CPU load %.4f\n", total, graph->cpuLoad());
        graph->stop();
        if (!writeWav(path, rendered)) {
            std::fprintf(stderr, "cannot write %s\n", path);
            return 1;
        }
        std::printf("wrote %s\n", path);
    } catch (const SonarithException& e) {
        std::fprintf(stderr, "%s: %s\n", e.name().c_str(), e.reason().c_str());
        return 1;
    }
    return 0;
}
