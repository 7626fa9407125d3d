#pragma once

/// @file
/// Sonarith, one audio unit; SROutputUnit, the output units; SonarithInputRenderer, what feeds
/// a unit's input.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/SonarithComponent.h"
#include "sonarith/units/SonarithStatus.h"
#include "sonarith/units/Export.h"

namespace sonarith {

namespace detail {
class UnitLease;
class UnitLifetime;
} // namespace detail

class SonarithComponent;
class SonarithProperty;
class SonarithParameter;

/// Feeds an audio unit's input bus (Sonarith::setInputRenderer()). The unit keeps its renderer
/// alive while it is registered.
class SONARITH_EXPORT SonarithInputRenderer {
public:
    virtual ~SonarithInputRenderer() = default;
    /// Called on the audio thread: it must fill the buffers with the frames asked for, in the
    /// bus's stream format, set each buffer's byte size, and return 0, or a status that goes back
    /// to the unit unchanged. It must not allocate, lock or wait; an exception that escapes it
    /// ends in the library (silence, and kAudioUnitErr_CannotDoInCurrentContext).
    virtual detail::OSStatus renderOnInputBus(detail::UInt32 bus, const detail::AudioTimeStamp* timeStamp, detail::UInt32 frames,
                                      detail::AudioBufferList* output, detail::AudioUnitRenderActionFlags* flags,
                                      void* userInfo) = 0;
};

/// One audio unit, opened from a component or wrapping a unit a graph owns. Any object that
/// implements SonarithInputRenderer can feed a unit's input: the unit calls it through
/// _SonarithRenderProc for every buffer. Failures raise SonarithException (SonarithStatus.h).
///
/// Ownership: units live in shared pointers (every factory returns one). A unit opened from a
/// component closes it when the object is destroyed. The platform unit keeps the renderer
/// registered for each input bus, and its user information, for as long as it lives or until
/// another is registered for that bus; the wrapper that registered them may go. A unit that is
/// its own renderer (or user information) is not kept by itself. A wrapper of a unit that a graph
/// owns keeps no unit alive: once the graph has closed it or removed the node, the wrapper's calls
/// fail with badComponentInstance (raised where the call raises).
///
/// Threading: everything but rendering runs on the controlling thread (the main thread in the
/// application), except parameter values, which any thread may read and set, also while a graph
/// closes or is destroyed: each call holds the unit for its duration (closing the unit waits for
/// it, without a lock on the audio thread), and a call after the close fails as above. The
/// renderer is called on the audio thread; it may be replaced while the unit renders (the old one
/// is let go once the audio thread has left it). An exception that escapes a renderer ends at the
/// render procedure: the buffers are silenced and the unit hears
/// kAudioUnitErr_CannotDoInCurrentContext.
class SONARITH_EXPORT Sonarith : public std::enable_shared_from_this<Sonarith> {
public:
    /// A unit opened from the component, or null when it cannot be opened.
    static std::shared_ptr<Sonarith>
    audioUnitWithAudioUnitComponent(const std::shared_ptr<SonarithComponent>& component);
    /// A unit opened from the first component that matches, or null.
    static std::shared_ptr<Sonarith>
    audioUnitWithComponentDescription(const detail::ComponentDescription& description);
    /// A wrapper around a unit that someone else (a graph) owns; it never closes the unit.
    static std::shared_ptr<Sonarith> audioUnitWithCoreAudioUnit(detail::AudioUnit unit,
                                                                const detail::ComponentDescription& description);

    /// Closes a unit opened from a component; a wrapper takes back the renderers that are itself.
    virtual ~Sonarith();
    Sonarith(const Sonarith&) = delete;
    Sonarith& operator=(const Sonarith&) = delete;

    /// The platform unit; null once a graph has destroyed the unit this object wraps. The
    /// pointer is for the controlling thread; from other threads use this object's calls, which
    /// hold the unit for their duration (see lease()).
    detail::AudioUnit coreAudioUnit() const;
    /// Holds the unit for one call from any thread: while the lease lives the unit is not
    /// closed (closing waits for it); a null lease once it has been closed. Takes no lock.
    detail::UnitLease lease() const;
    /// What the unit is (the component's description, or the one a wrapper was given).
    detail::ComponentDescription componentDescription() const { return _componentDescription; }
    /// The component the unit was opened from; null for a wrapper.
    const std::shared_ptr<SonarithComponent>& component() const { return _component; }

    /// Initializes the unit (formats are set before). Reports nothing: the platform's status is
    /// not looked at.
    void initialize();
    /// Uninitializes the unit; reports nothing.
    void uninitialize();
    /// Forgets what earlier audio left in the unit at a scope and element; reports nothing.
    void resetWithScope(detail::AudioUnitScope scope, detail::AudioUnitElement element);

