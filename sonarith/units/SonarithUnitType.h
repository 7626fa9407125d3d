#pragma once

/// @file
/// Units of a program's own: a unit type made of a render callback and the parameters it
/// declares, registered as a component so that it is found by description, opened as a unit,
/// added to graphs and driven by parameters like the built-in units.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

namespace detail {
struct UnitTypeDefinition;
} // namespace detail

class SonarithComponent;

/// The exception name of a unit type that cannot be registered (its reason says why).
inline constexpr const char* kSonarithUnitTypeExceptionName = "SonarithUnitTypeException";

/// One parameter a unit type declares. It lives in the global scope, element 0, of every unit of
/// the type, reads back through SonarithParameter like a built-in unit's parameter, and starts at
/// its default. Values set outside [minValue, maxValue] are clamped to the range; NaN is refused.
struct SonarithUnitParameter {
    detail::AudioUnitParameterID id = 0; ///< unique within the type
    std::string name;                    ///< what SonarithParameter::name() tells (51 bytes at most are kept)
    detail::UInt32 unit = detail::kAudioUnitParameterUnit_Generic; ///< a kAudioUnitParameterUnit_ code
    detail::Float32 minValue = 0;                                  ///< the smallest value the parameter takes
    detail::Float32 maxValue = 1;                                  ///< the largest value the parameter takes
    detail::Float32 defaultValue = 0; ///< the value of a new unit; within the range
};

/// What one render call of a unit gets. The channels hold the unit's input when the callback is
/// called; the callback writes its output over them, in place.
struct SonarithUnitRenderContext {
    /// channelCount buffers of `frames` 32-bit float samples, one per channel.
    float* const* channels;
    detail::UInt32 channelCount; ///< channels of the unit's stream format
    detail::UInt32 frames;       ///< frames asked for, at most the unit's maximum frames per slice
    detail::Float64 sampleRate;  ///< the stream format's rate
    const detail::AudioTimeStamp* timeStamp; ///< the render request's time stamp
    /// The parameters' values for this buffer, in the order the type declared them (read once
    /// per call, so that a value set meanwhile from another thread does not change mid-buffer).
    const detail::Float32* parameters;
    /// What the type's prepare callback made for this unit, or null (no prepare callback).
    void* state;
};

/// Processes one buffer, on the audio thread: it must not allocate, lock or wait. Returns 0, or a
/// status that goes back to whoever pulled the unit. An exception that escapes it ends in the
/// library: the buffers are silenced and the status is kAudioUnitErr_CannotDoInCurrentContext.
using SonarithUnitRenderCallback = std::function<detail::OSStatus(const SonarithUnitRenderContext& context)>;

/// Makes a unit's render state (delay lines, filter memories) when the unit is initialized, on
/// the controlling thread, for its channel count, rate and largest buffer; it replaces the state
/// of an earlier initialization. An exception fails the initialization
/// (kAudioUnitErr_FailedInitialization) and leaves the unit uninitialized.
using SonarithUnitPrepareCallback = std::function<std::shared_ptr<void>(
    detail::UInt32 channels, detail::Float64 sampleRate, detail::UInt32 maxFrames)>;

/// A unit type of the program's own, registered as a component for as long as this object lives
/// or until unregister().
///
/// Its units are effects: one input bus and one output bus with the same stream format, 32-bit
/// float with one buffer per channel (setting the format on either side sets both; formats are
/// set before the unit is initialized). Each render pulls the input into the output buffers and
/// hands them to the render callback to be processed in place. Reset leaves a unit's state alone.
///
/// Ownership: units keep what they need alive. Every unit of the type holds the type's
/// definition (render and prepare callbacks, parameters) until it is closed, so the type may be
/// unregistered and this object destroyed while units of it still play; they go on rendering.
/// What the callbacks capture lives as long as the last of them.
///
/// Unregistering takes the type out of searches at once (SonarithComponent, new graph nodes)
/// and no new unit can be opened from it: a graph node added before and opened after fails to
/// open. The description may then be registered again, for a new type.
///
/// Threading: registering and unregistering may run on any thread, also while other threads
/// look components up or open units; the registry is guarded. The render callback is called on
/// the audio thread with the library's part of that path free of allocation and locks; the
/// prepare callback on the thread that initializes the unit. Parameter values may be set and read
/// from any thread, while the unit renders.
class SONARITH_EXPORT SonarithUnitType {
public:
    /// Registers a unit type under a description (type, subtype and manufacturer, none of them 0;
    /// flags are not kept), after the components already installed. `name` and `info` are what
    /// SonarithComponent::name() and infoString() tell. Raises "SonarithUnitTypeException" when
    /// the description is incomplete or already installed, when there is no render callback, or
    /// when the parameters are not well formed (an ID twice, an empty name, a default outside its
    /// range).
    static std::shared_ptr<SonarithUnitType> registerUnitType(const detail::ComponentDescription& description,
                                                              std::string name, std::string info,
                                                              std::vector<SonarithUnitParameter> parameters,
                                                              SonarithUnitRenderCallback render,
                                                              SonarithUnitPrepareCallback prepare = {});

    /// Unregisters the type (see unregister()).
    ~SonarithUnitType();
    SonarithUnitType(const SonarithUnitType&) = delete;
    SonarithUnitType& operator=(const SonarithUnitType&) = delete;

    /// The description the type is registered under (flags 0).
    detail::ComponentDescription componentDescription() const;
    /// The name that SonarithComponent::name() tells.
    const std::string& name() const;
    /// The declared parameters, in their order.
    const std::vector<SonarithUnitParameter>& parameters() const;
    /// The type's component, or null once unregistered.
    std::shared_ptr<SonarithComponent> component() const;
    /// Whether the type is still registered.
    bool registered() const;
    /// Takes the type out of the registry; units already open live on. Does nothing the second
    /// time.
    void unregister();

private:
    explicit SonarithUnitType(std::shared_ptr<detail::UnitTypeDefinition> definition);
    std::shared_ptr<detail::UnitTypeDefinition> _definition;
};

} // namespace sonarith
