/*
 * Implements the base unit's state and dispatch: properties are sized and checked by
 * getPropertyInfo(), which both getProperty() and setProperty() call before they touch a bus, and
 * a change is stored first and told to listeners afterwards. Rendering runs the other way, from
 * render() through renderOutput() to pullInput(), which reaches a router, a callback or the next
 * unit. Two counters make lock-free use possible: leases hold off the end of a unit, and running
 * notifications hold off the freeing of old listener lists. In both, the reader counts itself
 * before it loads the pointer, and the writer swaps the pointer before it reads the count.
 */
#include "sonarith/platform/AudioUnitInstance.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

namespace {

// Compares every byte, so formats that differ in a single flag or only in the reserved field count
// as different. The structure is one Float64 followed by UInt32 fields, which leaves no padding
// bytes to upset the comparison.
bool samePCM(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

AudioUnitInstance::AudioUnitInstance(const ComponentDescription& description, UInt32 inputBuses,
                                     UInt32 outputBuses)
    : _description(description), _inputs(inputBuses),
      _outputFormats(outputBuses, canonicalFormat(44100.0, 2)) {
    // The vector value-initializes its buses, which leaves each format all zero; no bus may stay
    // that way, because setInputBusCount() takes a zero mFormatID as the mark of a new bus.
    for (auto& input : _inputs) input.format = canonicalFormat(44100.0, 2);
}

AudioUnitInstance::~AudioUnitInstance() {
    // CloseComponent has ended the unit's life already; a unit destroyed otherwise ends it here.
    _handle->end();
    // The published list is owned through this raw atomic pointer, so it needs an explicit delete.
    // Lists already replaced belong to _retiredListeners and go with it.
    delete _listeners.load();
}

// ---- Lifetime --------------------------------------------------------------------------------

namespace {

// The leases the calling thread holds, so that ending a unit from inside a call on it (a
// listener that closes the graph) does not wait for itself. Fixed room: nothing allocates.
struct HeldLeases {
    static constexpr int kRoom = 16;
    // One entry per lease, not per unit: a thread that holds two leases on one unit has it here
    // twice, and end() counts both.
    const UnitLifetime* held[kRoom];
    int count = 0;
    // Leases taken while the array was full; they are counted without saying which unit they hold.
    int overflow = 0;
};
thread_local HeldLeases tlHeld;

} // namespace

UnitLease UnitLifetime::lease() const {
    // Counted before the unit is read, and end() clears the unit before it reads the count
    // (both sequentially consistent): either this sees null or end() sees this lease.
    _leases.fetch_add(1);
    AudioUnitInstance* unit = _unit.load();
    if (!unit) {
        // The count was raised before the unit proved to be gone, so it is taken back; otherwise
        // end() would wait for a lease nobody holds.
        _leases.fetch_sub(1);
        return {};
    }
    // Records the lease for the calling thread only. release() looks in the same thread's list, so
    // a lease has to be let go on the thread that took it.
    if (tlHeld.count < HeldLeases::kRoom)
        tlHeld.held[tlHeld.count++] = this;
    else
        ++tlHeld.overflow;
    return {this, unit};
}

// Does nothing for an empty or moved-from lease, so the destructor may run after a move or an
// earlier release without lowering the count twice.
void UnitLease::release() {
    if (!_lifetime) return;
    bool found = false;
    for (int i = tlHeld.count - 1; i >= 0; --i)
        if (tlHeld.held[i] == _lifetime) {
            // The last entry fills the gap, so removal needs no shifting but does not keep the
            // order: with A, B, C held, releasing A leaves C, B and a count of 2.
            tlHeld.held[i] = tlHeld.held[--tlHeld.count];
            found = true;
            break;
        }
    // A lease missing from the array was taken when the array was full, so it is settled against
    // the overflow count.
    if (!found && tlHeld.overflow > 0) --tlHeld.overflow;
    // Lowering the count may let end() return on another thread and the unit be destroyed, so this
    // is the last access through the lifetime; the lines after it touch only the lease's own
    // members.
    _lifetime->_leases.fetch_sub(1);
    _lifetime = nullptr;
    _unit = nullptr;
}

UnitLease& UnitLease::operator=(UnitLease&& other) noexcept {
    // Without this check, moving a lease onto itself would release it and leave it empty.
    if (this != &other) {
        release();
        // The count moves along with the pointers and is not raised again; clearing the source
        // keeps its destructor from lowering it.
        _lifetime = std::exchange(other._lifetime, nullptr);
        _unit = std::exchange(other._unit, nullptr);
    }
    return *this;
}

void UnitLifetime::end() {
    // Must come before the count is read. From here on lease() finds null, and a late caller
    // raises the count only for a moment before taking it back. Calling end() again on an ended
    // unit is harmless.
    _unit.store(nullptr);
    // The calling thread's own leases cannot be released while it waits here, so they are left
    // out. With three leases in all and two of them held by this thread, the loop ends once the
    // count has dropped to 2.
    int own = 0;
    for (int i = 0; i < tlHeld.count; ++i) own += tlHeld.held[i] == this;
    while (_leases.load() > own) std::this_thread::yield();
}

AudioStreamBasicDescription AudioUnitInstance::canonicalFormat(Float64 rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    // The sizes describe one channel's buffer because the format is non-interleaved: 32 bits / 8 =
    // 4 bytes, whether the bus has one channel or eight.
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

bool AudioUnitInstance::isPlayablePCM(const AudioStreamBasicDescription& f) {
    // Writing the rate test as !(rate > 0) also turns away NaN, which a test for rate <= 0 would
    // let through.
    if (f.mFormatID != kAudioFormatLinearPCM || !(f.mSampleRate > 0) || f.mFramesPerPacket != 1)
        return false;
    if (f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > 64) return false;
    if (f.mFormatFlags & kAudioFormatFlagIsBigEndian) return false;
    const bool isFloat = f.mFormatFlags & kAudioFormatFlagIsFloat;
    if (isFloat && f.mBitsPerChannel != 32 && f.mBitsPerChannel != 64) return false;
    if (!isFloat && (!(f.mFormatFlags & kAudioFormatFlagIsSignedInteger) ||
                     (f.mBitsPerChannel != 16 && f.mBitsPerChannel != 32)))
        return false;
    // Only 16, 32 and 64 bits get this far, so the division is exact.
    const UInt32 sampleBytes = f.mBitsPerChannel / 8;
    const bool nonInterleaved = f.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    // A frame spans all channels only when interleaved: 16-bit stereo needs 2 * 2 = 4 bytes
    // interleaved and 2 bytes non-interleaved. Requiring exactly this size rules out padded
    // samples, such as 16 bits carried in 4 bytes.
    const UInt32 frameBytes = nonInterleaved ? sampleBytes : sampleBytes * f.mChannelsPerFrame;
    return f.mBytesPerFrame == frameBytes && f.mBytesPerPacket == frameBytes;
}

// ---- Lifecycle -------------------------------------------------------------------------------

OSStatus AudioUnitInstance::initialize() {
    _initialized = true;
    return noErr;
}

OSStatus AudioUnitInstance::uninitialize() {
    _initialized = false;
    return noErr;
}

// The base keeps no processing state to clear, so only the scope and element are checked.
OSStatus AudioUnitInstance::reset(AudioUnitScope scope, AudioUnitElement element) {
    return checkScopeElement(scope, element);
}

OSStatus AudioUnitInstance::start() { return badComponentSelector; }
OSStatus AudioUnitInstance::stop() { return badComponentSelector; }

// ---- Properties ------------------------------------------------------------------------------

OSStatus AudioUnitInstance::checkScopeElement(AudioUnitScope scope, AudioUnitElement element) const {
    switch (scope) {
    case kAudioUnitScope_Global:
        return element == 0 ? noErr : kAudioUnitErr_InvalidElement;
    case kAudioUnitScope_Input:
        return element < _inputs.size() ? noErr : kAudioUnitErr_InvalidElement;
    case kAudioUnitScope_Output:
        return element < _outputFormats.size() ? noErr : kAudioUnitErr_InvalidElement;
    default:
        return kAudioUnitErr_InvalidScope;
    }
}

// Settles whether a property exists at a scope and element, how large it is and whether it may be
// set. getProperty() and setProperty() call it virtually, so an override also changes what they
// accept; an ID known only to the override passes through their switches with nothing copied, and
// the unit has to handle it before calling them.
OSStatus AudioUnitInstance::getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                            AudioUnitElement element, UInt32* outSize,
                                            Boolean* outWritable) {
    // Relies on the numbering global 0, input 1, output 2, so one comparison shuts out the
    // remaining scopes.
    if (scope > kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
    UInt32 size = 0;
    bool writable = false;
    switch (id) {
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat:
        if (scope == kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        size = id == kAudioUnitProperty_SampleRate ? sizeof(Float64)
                                                   : sizeof(AudioStreamBasicDescription);
        writable = true;
        break;
    case kAudioUnitProperty_ParameterList:
        if (OSStatus s = checkScopeElement(scope, element)) return s;
        // The size follows the number of parameters registered at this scope and element: three
        // IDs of 4 bytes give 12, and none gives 0, which is still a success.
        size = UInt32(parameterList(scope, element).size() * sizeof(AudioUnitParameterID));
        break;
    case kAudioUnitProperty_ParameterInfo:
        // The element names the parameter.
        if (!findDescription(element)) return kAudioUnitErr_InvalidParameter;
        size = sizeof(AudioUnitParameterInfo);
        break;
    case kAudioUnitProperty_ElementCount:
        if (OSStatus s = checkScopeElement(scope, 0)) return s;
        size = sizeof(UInt32);
        break;
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_MaximumFramesPerSlice:
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        size = id == kAudioUnitProperty_Latency ? sizeof(Float64) : sizeof(UInt32);
        writable = id == kAudioUnitProperty_MaximumFramesPerSlice;
        break;
    case kAudioUnitProperty_SetRenderCallback:
    case kAudioUnitProperty_MakeConnection:
        if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
        size = id == kAudioUnitProperty_SetRenderCallback ? sizeof(AURenderCallbackStruct)
                                                          : sizeof(AudioUnitConnection);
        writable = true;
        break;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
    // These two are exempt because their element is no bus number: for parameter info it is a
    // parameter ID, which may well exceed the bus count, and for the element count it is ignored.
    if (id != kAudioUnitProperty_ParameterInfo && id != kAudioUnitProperty_ElementCount) {
        if (OSStatus s = checkScopeElement(scope, element)) return s;
    }
    // Either result may be null when the caller does not want it, and neither is written on
    // failure.
    if (outSize) *outSize = size;
    if (outWritable) *outWritable = writable ? 1 : 0;
    return noErr;
}

OSStatus AudioUnitInstance::getProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                        AudioUnitElement element, void* outData, UInt32* ioSize) {
    UInt32 size = 0;
    if (OSStatus s = getPropertyInfo(id, scope, element, &size, nullptr)) return s;
    // Data may be null only when there is nothing to copy, as with an empty parameter list.
    if (!ioSize || (!outData && size > 0)) return paramErr;
    // A larger buffer is fine: only size bytes are written, and ioSize is set to that number at
    // the end.
    if (*ioSize < size) return kAudioUnitErr_InvalidPropertyValue;
    switch (id) {
    case kAudioUnitProperty_SampleRate: {
        const Float64 rate = scope == kAudioUnitScope_Input ? _inputs[element].format.mSampleRate
                                                            : _outputFormats[element].mSampleRate;
        std::memcpy(outData, &rate, sizeof rate);
        break;
    }
    case kAudioUnitProperty_StreamFormat: {
        const auto& f = scope == kAudioUnitScope_Input ? _inputs[element].format
                                                       : _outputFormats[element];
        std::memcpy(outData, &f, sizeof f);
        break;
    }
    case kAudioUnitProperty_ParameterList: {
        const auto list = parameterList(scope, element);
        if (!list.empty()) std::memcpy(outData, list.data(), size);
        break;
    }
    case kAudioUnitProperty_ParameterInfo:
        // The lookup cannot fail here, since getPropertyInfo() has already found this description.
        std::memcpy(outData, &findDescription(element)->info, sizeof(AudioUnitParameterInfo));
        break;
    case kAudioUnitProperty_ElementCount: {
        const UInt32 n = scope == kAudioUnitScope_Global  ? 1
                         : scope == kAudioUnitScope_Input ? inputBusCount()
                                                          : outputBusCount();
        std::memcpy(outData, &n, sizeof n);
        break;
    }
    case kAudioUnitProperty_Latency: {
        const Float64 latency = 0;
        std::memcpy(outData, &latency, sizeof latency);
        break;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        std::memcpy(outData, &_maxFrames, sizeof _maxFrames);
        break;
    case kAudioUnitProperty_SetRenderCallback:
        std::memcpy(outData, &_inputs[element].callback, sizeof(AURenderCallbackStruct));
        break;
    case kAudioUnitProperty_MakeConnection:
        std::memcpy(outData, &_inputs[element].connection, sizeof(AudioUnitConnection));
        break;
    }
    *ioSize = size;
    return noErr;
}

OSStatus AudioUnitInstance::setProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                        AudioUnitElement element, const void* data, UInt32 size) {
    UInt32 expected = 0;
    Boolean writable = 0;
    if (OSStatus s = getPropertyInfo(id, scope, element, &expected, &writable)) return s;
    if (!writable) return kAudioUnitErr_PropertyNotWritable;
    // Unlike reading, setting needs the exact size; the memcpy calls below depend on it.
    if (!data || size != expected) return kAudioUnitErr_InvalidPropertyValue;
    switch (id) {
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat: {
        // Works on a copy, so a refused format leaves the bus as it was. A sample rate is merged
        // into the bus's current format first, and validateFormat() therefore judges a whole
        // format in both cases.
        AudioStreamBasicDescription f = scope == kAudioUnitScope_Input ? _inputs[element].format
                                                                       : _outputFormats[element];
        const Float64 oldRate = f.mSampleRate;
        if (id == kAudioUnitProperty_SampleRate)
            std::memcpy(&f.mSampleRate, data, sizeof(Float64));
        else
            std::memcpy(&f, data, sizeof f);
        if (OSStatus s = validateFormat(scope, element, f)) return s;
        storeFormat(scope, element, f);
        // The unit's own hook runs after the format is stored and before any listener, so
        // listeners find the unit already adjusted.
        formatChanged(scope, element);
        notifyPropertyChanged(kAudioUnitProperty_StreamFormat, scope, element);
        // A rate set through either property is told as both, the stream format first; setting the
        // same rate again tells the stream format only.
        if (f.mSampleRate != oldRate)
            notifyPropertyChanged(kAudioUnitProperty_SampleRate, scope, element);
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        UInt32 frames;
        std::memcpy(&frames, data, sizeof frames);
        if (frames == 0) return kAudioUnitErr_InvalidPropertyValue;
        if (_initialized) return kAudioUnitErr_Initialized;
        _maxFrames = frames;
        break;
    }
    case kAudioUnitProperty_SetRenderCallback:
        std::memcpy(&_inputs[element].callback, data, sizeof(AURenderCallbackStruct));
        // A bus has one source at a time: a real callback drops the connection. Setting a null
        // callback clears only the callback and leaves a connection in place.
        if (_inputs[element].callback.inputProc) _inputs[element].connection = {nullptr, 0, 0};
        break;
    case kAudioUnitProperty_MakeConnection: {
        AudioUnitConnection c;
        std::memcpy(&c, data, sizeof c);
        // A unit feeding itself would call its own render() without end. Only this direct loop is
        // caught here, not one that runs through other units.
        if (c.sourceAudioUnit == this) return kAudioUnitErr_InvalidPropertyValue;
        _inputs[element].connection = c;
        // The counterpart of setting a callback: a real source unit drops the callback, while a
        // null one merely disconnects.
        if (c.sourceAudioUnit) _inputs[element].callback = {nullptr, nullptr};
        break;
    }
    }
    notifyPropertyChanged(id, scope, element);
    return noErr;
}

OSStatus AudioUnitInstance::validateFormat(AudioUnitScope, AudioUnitElement,
                                           const AudioStreamBasicDescription& format) {
    return isPlayablePCM(format) ? noErr : kAudioUnitErr_FormatNotSupported;
}

void AudioUnitInstance::formatChanged(AudioUnitScope, AudioUnitElement) {}

// Every scope other than input lands in the output formats, and the element is not checked, so
// callers must have verified both.
void AudioUnitInstance::storeFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const AudioStreamBasicDescription& format) {
    if (scope == kAudioUnitScope_Input)
        _inputs[element].format = format;
    else
        _outputFormats[element] = format;
}

// ---- Parameters ------------------------------------------------------------------------------

std::atomic<float>& AudioUnitInstance::addParameter(AudioUnitScope scope, AudioUnitElement element,
                                                    AudioUnitParameterID id, const char* name,
                                                    UInt32 unit, float minValue, float maxValue,
                                                    float defaultValue) {
    // Registering the same scope, element and ID again returns the existing storage and changes
    // neither its value nor its description.
    if (auto* existing = parameterStorage(scope, element, id)) return *existing;
    // The description is shared by all scopes and elements that use the ID, so the name, range and
    // default shown come from the first registration. A later one still starts at its own default
    // value.
    if (!findDescription(id)) {
        // A deque keeps its elements in place when it grows at the end. That keeps cfNameString
        // pointing into nameText, and likewise keeps the references to parameter values returned
        // below valid.
        auto& d = _descriptions.emplace_back();
        d.id = id;
        d.info = {};
        // Copies at most one byte less than the array holds; info was zeroed just before, so a
        // name cut short still ends in a zero.
        std::strncpy(d.info.name, name, sizeof d.info.name - 1);
        d.nameText = name;
        d.info.cfNameString = d.nameText.c_str();
        d.info.unitName = nullptr;
        d.info.unit = unit;
        d.info.minValue = minValue;
        d.info.maxValue = maxValue;
        d.info.defaultValue = defaultValue;
        d.info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    }
    auto& p = _parameters.emplace_back();
    p.scope = scope;
    p.element = element;
    p.id = id;
    p.value.store(defaultValue, std::memory_order_relaxed);
    return p.value;
}

// Searches linearly without allocating and returns null for an unregistered combination. The same
// ID may appear at several elements, so all three keys have to match.
std::atomic<float>* AudioUnitInstance::parameterStorage(AudioUnitScope scope,
                                                        AudioUnitElement element,
                                                        AudioUnitParameterID id) {
    for (auto& p : _parameters)
        if (p.scope == scope && p.element == element && p.id == id) return &p.value;
    return nullptr;
}

const AudioUnitInstance::ParameterDescription*
AudioUnitInstance::findDescription(AudioUnitParameterID id) const {
    for (const auto& d : _descriptions)
        if (d.id == id) return &d;
    return nullptr;
}

std::vector<AudioUnitParameterID> AudioUnitInstance::parameterList(AudioUnitScope scope,
                                                                   AudioUnitElement element) const {
    std::vector<AudioUnitParameterID> ids;
    for (const auto& p : _parameters)
        if (p.scope == scope && p.element == element) ids.push_back(p.id);
    return ids;
}

OSStatus AudioUnitInstance::getParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                         AudioUnitElement element,
                                         AudioUnitParameterValue* outValue) {
    if (OSStatus s = checkScopeElement(scope, element)) return s;
    if (!outValue) return paramErr;
    auto* storage = parameterStorage(scope, element, id);
    if (!storage) return kAudioUnitErr_InvalidParameter;
    *outValue = storage->load(std::memory_order_relaxed);
    return noErr;
}

// The frame offset is ignored: the value takes effect at once, wherever the current slice stands.
// No listener is told.
OSStatus AudioUnitInstance::setParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                         AudioUnitElement element, AudioUnitParameterValue value,
                                         UInt32) {
    if (OSStatus s = checkScopeElement(scope, element)) return s;
    auto* storage = parameterStorage(scope, element, id);
    if (!storage) return kAudioUnitErr_InvalidParameter;
    // Not null once the storage was found, because addParameter() makes sure of a description
    // before it adds a value.
    const auto& info = findDescription(id)->info;
    // std::clamp would hand NaN through, since its comparisons are all false for it. Other values
    // are brought into range: 1.5 in a range of 0 to 1 is stored as 1.
    if (value != value) return kAudioUnitErr_InvalidParameter; // NaN
    storage->store(std::clamp(value, info.minValue, info.maxValue), std::memory_order_relaxed);
    return noErr;
}

// ---- Listeners -------------------------------------------------------------------------------

namespace {
// How deep the calling thread is in property notifications (a listener may end registrations).
thread_local int tlNotifying = 0;
} // namespace

// Called with _listenerMutex held, which also guards _retiredListeners.
void AudioUnitInstance::publishListeners(std::unique_ptr<ListenerList> next) {
    // The count goes out ahead of the list, so a notification may briefly see a count of 1 and
    // still load a null list, which it checks for.
    _listenerCount.store(int(next->entries.size()));
    // The exchange has to precede the wait below: a notification that starts afterwards can load
    // only the new list, so once the count reaches zero no old list is in use.
    std::unique_ptr<ListenerList> old(_listeners.exchange(next.release()));
    if (old) _retiredListeners.push_back(std::move(old));
    // A registration that ends must not be called after this returns: wait for notifications on
    // other threads to leave the old lists. From inside a notification the old lists stay until
    // a later change.
    if (tlNotifying > 0) return;
    while (_notifying.load() != 0) std::this_thread::yield();
    _retiredListeners.clear();
}

OSStatus AudioUnitInstance::addPropertyListener(AudioUnitPropertyID id,
                                                AudioUnitPropertyListenerProc proc, void* refCon) {
    if (!proc) return paramErr;
    std::lock_guard lock(_listenerMutex);
    auto next = std::make_unique<ListenerList>();
    // Copies the shared pointers, not the listeners, so old and new lists refer to the same
    // entries. Registering the same procedure twice adds two entries, and it is then called twice.
    if (const ListenerList* current = _listeners.load()) next->entries = current->entries;
    auto entry = std::make_shared<Listener>();
    entry->id = id;
    entry->proc = proc;
    entry->refCon = refCon;
    next->entries.push_back(std::move(entry));
    publishListeners(std::move(next));
    return noErr;
}

OSStatus AudioUnitInstance::removePropertyListener(AudioUnitPropertyID id,
                                                   AudioUnitPropertyListenerProc proc) {
    return removePropertyListenerWithUserData(id, proc, nullptr, false);
}

OSStatus AudioUnitInstance::removePropertyListenerWithUserData(AudioUnitPropertyID id,
                                                               AudioUnitPropertyListenerProc proc,
                                                               void* refCon) {
    return removePropertyListenerWithUserData(id, proc, refCon, true);
}

// Shared by both public removals; matchRefCon tells a null refCon that must match from one that
// does not matter. Matching entries are left out of the new list and also marked inactive, which
// reaches a notification still walking the old one. Finding no match is still a success.
OSStatus AudioUnitInstance::removePropertyListenerWithUserData(AudioUnitPropertyID id,
                                                               AudioUnitPropertyListenerProc proc,
                                                               void* refCon, bool matchRefCon) {
    std::lock_guard lock(_listenerMutex);
    auto next = std::make_unique<ListenerList>();
    if (const ListenerList* current = _listeners.load()) {
        for (const auto& entry : current->entries) {
            if (entry->id == id && entry->proc == proc && (!matchRefCon || entry->refCon == refCon))
                entry->active.store(false);
            else
                next->entries.push_back(entry);
        }
    }
    publishListeners(std::move(next));
    return noErr;
}

void AudioUnitInstance::notifyPropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope,
                                              AudioUnitElement element) {
    // Units without listeners (the usual case) do nothing more.
    if (_listenerCount.load() == 0) return;
    // Counted before the list is loaded, so that publishListeners() on another thread either sees
    // this walk or has already swapped the list.
    _notifying.fetch_add(1);
    // Lets a listener register or unregister from inside its call: publishListeners() then skips
    // the wait, which could not end while this very walk is counted. The list being walked stays
    // alive, and a listener added now is first told of a later change.
    ++tlNotifying;
    if (const ListenerList* list = _listeners.load()) {
        // A listener may end its own or others' registrations while it is told: those are
        // skipped from then on.
        for (const auto& entry : list->entries)
            if (entry->id == id && entry->active.load()) entry->proc(entry->refCon, this, id, scope, element);
    }
    --tlNotifying;
    _notifying.fetch_sub(1);
}