    /// A new object for a property of the unit in the global scope, element 0.
    std::shared_ptr<SonarithProperty> propertyForID(detail::AudioUnitPropertyID id);
    /// A new object for a property of the unit at a scope and element.
    std::shared_ptr<SonarithProperty> propertyForID(detail::AudioUnitPropertyID id, detail::AudioUnitScope scope,
                                                    detail::AudioUnitElement element);
    /// A new object for a parameter of the unit in the global scope, element 0; raises when the
    /// unit has no such parameter.
    std::shared_ptr<SonarithParameter> parameterForID(detail::AudioUnitParameterID id);
    /// A new object for a parameter of the unit at a scope and element.
    std::shared_ptr<SonarithParameter> parameterForID(detail::AudioUnitParameterID id, detail::AudioUnitScope scope,
                                                      detail::AudioUnitElement element);
    /// The parameters of the global scope, element 0, in the unit's order.
    std::vector<std::shared_ptr<SonarithParameter>> parameters();
    /// The parameters of a scope and element, in the unit's order (empty when it has none).
    std::vector<std::shared_ptr<SonarithParameter>> parametersInScope(detail::AudioUnitScope scope,
                                                                      detail::AudioUnitElement element);

    ///@{

    /// Registers the renderer (and the user information handed back to it) for input bus 0 or
    /// the given bus, replacing any earlier one. Raises when the unit refuses the callback.
    void setInputRenderer(std::shared_ptr<SonarithInputRenderer> renderer,
                          std::shared_ptr<void> userInfo);
    void setInputRenderer(std::shared_ptr<SonarithInputRenderer> renderer,
                          std::shared_ptr<void> userInfo, detail::UInt32 bus);
    ///@}

    /// Pulls rendered audio from an output bus (AudioUnitRender). A failed render leaves the
    /// buffers silent and raises "AudioUnitPropertyException" with the unit's status.
    void renderOnOutputBus(detail::UInt32 bus, const detail::AudioTimeStamp* timeStamp, detail::UInt32 frames,
                           detail::AudioBufferList* output, detail::AudioUnitRenderActionFlags* flags);

    /// The renderer registered for an input bus (null when none).
    SonarithInputRenderer* renderer(detail::UInt32 bus = 0) const;
    /// The user information registered with it (null when none).
    void* rendererUserInfo(detail::UInt32 bus = 0) const;

protected:
    /// An object with no unit yet (see openComponent()).
    Sonarith() = default;

    /// Opens a unit of class T (a Sonarith or a class derived from it) from a component; null
    /// when it cannot be opened.
    template <class T>
    static std::shared_ptr<T> openFrom(const std::shared_ptr<SonarithComponent>& component);
    /// Opens a unit of class T from the first component that matches; null when none does.
    template <class T>
    static std::shared_ptr<T> openFirstMatching(const detail::ComponentDescription& description);
    /// Opens a new unit of the component for this object; false when it cannot be opened.
    bool openComponent(const std::shared_ptr<SonarithComponent>& component);

private:
    /// Null for a wrapper; for an opened unit, the instance it closes when destroyed.
    detail::AudioUnit _ownedUnit = nullptr;
    /// The unit, while it lives.
    std::shared_ptr<detail::UnitLifetime> _handle;
    std::shared_ptr<SonarithComponent> _component;
    detail::ComponentDescription _componentDescription{};
};

/// A sound device: one the device units (HAL, default, system) can play through
/// (SROutputUnit::outputDevices), or one an input unit can record from (SRInputUnit::inputDevices).
/// On PulseAudio the devices are the server's sinks (or sources) one by one, also two of one
/// description, and the default is the one the server names.
struct SROutputDevice {
    detail::UInt32 deviceID = 0; ///< for kAudioOutputUnitProperty_CurrentDevice; never 0
    std::string name;            ///< the name the system gives the device
    detail::UInt32 channels = 0; ///< output (or input) channels
    bool isDefault = false;      ///< what a unit plays through unless told otherwise
};

/// The output units: the device units (HAL, default, system), which play through an output
/// device, and the generic output unit, which renders without one (pulled by its caller). They
/// add start, stop, the running state and the volume to Sonarith.
///
/// Threading and ownership are those of Sonarith. A device unit calls its renderers on the
/// device's own thread between start() and stop().
class SONARITH_EXPORT SROutputUnit : public Sonarith {
public:
    /// The output devices there are now, empty when there is none; exactly one is the default.
    /// A device unit opens its device on start and closes it on stop or uninitialize. Before start
    /// choose the device with the property kAudioOutputUnitProperty_CurrentDevice (2000, a UInt32
    /// device ID; 0 for the default device; an ID of no device raises with
    /// kAudioHardwareBadDeviceError) and the frames of a device buffer with
    /// kAudioDevicePropertyBufferFrameSize ('fsiz', UInt32, 16 to 8192), both in the global scope.
    /// While the device is open they read back what it took. A chosen device that has gone by
    /// start makes start raise. The buffer size sets the latency: on PulseAudio the server holds
    /// about three buffers ahead of the device (256 frames: about 15 ms); the read-only property
    /// kAudioDevicePropertyLatency ('ltnc') tells the frames from the renderer to the device while
    /// the unit plays.
    static std::vector<SROutputDevice> outputDevices();

