/*
 * Supplies graph tests with known input, a way to pull the resulting audio without a device, and a
 * trace of lifecycle calls. A renderer is set on a unit's input bus, the graph is initialized, and
 * each offline pull of the generic output then draws samples through the connected units back to
 * that renderer. The renderer keeps its own position, so successive pulls continue the signal. The
 * logging unit is separate: it writes to one process-wide log, and must be registered before a
 * graph asks for its description.
 */
#pragma once

// Helpers for graph tests: unit descriptions, renderers of known signals, an output unit that
// logs its lifecycle, and pulling a graph's generic output offline.

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sonarith/platform/AudioUnitInstance.h"
#include "sonarith/platform/ComponentRegistry.h"
#include "sonarith/units/ProcessingUnits.h"
#include "sonarith/units/FourCC.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithGraph.h"
#include "sonarith/units/SonarithNode.h"
#include "sonarith/units/SonarithProperty.h"

// The library's names, and the platform-shaped types its units exchange.
using namespace sonarith;
using namespace sonarith::detail;

namespace pt_test {

inline ComponentDescription appleUnit(OSType type, OSType subtype) {
    return {type, subtype, kAudioUnitManufacturer_Apple, 0, 0};
}
inline const ComponentDescription kGenericOutput =
    appleUnit(kAudioUnitType_Output, kAudioUnitSubType_GenericOutput);
inline const ComponentDescription kSystemOutput =
    appleUnit(kAudioUnitType_Output, kAudioUnitSubType_SystemOutput);
inline const ComponentDescription kMixer =
    appleUnit(kAudioUnitType_Mixer, kAudioUnitSubType_MultiChannelMixer);
inline const ComponentDescription kConverter =
    appleUnit(kAudioUnitType_FormatConverter, kAudioUnitSubType_AUConverter);
inline const ComponentDescription kLowPass =
    appleUnit(kAudioUnitType_Effect, kAudioUnitSubType_LowPassFilter);
inline const ComponentDescription kHighPass =
    appleUnit(kAudioUnitType_Effect, kAudioUnitSubType_HighPassFilter);
inline const ComponentDescription kDelay = appleUnit(kAudioUnitType_Effect, kAudioUnitSubType_Delay);
inline const ComponentDescription kLimiter =
    appleUnit(kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter);

// 32-bit float, one buffer per channel.
inline AudioStreamBasicDescription canonical(double rate, UInt32 channels) {
    // Each channel has a buffer of its own, which is why the helpers below count four bytes per
    // frame in every buffer.
    return AudioUnitInstance::canonicalFormat(rate, channels);
}

// A signal given sample by sample (the same on every channel), in the canonical format.
class SignalRenderer : public SonarithInputRenderer {
public:
    using Signal = double (*)(std::size_t frame, const void* context);
    SignalRenderer(std::function<double(std::size_t)> signal) : _signal(std::move(signal)) {}

    // Bus and timestamp are ignored, so each call continues where the last one ended. One renderer
    // set on two buses would split its signal between them; give each bus its own.
    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames, AudioBufferList* out,
                              AudioUnitRenderActionFlags*, void*) override {
        // Counts render calls, not frames or buffers: 4096 frames pulled in chunks of 512 make 8.
        calls.fetch_add(1);
        for (UInt32 b = 0; b < out->mNumberBuffers; ++b) {
            auto* p = static_cast<float*>(out->mBuffers[b].mData);
            for (UInt32 f = 0; f < frames; ++f) p[f] = float(_signal(_position + f));
            out->mBuffers[b].mDataByteSize = frames * 4;
        }
        // Advanced once after all buffers are filled, so every channel gets the same samples.
        _position += frames;
        return noErr;
    }

    // Atomic because tests poll it while the output device's thread renders.
    std::atomic<int> calls{0};

private:
    std::function<double(std::size_t)> _signal;
    std::size_t _position = 0;
};

inline std::shared_ptr<SignalRenderer> sine(double frequency, double amplitude, double rate = 44100) {
    // Captures by value, since the renderer outlives this call. The rate must match the bus it
    // feeds: 441 Hz at 44100 repeats every 100 frames, and another bus rate would shift the pitch.
    return std::make_shared<SignalRenderer>([=](std::size_t n) {
        return amplitude * std::sin(2 * M_PI * frequency * double(n) / rate);
    });
}

