#pragma once

// One open audio unit: the base of every built-in unit (output units here, mixers and effects
// elsewhere). It answers properties, parameters and listener registration by ID, scope and
// element, keeps a stream format per input and output bus, and pulls its inputs through render
// callbacks or connections to other units.
//
// The plain service functions at the end (AudioUnitGetProperty, AudioUnitRender, ...) are the
// interface Sonarith's classes call; units are reached only through them.
//
// Threading: properties, parameters' descriptions, listeners, initialize and uninitialize belong
// to one controlling thread at a time. Parameter values may be read and written from any thread
// (they are atomics). Render callbacks and connections are set while the unit does not render;
// render() runs on the audio thread and must allocate nothing and take no lock. Property change
// notifications are delivered on the thread that made the change, without a lock (so also on
// the audio thread); ending a registration waits until no other thread is telling it.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sonarith/units/AudioTypes.h"

namespace sonarith::detail {

class UnitLifetime;

// One call's hold on a unit: while a lease lives, the unit is not closed (closing waits for it).
// Takes no lock: the audio thread may hold one too. Null when the unit was closed already.
class UnitLease {
public:
    UnitLease() = default;
    UnitLease(UnitLease&& other) noexcept
        : _lifetime(std::exchange(other._lifetime, nullptr)), _unit(std::exchange(other._unit, nullptr)) {}
    UnitLease& operator=(UnitLease&& other) noexcept;
    UnitLease(const UnitLease&) = delete;
    UnitLease& operator=(const UnitLease&) = delete;
    ~UnitLease() { release(); }

    AudioUnitInstance* get() const { return _unit; }
    operator AudioUnitInstance*() const { return _unit; }
    AudioUnitInstance* operator->() const { return _unit; }
    explicit operator bool() const { return _unit != nullptr; }

private:
    friend class UnitLifetime;
    UnitLease(const UnitLifetime* lifetime, AudioUnitInstance* unit) : _lifetime(lifetime), _unit(unit) {}
    void release();

    const UnitLifetime* _lifetime = nullptr;
    AudioUnitInstance* _unit = nullptr;
};

// Whether a unit lives, shared by everyone who may reach it from another thread (the wrappers of
// a unit that a graph owns, parameters set from any thread). Closing the unit ends it first:
// end() waits until every lease taken before has been let go, and later leases are null.
class UnitLifetime {
public:
    explicit UnitLifetime(AudioUnitInstance* unit) : _unit(unit) {}
    UnitLifetime(const UnitLifetime&) = delete;
    UnitLifetime& operator=(const UnitLifetime&) = delete;

    // The unit for the duration of one call, or a null lease once it has ended.
    UnitLease lease() const;
    // The unit as it is now, without holding it (for the thread that would close it).
    AudioUnitInstance* current() const { return _unit.load(); }
    // Ends the unit's life: waits for the leases of other threads. Leases the calling thread
    // holds itself (a listener that closes the graph it is told by) are not waited for.
    void end();

private:
    friend class UnitLease;
    std::atomic<AudioUnitInstance*> _unit;
    mutable std::atomic<int> _leases{0};
};

// Feeds input buses ahead of their render callbacks and connections. A processing graph wires its
// connections through one of these so that it can rewire them while the unit renders, without a
// lock: the router is set before the unit renders and changes its own routes atomically.
class AudioUnitInputRouter {
public:
    virtual ~AudioUnitInputRouter() = default;
    // Whether the router feeds the bus now.
    virtual bool routesInput(UInt32 bus) const = 0;
    // Renders the bus's input into ioData and returns true, or returns false when it does not
    // feed the bus (the bus's callback or connection is used then).
    virtual bool pullRoutedInput(UInt32 bus, AudioUnitRenderActionFlags* ioActionFlags,
                                 const AudioTimeStamp* inTimeStamp, UInt32 frames,
                                 AudioBufferList* ioData, OSStatus* outStatus) = 0;
};

class AudioUnitInstance {
public:
    AudioUnitInstance(const ComponentDescription& description, UInt32 inputBuses,
                      UInt32 outputBuses);
    virtual ~AudioUnitInstance();
    AudioUnitInstance(const AudioUnitInstance&) = delete;
    AudioUnitInstance& operator=(const AudioUnitInstance&) = delete;

