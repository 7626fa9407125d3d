#pragma once

/// @file
/// One property or one parameter of one audio unit at one scope and element: SonarithProperty,
/// SonarithParameter and their base SonarithEntry.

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

/// What a property and a parameter have in common: the unit, a scope and an element.
///
/// Ownership: an entry keeps its unit object alive until the entry is destroyed. An entry of a
/// unit that a graph owns outlives the unit safely: once the graph has closed it, the entry's
/// calls raise with badComponentInstance.
class SONARITH_EXPORT SonarithEntry {
public:
    /// An entry of `audioUnit` at a scope (kAudioUnitScope_...) and element (bus).
    SonarithEntry(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitScope scope,
                  detail::AudioUnitElement element);
    virtual ~SonarithEntry();

    /// The unit; the entry holds it.
    Sonarith* audioUnit() const { return _audioUnit.get(); }
    /// The scope the entry addresses.
    detail::AudioUnitScope scope() const { return _scope; }
    /// The element (bus) within the scope.
    detail::AudioUnitElement element() const { return _element; }

protected:
    /// The unit, held for the call that uses it (see Sonarith::lease()).
    detail::UnitLease unitHandle() const;

    std::shared_ptr<Sonarith> _audioUnit;  ///< The unit, kept alive by the entry.
    detail::AudioUnitScope _scope;         ///< The scope.
    detail::AudioUnitElement _element;     ///< The element.
};

/// One parameter of a unit: its description, read once at creation, and its value, asked of the
/// unit at every call (never cached). Every failure of the unit raises
/// "AudioUnitPropertyException" with the reason of its status.
///
/// Threading: value() and setValue() may be called from any thread, also while the unit renders
/// and while a graph closes it (see Sonarith); values outside the parameter's range are clamped
/// to it by the unit, NaN is refused.
class SONARITH_EXPORT SonarithParameter : public SonarithEntry {
public:
    /// A new parameter object for the parameter `id` in the global scope, element 0.
    static std::shared_ptr<SonarithParameter>
    parameterWithAudioUnit(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitParameterID id);
    /// A new parameter object for the parameter `id` at a scope and element.
    static std::shared_ptr<SonarithParameter>
    parameterWithAudioUnit(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitParameterID id,
                           detail::AudioUnitScope scope, detail::AudioUnitElement element);

    /// Reads the parameter's description (in the global scope, whatever the parameter's own);
    /// raises when the unit has no such parameter.
    SonarithParameter(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitParameterID id);
    /// The same at a scope and element.
    SonarithParameter(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitParameterID id,
                      detail::AudioUnitScope scope, detail::AudioUnitElement element);

    /// The parameter's ID.
    detail::AudioUnitParameterID parameterID() const { return _parameterID; }
    /// From the fixed 52-byte text of the description.
    std::string name() const;
    /// The unit of measure, a kAudioUnitParameterUnit_ code.
    detail::UInt32 parameterUnit() const { return _info.unit; }
    /// The smallest value the unit takes.
    detail::Float32 minValue() const { return _info.minValue; }
    /// The largest value the unit takes.
    detail::Float32 maxValue() const { return _info.maxValue; }
    /// The value of a new unit.
    detail::Float32 defaultValue() const { return _info.defaultValue; }
    /// kAudioUnitParameterFlag_ bits.
    detail::UInt32 flags() const { return _info.flags; }

    /// The current value, asked of the unit.
    detail::Float32 value() const;
    /// Sets the value from the start of the next buffer.
    void setValue(detail::Float32 value);
    /// Sets the value, `bufferOffset` frames into the next buffer (the built-in units apply it
    /// for the whole buffer).
    void setValue(detail::Float32 value, detail::UInt32 bufferOffset);
    /// "name (value)"
    std::string description() const;

private:
    detail::AudioUnitParameterID _parameterID;
    detail::AudioUnitParameterInfo _info{};
};

