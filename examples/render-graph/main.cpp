// render-graph: builds a small processing graph with Sonarith and renders it, buffer by buffer,
// into a 16-bit WAV file written through SRAudioFile.
//
//   tone 220 Hz ----------------------> mixer input 0 --+
//   tone 330 Hz --> delay (0.25 s) ---> mixer input 1 --+--> peak limiter --> generic output
//
// Usage: render-graph [output.wav] [seconds]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sonarith/files/SRAudioFile.h"
#include "sonarith/files/SRAudioFileType.h"
#include "sonarith/files/SRAudioFormat.h"
#include "sonarith/units/ProcessingUnits.h"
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

// Linear PCM at the example's rate: 32-bit float with one buffer per channel (what the units
// render), or 16-bit integer interleaved (what the file stores).
SRAudioFormat pcm(bool floatBuffers) {
    AudioStreamBasicDescription d{};
    d.mSampleRate = kRate;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mChannelsPerFrame = kChannels;
    d.mFramesPerPacket = 1;
    if (floatBuffers) {
        d.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
        d.mBitsPerChannel = 32;
        d.mBytesPerFrame = d.mBytesPerPacket = 4;
    } else {
        d.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        d.mBitsPerChannel = 16;
        d.mBytesPerFrame = d.mBytesPerPacket = 2 * kChannels;
    }
    return SRAudioFormat(d);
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

        // The file: 16-bit WAV; it takes the rendered buffers as they are and converts them.
        SRAudioFile file(path, SRAudioFileType(kAudioFileWAVEType), pcm(false), nullptr, true);
        file.setClientFormat(pcm(true));

        // Pull the generic output buffer by buffer, as a device would, and write each buffer.
        auto out = output->audioUnit();
        const auto total = std::size_t(seconds * kRate);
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
            file.write(list, frames);
        }
        std::printf("rendered %zu frames, CPU load %.4f\n", total, graph->cpuLoad());
        graph->stop();
        // Completes the file and moves it into place; a failure raises here.
        file.dispose();
        std::printf("wrote %s\n", path);
    } catch (const SonarithException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
