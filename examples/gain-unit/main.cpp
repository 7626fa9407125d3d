// gain-unit: registers a unit type of its own, a gain made of a render callback and one
// parameter, finds it as a component, puts it in a processing graph and renders the graph,
// buffer by buffer, into a 16-bit WAV file.
//
//   tone 440 Hz, amplitude 0.5 --> gain (its parameter set to the gain asked for) --> generic output
//
// Usage: gain-unit [output.wav] [gain, 0 to 4] [seconds]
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
#include "sonarith/units/FourCC.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithComponent.h"
#include "sonarith/units/SonarithGraph.h"
#include "sonarith/units/SonarithNode.h"
#include "sonarith/units/SonarithProperty.h"
#include "sonarith/units/SonarithUnitType.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

constexpr double kRate = 44100;
constexpr UInt32 kChannels = 2;
constexpr UInt32 kBufferFrames = 512;

// The gain unit: an effect, under a description of the program's own.
constexpr ComponentDescription kGainUnit{kAudioUnitType_Effect, fourcc("gain"), fourcc("Exmp"), 0, 0};
constexpr AudioUnitParameterID kGainParam = 0;

// Its render callback, on the audio thread: the buffers hold the input; scale them in place by
// the parameter's value for this buffer.
OSStatus renderGain(const SonarithUnitRenderContext& context) {
    const float gain = context.parameters[0];
    for (UInt32 c = 0; c < context.channelCount; ++c)
        for (UInt32 i = 0; i < context.frames; ++i)
            context.channels[c][i] *= gain;
    return 0;
}

// A sine on every channel, in the units' format: 32-bit float, one buffer per channel.
class Tone : public SonarithInputRenderer {
public:
    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames, AudioBufferList* out,
                              AudioUnitRenderActionFlags*, void*) override {
        for (UInt32 b = 0; b < out->mNumberBuffers; ++b) {
            auto* p = static_cast<float*>(out->mBuffers[b].mData);
            for (UInt32 i = 0; i < frames; ++i)
                p[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(_frame + i) / kRate));
            out->mBuffers[b].mDataByteSize = frames * sizeof(float);
        }
        _frame += frames;
        return 0;
    }

private:
    uint64_t _frame = 0;
};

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
    const char* path = argc > 1 ? argv[1] : "gain-unit.wav";
    const float gainValue = argc > 2 ? float(std::atof(argv[2])) : 0.5f;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 2.0;
    try {
        // Registered for as long as `type` lives; the units opened from it keep what they need.
        auto type = SonarithUnitType::registerUnitType(kGainUnit, "Example: Gain",
                                                       "Scales its input by a linear gain",
                                                       {{.id = kGainParam,
                                                         .name = "Gain",
                                                         .unit = kAudioUnitParameterUnit_LinearGain,
                                                         .minValue = 0,
                                                         .maxValue = 4,
                                                         .defaultValue = 1}},
                                                       renderGain);
        // Found like any installed unit.
        auto component = SonarithComponent::audioUnitComponent(kGainUnit);
        if (!component) {
            std::fprintf(stderr, "the gain unit is not installed\n");
            return 1;
        }
        std::printf("registered %s\n", component->name().c_str());

        auto graph = SonarithGraph::audioUnitGraph();
        auto gain = graph->addNodeWithComponentDescription(kGainUnit);
        auto output = graph->addNodeWithComponentDescription(
            {kAudioUnitType_Output, kAudioUnitSubType_GenericOutput, kAudioUnitManufacturer_Apple, 0, 0});
        gain->connectOutput(0, output, 0);
        graph->open();

        // Keep the wrapper while the graph renders: it carries the renderer.
        auto gainUnit = gain->audioUnit();
        gainUnit->setInputRenderer(std::make_shared<Tone>(), nullptr);
        // Driven like a built-in unit's parameter; a value outside 0 to 4 is clamped.
        auto parameter = gainUnit->parameterForID(kGainParam);
        parameter->setValue(gainValue);
        std::printf("%s\n", parameter->description().c_str());
        graph->initialize();
        graph->start();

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
        graph->stop();
        // Completes the file and moves it into place; a failure raises here.
        file.dispose();
        std::printf("wrote %s\n", path);
    } catch (const SonarithException& e) {
        std::fprintf(stderr, "%s: %s\n", e.name().c_str(), e.reason().c_str());
        return 1;
    }
    return 0;
}