// Pulls `total` frames from a graph's generic output unit, in chunks; one vector per channel.
// The output must carry the canonical format.
inline std::vector<std::vector<float>> pullOutput(const std::shared_ptr<Sonarith>& output,
                                                  std::size_t total, UInt32 chunk = 512) {
    AudioStreamBasicDescription f{};
    output->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0)->getValue(&f);
    const UInt32 channels = f.mChannelsPerFrame;
    std::vector<std::vector<float>> result(channels);
    // One block holds all channels, each `chunk` samples apart: with chunks of 500, channel 1
    // starts at sample 500.
    std::vector<float> storage(std::size_t(channels) * chunk);
    std::vector<unsigned char> listBytes(AudioBufferListSize(channels));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    for (std::size_t done = 0; done < total; done += chunk) {
        // The last pull may be shorter: 1000 frames in chunks of 512 are pulled as 512 and 488.
        const UInt32 n = UInt32(std::min<std::size_t>(chunk, total - done));
        // The list is rebuilt for every pull, so sizes or pointers changed by one render do not
        // reach the next.
        list->mNumberBuffers = channels;
        for (UInt32 c = 0; c < channels; ++c)
            list->mBuffers[c] = {1, n * 4, storage.data() + std::size_t(c) * chunk};
        AudioUnitRenderActionFlags flags = 0;
        // Sample time restarts at 0 with each call of this function, although the units and
        // renderers keep their state.
        stamp.mSampleTime = double(done);
        const OSStatus s = AudioUnitRender(output->coreAudioUnit(), &flags, &stamp, 0, n, list);
        if (s != noErr) throw std::runtime_error("render failed: " + std::to_string(s));
        for (UInt32 c = 0; c < channels; ++c) {
            // Reads through the list rather than `storage`, which stays right if the render
            // pointed a buffer elsewhere.
            const auto* p = static_cast<const float*>(list->mBuffers[c].mData);
            result[c].insert(result[c].end(), p, p + n);
        }
    }
    return result;
}

// Takes the half-open range [begin, end), which must be non-empty and within x. Over whole periods
// a sine of amplitude 0.5 gives 0.5 / sqrt(2), about 0.354.
inline double rms(const std::vector<float>& x, std::size_t begin, std::size_t end) {
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(end - begin));
}

inline void setFormat(const std::shared_ptr<Sonarith>& unit, AudioUnitScope scope, UInt32 bus,
                      const AudioStreamBasicDescription& format) {
    unit->propertyForID(kAudioUnitProperty_StreamFormat, scope, bus)->setValue(&format);
}

// An output unit that logs what is done to it, under 'auou' 'tslg' 'test'.
inline std::vector<std::string>& lifecycleLog() {
    static std::vector<std::string> log;
    return log;
}

class LoggingOutputUnit : public AudioUnitInstance {
public:
    LoggingOutputUnit(const ComponentDescription& d) : AudioUnitInstance(d, 1, 1) {}
    // "close" marks the destruction of the unit object itself, so its place in the log shows when
    // the graph let the unit go.
    ~LoggingOutputUnit() override { lifecycleLog().push_back("close"); }
    OSStatus initialize() override {
        // Logged before the base class runs, so the attempt is recorded whatever the result.
        lifecycleLog().push_back("initialize");
        return AudioUnitInstance::initialize();
    }
    OSStatus uninitialize() override {
        lifecycleLog().push_back("uninitialize");
        return AudioUnitInstance::uninitialize();
    }
    // Only logs and reports success, as does stop(); neither calls the base class.
    OSStatus start() override {
        lifecycleLog().push_back("start");
        return 0;
    }
    OSStatus stop() override {
        lifecycleLog().push_back("stop");
        return 0;
    }
};

// Installs the logging output unit for one test (an output unit more would change what other
// tests count).
struct LoggingOutputInstalled {
    static constexpr ComponentDescription description{kAudioUnitType_Output,
                                                      sonarith::fourcc("tslg"),
                                                      sonarith::fourcc("test"), 0, 0};
    LoggingOutputInstalled()
        : component(RegisterComponent(
              description, "Test: Logging Output", "Logs its lifecycle",
              [](const ComponentDescription& d, std::unique_ptr<AudioUnitInstance>& unit) {
                  unit = std::make_unique<LoggingOutputUnit>(d);
                  return OSStatus(0);
              })) {
        // Drops entries left by earlier tests, so each installation starts with an empty log.
        lifecycleLog().clear();
    }
    // Declare this object before the graphs that use the unit, so that they are destroyed first.
    ~LoggingOutputInstalled() { UnregisterComponent(component); }
    Component component;
};

} // namespace pt_test
