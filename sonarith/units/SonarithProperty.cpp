/*
 * Reads, writes and observes the parameters and properties of an audio unit, each addressed by
 * unit, ID, scope and element. Calls take a lease on the unit from the shared base and turn a
 * failing status into an exception. The typed property accessors all come down to the two raw
 * calls that take a pointer and a size. A property object also registers itself with the unit when
 * made; changes then arrive at PropertyListenerProc, which passes them to the object's listeners
 * until the destructor ends the registration.
 */
#include "sonarith/units/SonarithProperty.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sonarith/files/SRAudioFormat.h"
#include "sonarith/platform/AudioUnitInstance.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithStatus.h"

namespace sonarith {

using namespace detail;

// ---- SonarithEntry ---------------------------------------------------------------------------

SonarithEntry::SonarithEntry(std::shared_ptr<Sonarith> audioUnit, AudioUnitScope scope,
                             AudioUnitElement element)
    : _audioUnit(std::move(audioUnit)), _scope(scope), _element(element) {}

SonarithEntry::~SonarithEntry() = default;

// Callers use the lease as a temporary inside the service call, so it lasts until that call has
// returned. An entry without a unit yields an empty lease.
UnitLease SonarithEntry::unitHandle() const {
    return _audioUnit ? _audioUnit->lease() : UnitLease();
}

// ---- SonarithParameter -----------------------------------------------------------------------

std::shared_ptr<SonarithParameter>
SonarithParameter::parameterWithAudioUnit(std::shared_ptr<Sonarith> audioUnit,
                                          AudioUnitParameterID id) {
    return std::make_shared<SonarithParameter>(std::move(audioUnit), id);
}

std::shared_ptr<SonarithParameter>
SonarithParameter::parameterWithAudioUnit(std::shared_ptr<Sonarith> audioUnit,
                                          AudioUnitParameterID id, AudioUnitScope scope,
                                          AudioUnitElement element) {
    return std::make_shared<SonarithParameter>(std::move(audioUnit), id, scope, element);
}

// Without a scope and element, the parameter is the one in global scope, element 0.
SonarithParameter::SonarithParameter(std::shared_ptr<Sonarith> audioUnit, AudioUnitParameterID id)
    : SonarithParameter(std::move(audioUnit), id, kAudioUnitScope_Global, 0) {}

SonarithParameter::SonarithParameter(std::shared_ptr<Sonarith> audioUnit, AudioUnitParameterID id,
                                     AudioUnitScope scope, AudioUnitElement element)
    : SonarithEntry(std::move(audioUnit), scope, element), _parameterID(id) {
    // A constructor that throws leaves no object behind, so the half-made parameter is freed.
    auto info = _audioUnit->propertyForID(kAudioUnitProperty_ParameterInfo,
                                          kAudioUnitScope_Global, id);
    // The parameter ID stood in the element's place in the lookup above, which is how this
    // property tells parameters apart. The record is read once here and kept, so name() needs no
    // further call to the unit.
    UInt32 size = sizeof _info;
    info->getValue(&_info, &size);
}

std::string SonarithParameter::name() const {
    // The name is a fixed array that may be filled to the end without a terminator, so the scan is
    // bounded by its size.
    return std::string(_info.name, strnlen(_info.name, sizeof _info.name));
}

Float32 SonarithParameter::value() const {
    AudioUnitParameterValue v = 0;
    CheckComponentResult(AudioUnitGetParameter(unitHandle(), _parameterID, _scope, _element, &v));
    return v;
}

// Offset 0 makes the change take effect at the first frame of the buffer.
void SonarithParameter::setValue(Float32 value) { setValue(value, 0); }

void SonarithParameter::setValue(Float32 value, UInt32 bufferOffset) {
    CheckComponentResult(
        AudioUnitSetParameter(unitHandle(), _parameterID, _scope, _element, value, bufferOffset));
}

// Reads the current value from the unit, so it can raise like value(). A parameter named Gain at
// 0.5 gives "Gain (0.500000)"; even the largest Float32 needs fewer than the 64 characters
// reserved.
std::string SonarithParameter::description() const {
    char number[64];
    std::snprintf(number, sizeof number, "%f", double(value()));
    return name() + " (" + number + ")";
}

// ---- SonarithProperty ------------------------------------------------------------------------

std::shared_ptr<SonarithProperty>
SonarithProperty::propertyWithAudioUnit(std::shared_ptr<Sonarith> audioUnit,
                                        AudioUnitPropertyID id) {
    return std::make_shared<SonarithProperty>(std::move(audioUnit), id);
}

std::shared_ptr<SonarithProperty>
SonarithProperty::propertyWithAudioUnit(std::shared_ptr<Sonarith> audioUnit,
                                        AudioUnitPropertyID id, AudioUnitScope scope,
                                        AudioUnitElement element) {
    return std::make_shared<SonarithProperty>(std::move(audioUnit), id, scope, element);
}

SonarithProperty::SonarithProperty(std::shared_ptr<Sonarith> audioUnit, AudioUnitPropertyID id)
    : SonarithProperty(std::move(audioUnit), id, kAudioUnitScope_Global, 0) {}

SonarithProperty::SonarithProperty(std::shared_ptr<Sonarith> audioUnit, AudioUnitPropertyID id,
                                   AudioUnitScope scope, AudioUnitElement element)
    : SonarithEntry(std::move(audioUnit), scope, element), _propertyID(id) {
    // Any scope and element: the registration names only the property ID. Its status is not
    // looked at.
    AudioUnitAddPropertyListener(unitHandle(), _propertyID, &PropertyListenerProc, this);
}

SonarithProperty::~SonarithProperty() {
    // Only this object's registration ends: other property objects of the same unit and ID keep
    // theirs. Ending it waits for a change being told on another thread, which walks the lists:
    // they are cleared only after.
    AudioUnitRemovePropertyListenerWithUserData(unitHandle(), _propertyID, &PropertyListenerProc,
                                                this);
    _listeners.clear();
    _selectors.clear();
}

UInt32 SonarithProperty::size() const {
    UInt32 size = 0;
    CheckComponentResult(
        AudioUnitGetPropertyInfo(unitHandle(), _propertyID, _scope, _element, &size, nullptr));
    return size;
}

bool SonarithProperty::writable() const {
    Boolean writable = 0;
    CheckComponentResult(
        AudioUnitGetPropertyInfo(unitHandle(), _propertyID, _scope, _element, nullptr, &writable));
    return writable != 0;
}

// On entry size is the room at value in bytes; on return it is the number of bytes the unit
// supplied.
void SonarithProperty::getValue(void* value, UInt32* size) const {
    CheckComponentResult(
        AudioUnitGetProperty(unitHandle(), _propertyID, _scope, _element, value, size));
}

void SonarithProperty::setValue(const void* value, UInt32 size) {
    CheckComponentResult(
        AudioUnitSetProperty(unitHandle(), _propertyID, _scope, _element, value, size));
}

// The buffer must hold size() bytes, since that figure is passed on as its room and nothing here
// can check it.
void SonarithProperty::getValue(void* value) const {
    UInt32 n = size();
    getValue(value, &n);
}

// Reads size() bytes from value, so the caller's data must be at least that long. The typed
// setters pass their own size and avoid this extra query.
void SonarithProperty::setValue(const void* value) { setValue(value, size()); }

namespace {

// The value starts at zero and the returned size is not compared with the type's, so bytes the
// unit does not supply stay zero.
template <typename T>
T readTyped(const SonarithProperty& p) {
    T value{};
    UInt32 size = sizeof value;
    p.getValue(&value, &size);
    return value;
}

} // namespace

UInt32 SonarithProperty::uInt32Value() const { return readTyped<UInt32>(*this); }
void SonarithProperty::setUInt32Value(UInt32 v) { setValue(&v, sizeof v); }
SInt32 SonarithProperty::sInt32Value() const { return readTyped<SInt32>(*this); }
void SonarithProperty::setSInt32Value(SInt32 v) { setValue(&v, sizeof v); }
uint64_t SonarithProperty::uInt64Value() const { return readTyped<uint64_t>(*this); }
void SonarithProperty::setUInt64Value(uint64_t v) { setValue(&v, sizeof v); }
int64_t SonarithProperty::sInt64Value() const { return readTyped<int64_t>(*this); }
void SonarithProperty::setSInt64Value(int64_t v) { setValue(&v, sizeof v); }
Float32 SonarithProperty::float32Value() const { return readTyped<Float32>(*this); }
void SonarithProperty::setFloat32Value(Float32 v) { setValue(&v, sizeof v); }
Float64 SonarithProperty::float64Value() const { return readTyped<Float64>(*this); }
void SonarithProperty::setFloat64Value(Float64 v) { setValue(&v, sizeof v); }

// A stored 256 has a low byte of 0 and reads as false, while 257 reads as true.
bool SonarithProperty::boolValue() const {
    // Four bytes are read; only the least significant byte decides.
    return (readTyped<UInt32>(*this) & 0xFF) != 0;
}

void SonarithProperty::setBoolValue(bool value) {
    const uint8_t byte = value ? 1 : 0;
    // A single byte is sent, although boolValue() asks for four.
    setValue(&byte, 1);
}

// The property's value is a pointer to a string, not the characters, so the size is that of a
// pointer. The unit may fill the string offered in text or put another pointer in its place.
std::string SonarithProperty::stringValue() const {
    std::string text;
    std::string* place = &text;
    UInt32 size = sizeof place;
    getValue(&place, &size);
    // Three outcomes: the pointer is unchanged and text was offered for filling, it was replaced
    // and that string is copied, or it was set to null and the result is empty.
    return place == &text ? text : (place ? *place : std::string());
}

void SonarithProperty::setStringValue(const std::string& value) {
    std::string copy = value;
    // What is sent is the address of this pointer, and the string behind it ends with this method.
    // The receiver must therefore take the text during the call.
    std::string* place = &copy;
    setValue(&place, sizeof place);
}

AudioStreamBasicDescription SonarithProperty::coreFormatValue() const {
    return readTyped<AudioStreamBasicDescription>(*this);
}

void SonarithProperty::setCoreFormatValue(const AudioStreamBasicDescription& value) {
    setValue(&value, sizeof value);
}

std::shared_ptr<SRAudioFormat> SonarithProperty::formatValue() const {
    return SRAudioFormat::formatWithCoreFormat(coreFormatValue());
}

void SonarithProperty::setFormatValue(const SRAudioFormat& value) { setCoreFormatValue(value.coreFormat()); }

// Listeners are told apart by pointer: adding one a second time is ignored, and its first selector
// stays in force. _listeners and _selectors are parallel, so entry i of one belongs to entry i of
// the other. The list shares ownership, so a listener lives at least until it is removed or this
// object is destroyed.
void SonarithProperty::addPropertyListener(std::shared_ptr<void> listener, Selector selector) {
    if (std::find(_listeners.begin(), _listeners.end(), listener) != _listeners.end()) return;
    _listeners.push_back(std::move(listener));
    _selectors.push_back(std::move(selector));
}

void SonarithProperty::removePropertyListener(const std::shared_ptr<void>& listener) {
    auto it = std::find(_listeners.begin(), _listeners.end(), listener);
    if (it == _listeners.end()) return;
    // Taken before the erase, which invalidates the iterator. The same index must then go from
    // _selectors, or later listeners would be paired with the wrong selector.
    const auto index = it - _listeners.begin();
    _listeners.erase(it);
    _selectors.erase(_selectors.begin() + index);
}

// Scope and element are those of the change and are not compared with this object's own. A
// listener interested in one bus has to check them itself.
void SonarithProperty::_sendPropertyChangeWithScope(UInt32 scope, UInt32 element) {
    // The count is read again at every step: a listener may add or remove listeners.
    for (std::size_t i = 0; i < _listeners.size(); ++i) {
        // Copies, so that a listener removing itself does not destroy what is being called.
        const std::shared_ptr<void> keep = _listeners[i];
        const Selector selector = _selectors[i];
        // An empty selector may be registered and is passed over here.
        if (selector) selector(this, scope, element);
    }
}

void PropertyListenerProc(void* inRefCon, AudioUnit, AudioUnitPropertyID,
                                     AudioUnitScope inScope, AudioUnitElement inElement) {
    // inRefCon is the this pointer the constructor registered, so the cast returns to the exact
    // type it came from. It stays valid because the destructor removes the registration before the
    // object's members go.
    static_cast<SonarithProperty*>(inRefCon)->_sendPropertyChangeWithScope(inScope, inElement);
}

} // namespace sonarith
