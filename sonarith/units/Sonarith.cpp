/*
 * Opens or wraps platform audio units and feeds their input buses from renderer objects. Calls
 * reach the unit through a lease taken from its lifetime handle. Registering a renderer puts a
 * binding into a slot for that bus; the unit keeps the slot as an attachment and receives its
 * address as the callback reference, so _SonarithRenderProc can find the renderer there. The
 * controlling thread swaps bindings while the audio thread counts itself in and out of the slot,
 * and a replaced binding is freed only when that count has reached zero. The output and input
 * units build their device control on the same leases, properties and parameters.
 */
#include "sonarith/units/Sonarith.h"

#include <cstdint>
#include <cstring>
#include <thread>

#include "sonarith/platform/AudioUnitInstance.h"
#include "sonarith/platform/ComponentRegistry.h"
#include "sonarith/platform/OutputDevice.h"
#include "sonarith/units/SonarithComponent.h"
#include "sonarith/units/SonarithProperty.h"
#include "sonarith/units/UnitsInternal.h"

namespace sonarith {

using namespace detail;

namespace {

// Whether two polymorphic objects are the same object, seen through any of their bases.
template <class A, class B>
bool sameObject(const A* a, const B* b) {
    // Casting to a void pointer gives the address of the complete object, so two bases at
    // different offsets still compare equal. A null on either side is never a match, not even with
    // another null.
    return a && b && dynamic_cast<const void*>(a) == dynamic_cast<const void*>(b);
}

// What one input bus of a unit renders from. The unit keeps the slot as long as it lives; the
// render callback's reference is the slot, so that no wrapper is needed to render.
struct RendererSlot {
    // The raw pointers are what the render call uses; the holds only keep their targets alive. A
    // hold stays empty when its target is the unit object itself, and `self` then carries that
    // object's address.
    struct Binding {
        SonarithInputRenderer* renderer = nullptr;
        void* userInfo = nullptr;
        std::shared_ptr<SonarithInputRenderer> rendererHold;
        std::shared_ptr<void> userInfoHold;
        // The unit object that is itself the renderer or the user information, not held.
        const void* self = nullptr;
    };
    // Does not wait for `busy`, so the last reference to the slot may go only when no render call
    // can be inside it.
    ~RendererSlot() { delete current.load(); }

    // Publishes `next` and frees the binding it replaces once the audio thread has left it.
    void replace(Binding* next) {
        // The exchange must come before the wait. A render call raises `busy` before it loads
        // `current`, so one that got the old binding is already counted, and one that enters later
        // loads the new binding. Waiting first would let a call pick up the old binding just
        // before it is deleted. Calling this from inside a renderer of the same slot would wait
        // for itself for ever.
        Binding* old = current.exchange(next);
        while (busy.load() != 0) std::this_thread::yield();
        delete old;
    }

    std::atomic<Binding*> current{nullptr};
    // Render calls inside the slot now.
    std::atomic<int> busy{0};
};

// The cast is unchecked: it relies on input attachments being set to nothing but a RendererSlot.
// The returned pointer shares ownership, so the slot outlives the lease the caller passed in.
std::shared_ptr<RendererSlot> slotOf(AudioUnit unit, UInt32 bus) {
    return unit ? std::static_pointer_cast<RendererSlot>(unit->inputAttachment(bus)) : nullptr;
}

// Clears as many bytes as each buffer's size field says at this moment and leaves that field
// alone. Buffers without memory are skipped.
void silence(AudioBufferList* list) {
    if (!list) return;
    for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
        if (list->mBuffers[b].mData) std::memset(list->mBuffers[b].mData, 0, list->mBuffers[b].mDataByteSize);
}

ComponentDescription outputDescription(OSType subtype) {
    return {kAudioUnitType_Output, subtype, kAudioUnitManufacturer_Apple, 0, 0};
}

} // namespace

// The component must not be null; openFrom() checks that before calling. On failure `_ownedUnit`
// and `_handle` stay null, so destroying the half-made object closes nothing.
bool Sonarith::openComponent(const std::shared_ptr<SonarithComponent>& component) {
    _component = component;
    _componentDescription = component->componentDescription();
    AudioUnit instance = nullptr;
    if (OpenAComponent(component->component(), &instance) != noErr || !instance) return false;
    _ownedUnit = instance;
    _handle = instance->handle();
    return true;
}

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
    // `_ownedUnit` is left null, which is how the destructor knows not to close this unit. With a
    // null unit the wrapper has no handle, and its leases are empty.
    std::shared_ptr<Sonarith> wrapper(new Sonarith);
    wrapper->_handle = unit ? unit->handle() : nullptr;
    wrapper->_componentDescription = description;
    return wrapper;
}

Sonarith::~Sonarith() {
    // Closing an opened unit ends the audio thread's calls and lets go of its renderers.
    if (_ownedUnit) {
        CloseComponent(_ownedUnit);
        return;
    }
    // A wrapper that registered itself leaves the unit (a graph's) without it: the unit must
    // not call a destroyed object.
    UnitLease unit = lease();
    // Once its owner has closed the unit the lease is empty, and there are no buses left to
    // search.
    if (!unit) return;
    for (UInt32 bus = 0; bus < unit->inputBusCount(); ++bus)
        if (auto slot = slotOf(unit, bus)) {
            RendererSlot::Binding* b = slot->current.load();
            if (b && b->self == dynamic_cast<const void*>(this)) slot->replace(nullptr);
        }
}

