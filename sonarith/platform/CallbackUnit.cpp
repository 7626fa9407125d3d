/*
 * Runs an effect whose processing is a callback supplied by the program, and stops what that
 * callback throws from going any further. Initialization leads to prepare, whose result is kept as
 * the state that later renders hand to the callback. For each render, renderOutput leaves the time
 * stamp where process finds it, and process leaves the callback's status where renderOutput picks
 * it up.
 */
#include "sonarith/platform/CallbackUnit.h"

#include <algorithm>

#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

CallbackUnit::CallbackUnit(const ComponentDescription& description,
                           std::shared_ptr<const UnitTypeDefinition> type)
    : EffectUnit(description), _type(std::move(type)) {
    // Entry i of _storage, of _values and of the type's parameter list is the same parameter.
    for (const auto& p : _type->parameters)
        _storage.push_back(&addParameter(kAudioUnitScope_Global, 0, p.id, p.name.c_str(), p.unit, p.minValue,
                                         p.maxValue, p.defaultValue));
    _values.assign(_storage.size(), 0.0f);
}

OSStatus CallbackUnit::initialize() {
    // Cleared first, so that an earlier failure does not spoil a new attempt; prepare returns
    // nothing and can report only through this flag.
    _prepareFailed = false;
    const OSStatus status = EffectUnit::initialize();
    if (!_prepareFailed) return status;
    AudioUnitInstance::uninitialize();
    return kAudioUnitErr_FailedInitialization;
}

void CallbackUnit::prepare(UInt32 channels, Float64 rate, UInt32 maxFrames) {
    if (!_type->prepare) return;
    // The program's code: what it throws fails the initialization and goes no further.
    try {
        _state = _type->prepare(channels, rate, maxFrames);
    } catch (...) {
        _state = nullptr;
        _prepareFailed = true;
    }
}

OSStatus CallbackUnit::renderOutput(AudioUnitRenderActionFlags* ioActionFlags,
                                    const AudioTimeStamp* inTimeStamp, UInt32 outputBus, UInt32 frames,
                                    AudioBufferList* ioData) {
    _status = noErr;
    _timeStamp = inTimeStamp;
    if (OSStatus s = EffectUnit::renderOutput(ioActionFlags, inTimeStamp, outputBus, frames, ioData))
        return s;
    return _status;
}

void CallbackUnit::process(float* const* channels, UInt32 channelCount, UInt32 frames) {
    // One snapshot per call: a change made meanwhile by another thread is heard from the next call
    // on.
    for (std::size_t i = 0; i < _storage.size(); ++i)
        _values[i] = _storage[i]->load(std::memory_order_relaxed);
    const SonarithUnitRenderContext context{channels,   channelCount,   frames,      rate(),
                                            _timeStamp, _values.data(), _state.get()};
    // Nothing the program's callback throws may reach the audio thread's own code.
    try {
        _status = _type->render(context);
    } catch (...) {
        // The callback may have stopped halfway, so its partial output is silenced.
        for (UInt32 c = 0; c < channelCount; ++c)
            std::fill(channels[c], channels[c] + frames, 0.0f);
        _status = kAudioUnitErr_CannotDoInCurrentContext;
    }
}

} // namespace sonarith::detail
