#pragma once

// One property or one parameter of one audio unit at one scope and element.
//
// SonarithProperty reads and writes the value untyped (by address and size) or typed, tells its
// size and writability, and tells registered listeners of changes of its property ID in any
// scope and element of the unit. SonarithParameter reads its description once at creation and
// asks the unit for the value at every call. Every failure of the unit raises
// "AudioUnitPropertyException" with the reason of its status.
//
// Sizes of the typed values: 4 bytes for the 32-bit ones and 8 for the 64-bit ones; a boolean
// reads 4 bytes (true when the least significant byte is non-zero) and writes 1; a string is the
// address of a std::string (8 bytes) that the unit reads when set and fills when asked.
//
// Threading: no locks. Listeners are told on the thread that changed the property; the listener
// list must not change while a change is being told on another thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

namespace detail {
class UnitLease;
} // namespace detail

class SRAudioFormat;

class Sonarith;

class SONARITH_EXPORT SonarithEntry {
public:
    SonarithEntry(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitScope scope,
                  detail::AudioUnitElement element);
    virtual ~SonarithEntry();

    Sonarith* audioUnit() const { return _audioUnit.get(); }
    detail::AudioUnitScope scope() const { return _scope; }
    detail::AudioUnitElement element() const { return _element; }

protected:
    /// The unit, held for the call that uses it (see Sonarith::lease()).
    detail::UnitLease unitHandle() const;

    std::shared_ptr<Sonarith> _audioUnit;
    detail::AudioUnitScope _scope;
    detail::AudioUnitElement _element;
};

class SONARITH_EXPORT SonarithParameter : public SonarithEntry {
public:
    static std::shared_ptr<SonarithParameter>
    parameterWithAudioUnit(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitParameterID id);
    static std::shared_ptr<SonarithParameter>
    parameterWithAudioUnit(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitParameterID id,
                           detail::AudioUnitScope scope, detail::AudioUnitElement element);

    /// Reads the parameter's description (in the global scope, whatever the parameter's own);
    /// raises when the unit has no such parameter.
    SonarithParameter(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitParameterID id);
    SonarithParameter(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitParameterID id,
                      detail::AudioUnitScope scope, detail::AudioUnitElement element);

    detail::AudioUnitParameterID parameterID() const { return _parameterID; }
    /// From the fixed 52-byte text of the description.
    std::string name() const;
    detail::UInt32 parameterUnit() const { return _info.unit; }
    detail::Float32 minValue() const { return _info.minValue; }
    detail::Float32 maxValue() const { return _info.maxValue; }
    detail::Float32 defaultValue() const { return _info.defaultValue; }
    detail::UInt32 flags() const { return _info.flags; }

    detail::Float32 value() const;
    void setValue(detail::Float32 value);
    void setValue(detail::Float32 value, detail::UInt32 bufferOffset);
    /// "name (value)"
    std::string description() const;

private:
    detail::AudioUnitParameterID _parameterID;
    detail::AudioUnitParameterInfo _info{};
};

class SONARITH_EXPORT SonarithProperty : public SonarithEntry {
public:
    /// What a listener is told: the property object, and the scope and element of the change
    /// (which need not be the object's own).
    using Selector = std::function<void(SonarithProperty* property, detail::UInt32 scope, detail::UInt32 element)>;

    static std::shared_ptr<SonarithProperty>
    propertyWithAudioUnit(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitPropertyID id);
    static std::shared_ptr<SonarithProperty>
    propertyWithAudioUnit(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitPropertyID id,
                          detail::AudioUnitScope scope, detail::AudioUnitElement element);

    SonarithProperty(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitPropertyID id);
    SonarithProperty(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitPropertyID id,
                     detail::AudioUnitScope scope, detail::AudioUnitElement element);
    ~SonarithProperty() override;
    SonarithProperty(const SonarithProperty&) = delete;
    SonarithProperty& operator=(const SonarithProperty&) = delete;

    detail::AudioUnitPropertyID propertyID() const { return _propertyID; }
    detail::UInt32 size() const;
    bool writable() const;

    /// *size: in, the space's size; out, the size delivered.
    void getValue(void* value, detail::UInt32* size) const;
    void setValue(const void* value, detail::UInt32 size);
    /// With the size the unit reports; the caller's space must hold that many bytes.
    void getValue(void* value) const;
    void setValue(const void* value);

    detail::UInt32 uInt32Value() const;
    void setUInt32Value(detail::UInt32 value);
    detail::SInt32 sInt32Value() const;
    void setSInt32Value(detail::SInt32 value);
    uint64_t uInt64Value() const;
    void setUInt64Value(uint64_t value);
    int64_t sInt64Value() const;
    void setSInt64Value(int64_t value);
    bool boolValue() const;
    void setBoolValue(bool value);
    detail::Float32 float32Value() const;
    void setFloat32Value(detail::Float32 value);
    detail::Float64 float64Value() const;
    void setFloat64Value(detail::Float64 value);
    std::string stringValue() const;
    void setStringValue(const std::string& value);
    detail::AudioStreamBasicDescription coreFormatValue() const;
    void setCoreFormatValue(const detail::AudioStreamBasicDescription& value);
    /// The stream description as a format object: a new one on each read.
    std::shared_ptr<SRAudioFormat> formatValue() const;
    void setFormatValue(const SRAudioFormat& value);

    /// Registers a listener (kept alive by the property) unless it is already registered; a
    /// second registration with another selector is ignored.
    void addPropertyListener(std::shared_ptr<void> listener, Selector selector);
    /// Unregisters it, if it is registered.
    void removePropertyListener(const std::shared_ptr<void>& listener);
    std::size_t listenerCount() const { return _listeners.size(); }

    /// Tells every listener, in order, of a change at a scope and element.
    void _sendPropertyChangeWithScope(detail::UInt32 scope, detail::UInt32 element);

private:
    detail::AudioUnitPropertyID _propertyID;
    std::vector<std::shared_ptr<void>> _listeners;
    std::vector<Selector> _selectors;
};

/// The change callback every property object registers with its unit for its property ID.
SONARITH_EXPORT void PropertyListenerProc(void* inRefCon, detail::AudioUnit inUnit, detail::AudioUnitPropertyID inID,
                                     detail::AudioUnitScope inScope, detail::AudioUnitElement inElement);

} // namespace sonarith