    const ComponentDescription& description() const { return _description; }
    bool isInitialized() const { return _initialized; }

    virtual OSStatus initialize();
    virtual OSStatus uninitialize();
    virtual OSStatus reset(AudioUnitScope scope, AudioUnitElement element);

    virtual OSStatus getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, UInt32* outSize,
                                     Boolean* outWritable);
    virtual OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, void* outData, UInt32* ioSize);
    virtual OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, const void* data, UInt32 size);

    OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue* outValue);
    // Values outside the parameter's range are clamped to it.
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 bufferOffsetInFrames);

    OSStatus addPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                 void* refCon);
    // Ends every registration of proc for the property.
    OSStatus removePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc);
    // Ends the registrations of proc with this refCon only.
    OSStatus removePropertyListenerWithUserData(AudioUnitPropertyID id,
                                                AudioUnitPropertyListenerProc proc, void* refCon);

    // Renders frames of an output bus into ioData (the caller's buffers, in the bus's format).
    virtual OSStatus render(AudioUnitRenderActionFlags* ioActionFlags,
                            const AudioTimeStamp* inTimeStamp, UInt32 outputBus, UInt32 frames,
                            AudioBufferList* ioData);

    // Output units only; other units answer badComponentSelector.
    virtual OSStatus start();
    virtual OSStatus stop();

    UInt32 inputBusCount() const { return UInt32(_inputs.size()); }
    UInt32 outputBusCount() const { return UInt32(_outputFormats.size()); }
    const AudioStreamBasicDescription& inputFormat(UInt32 bus) const { return _inputs[bus].format; }
    const AudioStreamBasicDescription& outputFormat(UInt32 bus) const { return _outputFormats[bus]; }
    UInt32 maximumFramesPerSlice() const { return _maxFrames; }

    // Answers the unit while it lives and null once it is closed: what wrappers hold, so that
    // they never reach a closed unit, whichever thread calls them. CloseComponent ends it.
    using Handle = std::shared_ptr<UnitLifetime>;
    Handle handle() const { return _handle; }

    // Objects kept for an input bus as long as the unit lives (the records of its renderers).
    // Controlling thread only.
    std::shared_ptr<void> inputAttachment(UInt32 bus) const {
        return bus < _attachments.size() ? _attachments[bus] : nullptr;
    }
    void setInputAttachment(UInt32 bus, std::shared_ptr<void> attachment) {
        if (bus >= _attachments.size()) _attachments.resize(bus + 1);
        _attachments[bus] = std::move(attachment);
    }

    // Set while the unit does not render (a graph sets it when it makes the unit); null ends it.
    void setInputRouter(AudioUnitInputRouter* router) { _router.store(router); }

    // The canonical format of a bus before anyone sets one: 32-bit float, one buffer per channel.
    static AudioStreamBasicDescription canonicalFormat(Float64 rate, UInt32 channels);
    // Whether a format is packed linear PCM in the host's byte order, of 16 or 32-bit signed
    // integers or 32 or 64-bit floats, interleaved or not, one frame per packet.
    static bool isPlayablePCM(const AudioStreamBasicDescription& format);