AudioUnit Sonarith::coreAudioUnit() const { return _handle ? _handle->current() : nullptr; }

UnitLease Sonarith::lease() const { return _handle ? _handle->lease() : UnitLease(); }

// The temporary lease lives until the end of the full statement, so it covers the whole platform
// call. The other one-line calls here depend on the same rule.
void Sonarith::initialize() { AudioUnitInitialize(lease()); }

void Sonarith::uninitialize() { AudioUnitUninitialize(lease()); }

void Sonarith::resetWithScope(AudioUnitScope scope, AudioUnitElement element) {
    AudioUnitReset(lease(), scope, element);
}

// shared_from_this() needs a shared pointer that already owns this object. The factories see to
// that, but a derived class's constructor cannot call this or the other property and parameter
// lookups.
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
    // The property is a plain array of IDs, so its byte size gives the count: 12 bytes of 4-byte
    // IDs make 3.
    const UInt32 count = list->size() / sizeof(AudioUnitParameterID);
    std::vector<std::shared_ptr<SonarithParameter>> result;
    if (count == 0) return result;
    std::vector<AudioUnitParameterID> ids(count);
    UInt32 size = count * sizeof(AudioUnitParameterID);
    list->getValue(ids.data(), &size);
    // `size` went in as the capacity and is read again after the call. If 8 comes back where 12
    // was offered, two parameters are made and the unused third ID is not looked up.
    for (UInt32 i = 0; i < size / sizeof(AudioUnitParameterID); ++i)
        result.push_back(parameterForID(ids[i], scope, element));
    return result;
}

void Sonarith::setInputRenderer(std::shared_ptr<SonarithInputRenderer> renderer,
                                std::shared_ptr<void> userInfo) {
    setInputRenderer(std::move(renderer), std::move(userInfo), 0);
}

// A first registration for a bus creates the slot and installs the callback; later ones swap the
// binding inside the existing slot, so the callback reference stays the same.
void Sonarith::setInputRenderer(std::shared_ptr<SonarithInputRenderer> renderer,
                                std::shared_ptr<void> userInfo, UInt32 bus) {
    UnitLease unit = lease();
    // The unit holds neither itself: that would keep it alive for ever.
    const void* self = dynamic_cast<const void*>(this);
    auto binding = std::make_unique<RendererSlot::Binding>();
    // The raw pointers are taken before the shared pointers are moved away below. A null renderer
    // is accepted and leaves a binding that renders nothing.
    binding->renderer = renderer.get();
    binding->userInfo = userInfo.get();
    if (sameObject(renderer.get(), this))
        binding->self = self;
    else
        binding->rendererHold = std::move(renderer);
    // A void pointer has no type to cast from, so its plain address is compared with that of the
    // complete object.
    if (userInfo && userInfo.get() == self)
        binding->self = self;
    else
        binding->userInfoHold = std::move(userInfo);

    std::shared_ptr<RendererSlot> slot = slotOf(unit, bus);
    const bool fresh = !slot;
    if (fresh) slot = std::make_shared<RendererSlot>();
    AURenderCallbackStruct callback{&_SonarithRenderProc, slot.get()};
    if (fresh) {
        // The binding goes in before the callback is installed, because the audio thread may call
        // as soon as the unit accepts it. If setValue() raises, the local slot is the sole owner
        // and frees the binding on the way out.
        slot->current.store(binding.release());
        // Raises when the unit refuses the callback (no such bus): nothing is kept then.
        propertyForID(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, bus)->setValue(&callback);
        // From here the unit shares ownership of the slot, which keeps the raw reference in the
        // callback valid after this function returns.
        unit->setInputAttachment(bus, slot);
        return;
    }
    // The bus may since have been given another callback or a connection: take it back. When
    // it still has ours, it is not written again: the audio thread may be reading it.
    AURenderCallbackStruct current{};
    UInt32 size = sizeof current;
    // Either a failed read or a differing procedure or reference counts as no longer ours. If
    // setting the callback then raises, the new binding is freed by its unique pointer and the old
    // one stays in the slot.
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, bus,
                             &current, &size) != noErr ||
        current.inputProc != callback.inputProc || current.inputProcRefCon != callback.inputProcRefCon)
        propertyForID(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, bus)->setValue(&callback);
    // Comes last, so the old binding is given up only once the callback is known to be in place.
    slot->replace(binding.release());
}

// The result is a bare pointer that holds nothing: it can dangle once another renderer is
// registered for the bus. The read does not raise `busy` either, so it belongs on the thread that
// replaces renderers.
SonarithInputRenderer* Sonarith::renderer(UInt32 bus) const {
    auto slot = slotOf(lease(), bus);
    RendererSlot::Binding* b = slot ? slot->current.load() : nullptr;
    return b ? b->renderer : nullptr;
}