/// One property of a unit at one scope and element: its value read and written untyped (by
/// address and size) or typed, its size and writability, and listeners told of its changes.
/// Every failure of the unit raises "AudioUnitPropertyException" with the reason of its status.
///
/// Sizes of the typed values: 4 bytes for the 32-bit ones and 8 for the 64-bit ones; a boolean
/// reads 4 bytes (true when the least significant byte is non-zero) and writes 1; a string is the
/// address of a std::string (8 bytes) that the unit reads when set and fills when asked.
///
/// Listeners are told of changes of the property ID in any scope and element of the unit, not
/// only the object's own. The object is registered with its unit's change notifications from
/// creation to destruction.
///
/// Ownership: the property keeps its listeners alive until they are removed or it is destroyed.
///
/// Threading: no locks. Values are read and written on the unit's controlling thread. Listeners
/// are told on the thread that changed the property (which may be the audio thread); the
/// listener list must not change while a change is being told on another thread.
class SONARITH_EXPORT SonarithProperty : public SonarithEntry {
public:
    /// What a listener is told: the property object, and the scope and element of the change
    /// (which need not be the object's own).
    using Selector = std::function<void(SonarithProperty* property, detail::UInt32 scope, detail::UInt32 element)>;

    /// A new property object for the property `id` in the global scope, element 0.
    static std::shared_ptr<SonarithProperty>
    propertyWithAudioUnit(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitPropertyID id);
    /// A new property object for the property `id` at a scope and element.
    static std::shared_ptr<SonarithProperty>
    propertyWithAudioUnit(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitPropertyID id,
                          detail::AudioUnitScope scope, detail::AudioUnitElement element);

    /// The property `id` in the global scope, element 0.
    SonarithProperty(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitPropertyID id);
    /// The property `id` at a scope and element.
    SonarithProperty(std::shared_ptr<Sonarith> audioUnit, detail::AudioUnitPropertyID id,
                     detail::AudioUnitScope scope, detail::AudioUnitElement element);
    /// Ends this object's registration with the unit (waiting for a change being told on another
    /// thread) and lets go of the listeners.
    ~SonarithProperty() override;
    SonarithProperty(const SonarithProperty&) = delete;
    SonarithProperty& operator=(const SonarithProperty&) = delete;

    /// The property's ID.
    detail::AudioUnitPropertyID propertyID() const { return _propertyID; }
    /// The value's size in bytes, as the unit reports it.
    detail::UInt32 size() const;
    /// Whether the unit lets the property be written.
    bool writable() const;

    /// *size: in, the space's size; out, the size delivered.
    void getValue(void* value, detail::UInt32* size) const;
    /// Writes `size` bytes at `value`.
    void setValue(const void* value, detail::UInt32 size);
    /// With the size the unit reports; the caller's space must hold that many bytes.
    void getValue(void* value) const;
    /// Writes as many bytes as the unit reports.
    void setValue(const void* value);

    /// @name Typed values
    ///@{

    /// Reads or writes as many bytes as its type has (see the class's description).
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
    /// A stream description (40 bytes).
    detail::AudioStreamBasicDescription coreFormatValue() const;
    /// Writes a stream description (40 bytes).
    void setCoreFormatValue(const detail::AudioStreamBasicDescription& value);
    /// The stream description as a format object: a new one on each read.
    std::shared_ptr<SRAudioFormat> formatValue() const;
    /// Writes the format's stream description.
    void setFormatValue(const SRAudioFormat& value);
    ///@}

    /// Registers a listener (kept alive by the property) unless it is already registered; a
    /// second registration with another selector is ignored.
    void addPropertyListener(std::shared_ptr<void> listener, Selector selector);
    /// Unregisters it, if it is registered.
    void removePropertyListener(const std::shared_ptr<void>& listener);
    /// How many listeners are registered.
    std::size_t listenerCount() const { return _listeners.size(); }

    /// Tells every listener, in order, of a change at a scope and element.
    void _sendPropertyChangeWithScope(detail::UInt32 scope, detail::UInt32 element);

private:
    detail::AudioUnitPropertyID _propertyID;
    std::vector<std::shared_ptr<void>> _listeners;
    std::vector<Selector> _selectors;
};

/// The change callback every property object registers with its unit for its property ID; its
/// reference is the property object, which it tells of the change.
SONARITH_EXPORT void PropertyListenerProc(void* inRefCon, detail::AudioUnit inUnit, detail::AudioUnitPropertyID inID,
                                     detail::AudioUnitScope inScope, detail::AudioUnitElement inElement);

} // namespace sonarith
