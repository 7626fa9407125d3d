#pragma once

// The units of a program's own unit types (SonarithUnitType): effects whose processing is the
// type's render callback, with the parameters the type declares.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "sonarith/platform/EffectUnit.h"
#include "sonarith/units/SonarithUnitType.h"

namespace sonarith::detail {

// What a unit type is made of. Shared by the type's registration and every unit of the type,
// which keeps it for as long as it lives; nothing in it changes after registration but
// `registered`.
struct UnitTypeDefinition {
    ComponentDescription description{};
    std::string name;
    std::string info;
    std::vector<SonarithUnitParameter> parameters;
    SonarithUnitRenderCallback render;
    SonarithUnitPrepareCallback prepare;
    Component component = nullptr;
    std::atomic<bool> registered{true};
};

class CallbackUnit : public EffectUnit {
public:
    CallbackUnit(const ComponentDescription& description, std::shared_ptr<const UnitTypeDefinition> type);

    OSStatus initialize() override;

protected:
    void prepare(UInt32 channels, Float64 rate, UInt32 maxFrames) override;
    void clear() override {}
    void process(float* const* channels, UInt32 channelCount, UInt32 frames) override;
    OSStatus renderOutput(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                          UInt32 outputBus, UInt32 frames, AudioBufferList* ioData) override;

private:
    std::shared_ptr<const UnitTypeDefinition> _type;
    std::vector<std::atomic<float>*> _storage;
    // The values one render call sees; sized once, so that rendering allocates nothing.
    std::vector<float> _values;
    std::shared_ptr<void> _state;
    // What the callback of the render call under way answered (the audio thread's own).
    const AudioTimeStamp* _timeStamp = nullptr;
    OSStatus _status = 0;
    bool _prepareFailed = false;
};

} // namespace sonarith::detail
