#pragma once

// The base of the built-in effects: one input bus and one output bus carrying the same format
// (32-bit float, one buffer per channel), processed in place. A subclass sizes its state when the
// unit is initialized and processes each buffer after the input has been pulled into it.

#include <memory>
#include <vector>

#include "sonarith/platform/AudioUnitInstance.h"

namespace sonarith::detail {

class EffectUnit : public AudioUnitInstance {
public:
    OSStatus initialize() override;
    OSStatus reset(AudioUnitScope scope, AudioUnitElement element) override;

    // A factory for the component registry.
    template <class T>
    static OSStatus make(const ComponentDescription& d, std::unique_ptr<AudioUnitInstance>& unit) {
        unit = std::make_unique<T>(d);
        return 0;
    }

protected:
    explicit EffectUnit(const ComponentDescription& description)
        : AudioUnitInstance(description, 1, 1) {}

    // Sizes the state for a channel count, rate and largest buffer (on the controlling thread).
    virtual void prepare(UInt32 channels, Float64 rate, UInt32 maxFrames) = 0;
    // Forgets what earlier audio left in the state.
    virtual void clear() = 0;
    // Processes one buffer in place, on the audio thread.
    virtual void process(float* const* channels, UInt32 channelCount, UInt32 frames) = 0;

    Float64 rate() const { return _rate; }

    OSStatus validateFormat(AudioUnitScope scope, AudioUnitElement element,
                            const AudioStreamBasicDescription& format) override;
    void formatChanged(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus renderOutput(AudioUnitRenderActionFlags* ioActionFlags,
                          const AudioTimeStamp* inTimeStamp, UInt32 outputBus, UInt32 frames,
                          AudioBufferList* ioData) override;

    static bool isCanonical(const AudioStreamBasicDescription& format);

private:
    Float64 _rate = 44100;
    std::vector<float*> _channels;
};

} // namespace sonarith::detail