void* Sonarith::rendererUserInfo(UInt32 bus) const {
    auto slot = slotOf(lease(), bus);
    RendererSlot::Binding* b = slot ? slot->current.load() : nullptr;
    return b ? b->userInfo : nullptr;
}

void Sonarith::renderOnOutputBus(UInt32 bus, const AudioTimeStamp* timeStamp, UInt32 frames,
                                 AudioBufferList* output, AudioUnitRenderActionFlags* flags) {
    // `status` is kept so that the buffers can be silenced before CheckComponentResult() raises;
    // nothing after that call would run.
    const OSStatus status = AudioUnitRender(lease(), flags, timeStamp, bus, frames, output);
    if (status == noErr) return;
    // Whatever the buffers held before is not this render's audio.
    silence(output);
    CheckComponentResult(status);
}

OSStatus _SonarithRenderProc(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                        const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                        UInt32 inNumberFrames, AudioBufferList* ioData) {
    auto* slot = static_cast<RendererSlot*>(inRefCon);
    if (!slot) return noErr;
    // Must precede the load of `current`; replace() relies on this order to know whether the old
    // binding is still in use.
    slot->busy.fetch_add(1);
    OSStatus status = noErr;
    if (RendererSlot::Binding* b = slot->current.load(); b && b->renderer) {
        // Nothing a renderer throws may reach the audio thread's own code.
        try {
            // A status the renderer returns is passed on as it is, and the buffers are silenced
            // only for an exception. With no binding or no renderer this call is skipped, and the
            // result is noErr with the buffers untouched.
            status = b->renderer->renderOnInputBus(inBusNumber, inTimeStamp, inNumberFrames, ioData,
                                                   ioActionFlags, b->userInfo);
        } catch (...) {
            silence(ioData);
            status = kAudioUnitErr_CannotDoInCurrentContext;
        }
    }
    // Reached on every path after the increment, since the catch above takes all exceptions; a
    // missed decrement would leave replace() waiting for ever. The binding must not be touched
    // after this, as it may be deleted at once.
    slot->busy.fetch_sub(1);
    return status;
}

// ---- SROutputUnit ----------------------------------------------------------------------------

std::shared_ptr<SROutputUnit>
SROutputUnit::audioUnitWithAudioUnitComponent(const std::shared_ptr<SonarithComponent>& component) {
    // The template argument decides the class of the object that is made; opening the component
    // works as it does for Sonarith.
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

std::shared_ptr<SROutputUnit> SROutputUnit::genericOutputUnit() {
    return audioUnitWithComponentDescription(outputDescription(kAudioUnitSubType_GenericOutput));
}

std::shared_ptr<SROutputUnit> SROutputUnit::genericOutpuUnit() { return genericOutputUnit(); }

std::vector<SROutputDevice> SROutputUnit::outputDevices() {
    std::vector<SROutputDevice> devices;
    // Each name is moved out of its entry, which is not read again, hence the non-const reference.
    for (OutputDeviceInfo& d : OutputDevice::list())
        devices.push_back({d.id, std::move(d.name), d.channels, d.isDefault});
    return devices;
}

std::vector<SROutputDevice> SRInputUnit::inputDevices() {
    std::vector<SROutputDevice> devices;
    for (OutputDeviceInfo& d : OutputDevice::list(OutputDevice::Direction::Record))
        devices.push_back({d.id, std::move(d.name), d.channels, d.isDefault});
    return devices;
}

std::shared_ptr<SRInputUnit> SRInputUnit::inputUnit() {
    // The template creates the object inside Sonarith, which is why this class names Sonarith as a
    // friend: its constructor is protected.
    return openFirstMatching<SRInputUnit>(
        {kAudioUnitType_Generator, kAudioUnitSubType_DeviceInput, kAudioUnitManufacturer_Apple, 0, 0});
}

void SRInputUnit::start() {
    // Unlike initialize(), the status is checked here, so a device that does not open is raised to
    // the caller.
    CheckComponentResult(AudioOutputUnitStart(lease()));
}

void SRInputUnit::stop() {
    CheckComponentResult(AudioOutputUnitStop(lease()));
}

bool SRInputUnit::running() {
    return propertyForID(kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0)->boolValue();
}

UInt32 SRInputUnit::framesAvailable() {
    return propertyForID(kAudioInputUnitProperty_FramesAvailable, kAudioUnitScope_Global, 0)->uInt32Value();
}

void SROutputUnit::start() { CheckComponentResult(AudioOutputUnitStart(lease())); }

void SROutputUnit::stop() { CheckComponentResult(AudioOutputUnitStop(lease())); }

bool SROutputUnit::running() {
    return propertyForID(kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0)->boolValue();
}

void SROutputUnit::setVolume(Float32 volume) {
    // Looks the parameter up anew on each call, so a unit without a volume parameter raises here.
    // The value is handed on as given.
    parameterForID(kHALOutputParam_Volume, kAudioUnitScope_Global, 0)->setValue(volume);
}

Float32 SROutputUnit::volume() {
    return parameterForID(kHALOutputParam_Volume, kAudioUnitScope_Global, 0)->value();
}

} // namespace sonarith