// ---- Rendering -------------------------------------------------------------------------------

void AudioUnitInstance::setInputBusCount(UInt32 count) {
    // Taken by value because resize() may move the buses. Growing from 2 to 4 gives buses 2 and 3
    // this format; shrinking drops the surplus buses along with their callbacks and connections.
    const AudioStreamBasicDescription format =
        _inputs.empty() ? canonicalFormat(44100.0, 2) : _inputs[0].format;
    _inputs.resize(count);
    for (auto& input : _inputs)
        if (input.format.mFormatID == 0) input.format = format;
}

bool AudioUnitInstance::inputHasSource(UInt32 bus) const {
    if (auto* router = _router.load(std::memory_order_acquire); router && router->routesInput(bus))
        return true;
    return bus < _inputs.size() &&
           (_inputs[bus].callback.inputProc || _inputs[bus].connection.sourceAudioUnit);
}

// Asks the sources in a fixed order: router, callback, connection. A router that takes the bus
// decides the result, errors included; one that declines leaves ioData to the source after it.
OSStatus AudioUnitInstance::pullInput(UInt32 bus, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, UInt32 frames,
                                      AudioBufferList* ioData) {
    if (bus >= _inputs.size()) return kAudioUnitErr_InvalidElement;
    if (auto* router = _router.load(std::memory_order_acquire)) {
        OSStatus status = noErr;
        if (router->pullRoutedInput(bus, ioActionFlags, inTimeStamp, frames, ioData, &status))
            return status;
    }
    const Input& in = _inputs[bus];
    if (in.callback.inputProc)
        return in.callback.inputProc(in.callback.inputProcRefCon, ioActionFlags, inTimeStamp, bus,
                                     frames, ioData);
    // Renders the source unit on this thread, straight into the same buffers. The bus asked for is
    // the source's output number, not this unit's input bus.
    if (in.connection.sourceAudioUnit)
        return AudioUnitRender(in.connection.sourceAudioUnit, ioActionFlags, inTimeStamp,
                               in.connection.sourceOutputNumber, frames, ioData);
    return kAudioUnitErr_NoConnection;
}

