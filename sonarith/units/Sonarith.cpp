#include "sonarith/units/Sonarith.h"

#include <cstdint>
#include <cstring>

#include "sonarith/platform/ComponentRegistry.h"
#include "sonarith/units/SonarithComponent.h"
#include "sonarith/units/SonarithProperty.h"

namespace {

// Whether two polymorphic objects are the same object, seen through any of their bases.
template <class A, class B>
bool sameObject(const A* a, const B* b) {
    return a && b && dynamic_cast<const void*>(a) == dynamic_cast<const void*>(b);
}

ComponentDescription outputDescription(OSType subtype) {
    return {kAudioUnitType_Output, subtype, kAudioUnitManufacturer_Apple, 0, 0};
}

} // namespace

std::shared_ptr<Sonarith>
Sonarith::audioUnitWithAudioUnitComponent(const std::shared_ptr<SonarithComponent>& component) {
    return openFrom<Sonarith>(component);
}

std::shared_ptr<Sonarith>
Sonarith::audioUnitWithComponentDescription(const ComponentDescription& description) {
    return openFirstMatching<Sonarith>(description);
}

std::shared_ptr<Sonarith> Sonarith::audioUnitWithCoreAudioUnit(AudioUnit unit,
                                                               const ComponentDescription& description) {
    std::shared_ptr<Sonarith> wrapper(new Sonarith);
    wrapper->_audioUnit = unit;
    wrapper->_componentDescription = description;
    return wrapper;
}

Sonarith::~Sonarith() {
    // Close the unit before letting the renderer go: closing ends the audio thread's calls, so
    // the renderer cannot be called after it is gone.
    if (_component && _audioUnit) CloseComponent(_audioUnit);
    // A wrapper leaves the unit open (a graph owns it): the render callbacks that name this
    // object must go with it, or the unit would call a destroyed object.
    if (!_component && _audioUnit && _renderer) {
        for (UInt32 bus = 0; bus < _audioUnit->inputBusCount(); ++bus) {
            AURenderCallbackStruct callback{};
            UInt32 size = sizeof callback;
            if (AudioUnitGetProperty(_audioUnit, kAudioUnitProperty_SetRenderCallback,
                                     kAudioUnitScope_Input, bus, &callback, &size) == noErr &&
                callback.inputProcRefCon == this) {
                const AURenderCallbackStruct none{nullptr, nullptr};
                AudioUnitSetProperty(_audioUnit, kAudioUnitProperty_SetRenderCallback,
                                     kAudioUnitScope_Input, bus, &none, sizeof none);
            }
        }
    }
    _audioUnit = nullptr;
    _renderer = nullptr;
    _rendererUserInfo = nullptr;
}

void Sonarith::initialize() { AudioUnitInitialize(_audioUnit); }

void Sonarith::uninitialize() { AudioUnitUninitialize(_audioUnit); }

void Sonarith::resetWithScope(AudioUnitScope scope, AudioUnitElement element) {
    AudioUnitReset(_audioUnit, scope, element);
}

std::shared_ptr<SonarithProperty> Sonarith::propertyForID(AudioUnitPropertyID id) {
    return SonarithProperty::propertyWithAudioUnit(shared_from_this(), id);
}

std::shared_ptr<SonarithProperty> Sonarith::propertyForID(AudioUnitPropertyID id,
                                                          AudioUnitScope scope,
                                                          AudioUnitElement element) {
    return SonarithProperty::propertyWithAudioUnit(shared_from_this(), id, scope, element);
}

std::shared_ptr<SonarithParameter> Sonarith::parameterForID(AudioUnitParameterID id) {
    return SonarithParameter::parameterWithAudioUnit(shared_from_this(), id);
}

std::shared_ptr<SonarithParameter> Sonarith::parameterForID(AudioUnitParameterID id,
                                                            AudioUnitScope scope,
                                                            AudioUnitElement element) {
    return SonarithParameter::parameterWithAudioUnit(shared_from_this(), id, scope, element);
}

std::vector<std::shared_ptr<SonarithParameter>> Sonarith::parameters() {
    return parametersInScope(kAudioUnitScope_Global, 0);
}