protected:
    // Registers a parameter at one scope and element. Parameter IDs are unique within a unit; the
    // description is kept per ID and answered in the global scope with the ID as element.
    // Returns the value's storage, which stays valid as long as the unit.
    std::atomic<float>& addParameter(AudioUnitScope scope, AudioUnitElement element,
                                     AudioUnitParameterID id, const char* name,
                                     UInt32 unit, float minValue, float maxValue,
                                     float defaultValue);
    std::atomic<float>* parameterStorage(AudioUnitScope scope, AudioUnitElement element,
                                         AudioUnitParameterID id);

    // Pulls frames for an input bus from its render callback or its connection.
    OSStatus pullInput(UInt32 bus, AudioUnitRenderActionFlags* ioActionFlags,
                       const AudioTimeStamp* inTimeStamp, UInt32 frames, AudioBufferList* ioData);
    bool inputHasSource(UInt32 bus) const;

    // Whether the unit accepts a format at a scope and bus; and what follows once it is set.
    virtual OSStatus validateFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const AudioStreamBasicDescription& format);
    virtual void formatChanged(AudioUnitScope scope, AudioUnitElement element);
    // The unit's processing for render(); the default copies input bus 0 to the output.
    virtual OSStatus renderOutput(AudioUnitRenderActionFlags* ioActionFlags,
                                  const AudioTimeStamp* inTimeStamp, UInt32 outputBus,
                                  UInt32 frames, AudioBufferList* ioData);

    // Stores a format without validation or notification (for the unit's own use).
    void storeFormat(AudioUnitScope scope, AudioUnitElement element,
                     const AudioStreamBasicDescription& format);

    // Tells the registered listeners of the property of a change at a scope and element.
    void notifyPropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope,
                               AudioUnitElement element);

    OSStatus checkScopeElement(AudioUnitScope scope, AudioUnitElement element) const;

    // Changes the number of input buses (new buses take bus 0's format); for units whose bus
    // count is configurable, while they are not initialized.
    void setInputBusCount(UInt32 count);

private:
    struct Input {
        AudioStreamBasicDescription format;
        AURenderCallbackStruct callback{nullptr, nullptr};
        AudioUnitConnection connection{nullptr, 0, 0};
    };
    struct Parameter {
        AudioUnitScope scope;
        AudioUnitElement element;
        AudioUnitParameterID id;
        std::atomic<float> value;
    };
    struct ParameterDescription {
        AudioUnitParameterID id;
        AudioUnitParameterInfo info;
        std::string nameText; // what cfNameString points to
    };
    struct Listener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* refCon;
        // Cleared when the registration ends, also while a notification walks a list.
        std::atomic<bool> active{true};
    };
    // The registrations as a notification sees them: replaced whole, never changed in place.
    struct ListenerList {
        std::vector<std::shared_ptr<Listener>> entries;
    };
    // Publishes a new list (under _listenerMutex) and frees the lists no notification can reach.
    void publishListeners(std::unique_ptr<ListenerList> next);

    OSStatus removePropertyListenerWithUserData(AudioUnitPropertyID id,
                                                AudioUnitPropertyListenerProc proc, void* refCon,
                                                bool matchRefCon);
    const ParameterDescription* findDescription(AudioUnitParameterID id) const;
    std::vector<AudioUnitParameterID> parameterList(AudioUnitScope scope,
                                                    AudioUnitElement element) const;

    ComponentDescription _description;
    bool _initialized = false;
    UInt32 _maxFrames = 4096;
    std::vector<Input> _inputs;
    std::vector<AudioStreamBasicDescription> _outputFormats;
    std::deque<Parameter> _parameters;
    std::deque<ParameterDescription> _descriptions;

    // Taken by registering and unregistering only: a notification (which may run on the audio
    // thread) takes no lock; it counts itself in _notifying while it walks the published list.
    std::mutex _listenerMutex;
    std::atomic<ListenerList*> _listeners{nullptr};
    std::vector<std::unique_ptr<ListenerList>> _retiredListeners;
    std::atomic<int> _notifying{0};
    std::atomic<int> _listenerCount{0};
    std::atomic<AudioUnitInputRouter*> _router{nullptr};
    std::shared_ptr<UnitLifetime> _handle = std::make_shared<UnitLifetime>(this);
    std::vector<std::shared_ptr<void>> _attachments;
};

// ---- The audio unit services ---------------------------------------------------------------

OSStatus AudioUnitInitialize(AudioUnit unit);
OSStatus AudioUnitUninitialize(AudioUnit unit);
OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element);
OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize,
                                  Boolean* outWritable);
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize);
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize);
OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue);
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               UInt32 bufferOffsetInFrames);
OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                      AudioUnitPropertyListenerProc proc, void* refCon);
OSStatus AudioUnitRemovePropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                         AudioUnitPropertyListenerProc proc);
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc,
                                                     void* refCon);
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 outputBus, UInt32 frames,
                         AudioBufferList* ioData);
OSStatus AudioOutputUnitStart(AudioUnit unit);
OSStatus AudioOutputUnitStop(AudioUnit unit);

} // namespace sonarith::detail