OSStatus AudioUnitInstance::render(AudioUnitRenderActionFlags* ioActionFlags,
                                   const AudioTimeStamp* inTimeStamp, UInt32 outputBus,
                                   UInt32 frames, AudioBufferList* ioData) {
    // Once this has passed there is at least one output bus, which lets renderOutput() read output
    // format 0.
    if (outputBus >= _outputFormats.size()) return kAudioUnitErr_InvalidElement;
    if (!ioData || !inTimeStamp) return paramErr;
    // The limit itself is allowed: at the default of 4096, a request for 4096 frames passes and
    // one for 4097 fails.
    if (frames > _maxFrames) return kAudioUnitErr_TooManyFramesToProcess;
    return renderOutput(ioActionFlags, inTimeStamp, outputBus, frames, ioData);
}

OSStatus AudioUnitInstance::renderOutput(AudioUnitRenderActionFlags* ioActionFlags,
                                         const AudioTimeStamp* inTimeStamp, UInt32, UInt32 frames,
                                         AudioBufferList* ioData) {
    if (_inputs.empty()) return kAudioUnitErr_NoConnection;
    // The input is pulled directly into the caller's buffers with no conversion, so both formats
    // must be identical. The output bus number is not used: each bus would get input 0, checked
    // against output format 0.
    if (!samePCM(_inputs[0].format, _outputFormats[0])) return kAudioUnitErr_FormatNotSupported;
    return pullInput(0, ioActionFlags, inTimeStamp, frames, ioData);
}