std::vector<std::shared_ptr<SonarithParameter>> Sonarith::parametersInScope(AudioUnitScope scope,
                                                                            AudioUnitElement element) {
    auto list = propertyForID(kAudioUnitProperty_ParameterList, scope, element);
    const UInt32 count = list->size() / sizeof(AudioUnitParameterID);
    std::vector<std::shared_ptr<SonarithParameter>> result;
    if (count == 0) return result;
    std::vector<AudioUnitParameterID> ids(count);
    UInt32 size = count * sizeof(AudioUnitParameterID);
    list->getValue(ids.data(), &size);
    for (UInt32 i = 0; i < size / sizeof(AudioUnitParameterID); ++i)
        result.push_back(parameterForID(ids[i], scope, element));
    return result;
}

void Sonarith::setInputRenderer(std::shared_ptr<SonarithInputRenderer> renderer,
                                std::shared_ptr<void> userInfo) {
    setInputRenderer(std::move(renderer), std::move(userInfo), 0);
}

void Sonarith::setInputRenderer(std::shared_ptr<SonarithInputRenderer> renderer,
                                std::shared_ptr<void> userInfo, UInt32 bus) {
    // The unit holds neither itself: that would keep it alive for ever.
    const bool rendererIsSelf = sameObject(renderer.get(), this);
    const bool userInfoIsSelf =
        userInfo && userInfo.get() == dynamic_cast<void*>(this);
    _renderer = renderer.get();
    _rendererUserInfo = userInfo.get();
    _rendererHold = rendererIsSelf ? nullptr : std::move(renderer);
    _rendererUserInfoHold = userInfoIsSelf ? nullptr : std::move(userInfo);

    AURenderCallbackStruct callback{&_SonarithRenderProc, this};
    propertyForID(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, bus)
        ->setValue(&callback);
}

void Sonarith::renderOnOutputBus(UInt32 bus, const AudioTimeStamp* timeStamp, UInt32 frames,
                                 AudioBufferList* output, AudioUnitRenderActionFlags* flags) {
    const OSStatus status = AudioUnitRender(_audioUnit, flags, timeStamp, bus, frames, output);
    if (status == noErr) return;
    // Whatever the buffers held before is not this render's audio.
    if (output)
        for (UInt32 b = 0; b < output->mNumberBuffers; ++b)
            if (output->mBuffers[b].mData)
                std::memset(output->mBuffers[b].mData, 0, output->mBuffers[b].mDataByteSize);
    CheckComponentResult(status);
}

extern "C" OSStatus _SonarithRenderProc(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                        const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                        UInt32 inNumberFrames, AudioBufferList* ioData) {
    const auto* unit = static_cast<const Sonarith*>(inRefCon);
    SonarithInputRenderer* renderer = unit->renderer();
    if (!renderer) return noErr;
    return renderer->renderOnInputBus(inBusNumber, inTimeStamp, inNumberFrames, ioData,
                                      ioActionFlags, unit->rendererUserInfo());
}

// ---- SROutputUnit ----------------------------------------------------------------------------

std::shared_ptr<SROutputUnit>
SROutputUnit::audioUnitWithAudioUnitComponent(const std::shared_ptr<SonarithComponent>& component) {
    return openFrom<SROutputUnit>(component);
}

std::shared_ptr<SROutputUnit>
SROutputUnit::audioUnitWithComponentDescription(const ComponentDescription& description) {
    return openFirstMatching<SROutputUnit>(description);
}

std::shared_ptr<SROutputUnit> SROutputUnit::HALOutputUnit() {
    return audioUnitWithComponentDescription(outputDescription(kAudioUnitSubType_HALOutput));
}

std::shared_ptr<SROutputUnit> SROutputUnit::defaultOutputUnit() {
    return audioUnitWithComponentDescription(outputDescription(kAudioUnitSubType_DefaultOutput));
}

std::shared_ptr<SROutputUnit> SROutputUnit::systemOutputUnit() {
    return audioUnitWithComponentDescription(outputDescription(kAudioUnitSubType_SystemOutput));
}

std::shared_ptr<SROutputUnit> SROutputUnit::genericOutpuUnit() {
    return audioUnitWithComponentDescription(outputDescription(kAudioUnitSubType_GenericOutput));
}

void SROutputUnit::start() { CheckComponentResult(AudioOutputUnitStart(coreAudioUnit())); }

void SROutputUnit::stop() { CheckComponentResult(AudioOutputUnitStop(coreAudioUnit())); }

bool SROutputUnit::running() {
    return propertyForID(kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0)->boolValue();
}

void SROutputUnit::setVolume(Float32 volume) {
    parameterForID(kHALOutputParam_Volume, kAudioUnitScope_Global, 0)->setValue(volume);
}

Float32 SROutputUnit::volume() {
    return parameterForID(kHALOutputParam_Volume, kAudioUnitScope_Global, 0)->value();
}