    /// The HAL output unit ('auou' 'ahal'), or null when it cannot be opened.
    static std::shared_ptr<SROutputUnit> HALOutputUnit();
    /// The default output unit ('auou' 'def '), or null.
    static std::shared_ptr<SROutputUnit> defaultOutputUnit();
    /// The system output unit ('auou' 'sys '), or null.
    static std::shared_ptr<SROutputUnit> systemOutputUnit();
    /// Renders only when pulled (renderOnOutputBus), without a device.
    static std::shared_ptr<SROutputUnit> genericOutputUnit();
    /// The old, misspelt name of genericOutputUnit(); goes in the next release.
    [[deprecated("use genericOutputUnit()")]] static std::shared_ptr<SROutputUnit> genericOutpuUnit();

    /// An output unit opened from the component, or null when it cannot be opened.
    static std::shared_ptr<SROutputUnit>
    audioUnitWithAudioUnitComponent(const std::shared_ptr<SonarithComponent>& component);
    /// An output unit opened from the first component that matches, or null.
    static std::shared_ptr<SROutputUnit>
    audioUnitWithComponentDescription(const detail::ComponentDescription& description);

    /// Starts the unit: a device unit opens its device and plays. Raises
    /// "AudioUnitPropertyException" when the device fails.
    void start();
    /// Stops the unit (a device unit closes its device); raises like start().
    void stop();
    /// Whether the unit runs, asked of it each time.
    bool running();
    /// Sets the volume, a linear gain from 0 to 1.
    void setVolume(detail::Float32 volume);
    /// The volume.
    detail::Float32 volume();

protected:
    /// An object with no unit yet.
    SROutputUnit() = default;
    friend class Sonarith;
};

/// The device input unit: records from an input device (the default, or one of inputDevices()),
/// and whoever renders its output bus 0 gets what it recorded, in its output stream format.
///
/// Use it alone, to write a file: set the output format (kAudioUnitProperty_StreamFormat, output
/// scope, bus 0: 32-bit float, interleaved or a buffer per channel, any rate and channel count;
/// 44100 Hz stereo with a buffer per channel unless set), initialize, start, and then, on the
/// controlling thread, render framesAvailable() frames at a time with renderOnOutputBus and write
/// them. Or add it to a graph as a node ({kAudioUnitType_Generator, kAudioUnitSubType_DeviceInput,
/// kAudioUnitManufacturer_Apple, 0, 0}) and connect it like any unit: the graph starts it before
/// its output unit and stops it after.
///
/// Properties of the global scope: the device (kAudioOutputUnitProperty_CurrentDevice, an ID of
/// inputDevices(), 0 for the default input) and the buffer size (kAudioDevicePropertyBufferFrameSize,
/// 16 to 8192 frames, 512 unless set), set while stopped; is-running, device-alive ('livn'),
/// latency ('ltnc'), kAudioInputUnitProperty_FramesAvailable and kAudioInputUnitProperty_FramesDropped
/// (the unit keeps two seconds of what it recorded; what nobody renders in time is dropped).
///
/// Threading: start, stop and the properties belong to the controlling thread; the device records
/// on a thread of its own, which allocates nothing and takes no lock. One thread at a time renders
/// (a graph's audio thread, or the controlling thread); start and stop it while nothing renders
/// it (in a graph, the graph does). A render gets the oldest frames recorded, and silence where
/// fewer were recorded than asked for. A device lost while the unit records (the sound server
/// went away) stops the unit and is told as on the output units: 'livn' reads 0, and its listeners
/// and those of is-running hear it on a thread of the unit's own; nothing is thrown on a thread
/// the caller does not own. The next start opens the device afresh.
///
/// Ownership: as every unit, in a shared pointer; the unit owns its device stream and its buffer.
class SONARITH_EXPORT SRInputUnit : public Sonarith {
public:
    /// The input devices there are now (on PulseAudio the sources, monitors of sinks included),
    /// empty when there is none; exactly one is the default. Controlling thread.
    static std::vector<SROutputDevice> inputDevices();
    /// A new device input unit, or null when it cannot be made.
    static std::shared_ptr<SRInputUnit> inputUnit();

    /// Opens the device and starts recording; raises "AudioUnitPropertyException" when the device
    /// is not there or does not open.
    void start();
    /// Stops recording and closes the device; what was recorded and not rendered stays.
    void stop();
    /// Whether the unit records (false once its device is lost).
    bool running();
    /// Recorded frames not rendered yet.
    detail::UInt32 framesAvailable();

protected:
    /// Made by Sonarith's factories only (inputUnit()), which open its component.
    SRInputUnit() = default;
    friend class Sonarith;
};

/// Opens a unit of class T (a Sonarith or a class derived from it) from a component.
template <class T>
std::shared_ptr<T> Sonarith::openFrom(const std::shared_ptr<SonarithComponent>& component) {
    if (!component) return nullptr;
    std::shared_ptr<T> unit(new T);
    if (!unit->openComponent(component)) return nullptr;
    return unit;
}

template <class T>
std::shared_ptr<T> Sonarith::openFirstMatching(const detail::ComponentDescription& description) {
    return openFrom<T>(SonarithComponent::audioUnitComponent(description));
}

} // namespace sonarith