// ---- The services ----------------------------------------------------------------------------

OSStatus AudioUnitInitialize(AudioUnit unit) {
    return unit ? unit->initialize() : badComponentInstance;
}

OSStatus AudioUnitUninitialize(AudioUnit unit) {
    return unit ? unit->uninitialize() : badComponentInstance;
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element) {
    return unit ? unit->reset(scope, element) : badComponentInstance;
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize,
                                  Boolean* outWritable) {
    return unit ? unit->getPropertyInfo(id, scope, element, outDataSize, outWritable)
                : badComponentInstance;
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize) {
    return unit ? unit->getProperty(id, scope, element, outData, ioDataSize)
                : badComponentInstance;
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize) {
    return unit ? unit->setProperty(id, scope, element, inData, inDataSize)
                : badComponentInstance;
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue) {
    return unit ? unit->getParameter(id, scope, element, outValue) : badComponentInstance;
}

// The offset is passed on, but setParameter() is not virtual and ignores it.
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               UInt32 bufferOffsetInFrames) {
    return unit ? unit->setParameter(id, scope, element, value, bufferOffsetInFrames)
                : badComponentInstance;
}

OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                      AudioUnitPropertyListenerProc proc, void* refCon) {
    return unit ? unit->addPropertyListener(id, proc, refCon) : badComponentInstance;
}

OSStatus AudioUnitRemovePropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                         AudioUnitPropertyListenerProc proc) {
    return unit ? unit->removePropertyListener(id, proc) : badComponentInstance;
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc,
                                                     void* refCon) {
    return unit ? unit->removePropertyListenerWithUserData(id, proc, refCon)
                : badComponentInstance;
}

// Connected units call each other through here, so rendering the last unit of a chain pulls the
// whole chain on one thread, and each unit checks the frame count against its own limit.
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 outputBus, UInt32 frames,
                         AudioBufferList* ioData) {
    return unit ? unit->render(ioActionFlags, inTimeStamp, outputBus, frames, ioData)
                : badComponentInstance;
}

// A unit that does not override start() answers badComponentSelector, which keeps it distinct from
// the null unit's badComponentInstance.
OSStatus AudioOutputUnitStart(AudioUnit unit) {
    return unit ? unit->start() : badComponentInstance;
}

OSStatus AudioOutputUnitStop(AudioUnit unit) { return unit ? unit->stop() : badComponentInstance; }

} // namespace sonarith::detail
