/*
 * Keeps the process-wide list of audio unit components and opens units from it. Records are only
 * ever appended, never erased, so a component handle is simply the address of its record; hiding
 * and retiring just change flags in it. One mutex guards the list, while factories are run and
 * destroyed outside it. The byte handles at the end carry names and information texts out to
 * callers.
 */
#include "sonarith/platform/ComponentRegistry.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "sonarith/platform/AudioUnitInstance.h"
#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

struct ComponentRecord {
    ComponentDescription description;
    std::string name;
    std::string info;
    // Read and let go under the registry's lock (a program's own unit types are retired while
    // other threads may open units).
    AudioUnitFactory factory;
    // Searches and the duplicate check look at `installed` alone. `retired` is final: it keeps
    // ReinstallComponent from showing the record again and OpenAComponent from using it.
    bool installed = true;
    bool retired = false;
};

namespace {

struct Registry {
    std::mutex mutex;
    // A deque, so that handles (pointers to records) stay valid as components are added.
    std::deque<ComponentRecord> records;
};

// Built on first use, so that registrations running during static initialization find it whatever
// the order of the source files.
Registry& registry() {
    static Registry* r = new Registry; // never destroyed: units may close after static teardown
    return *r;
}

// A block of bytes with its size in front; the handle points at the pointer to the bytes.
struct HandleBlock {
    // Must stay the first member: a Handle is the address of this field, and the functions below
    // cast it back to the whole block.
    char* bytes;
    std::size_t size;
};

} // namespace

// A mask of 0 accepts any flags. With mask 3 and flags 1 looked for, a component with flags 5
// matches (5 & 3 is 1) and one with flags 3 does not.
bool ComponentMatches(const ComponentDescription& c, const ComponentDescription& l) {
    return (l.componentType == 0 || l.componentType == c.componentType) &&
           (l.componentSubType == 0 || l.componentSubType == c.componentSubType) &&
           (l.componentManufacturer == 0 || l.componentManufacturer == c.componentManufacturer) &&
           ((c.componentFlags & l.componentFlagsMask) ==
            (l.componentFlags & l.componentFlagsMask));
}

Component RegisterComponent(const ComponentDescription& description, std::string name,
                            std::string info, AudioUnitFactory factory) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    ComponentDescription stored = description;
    // The mask has a meaning only in a description that is looked for.
    stored.componentFlagsMask = 0;
    r.records.push_back({stored, std::move(name), std::move(info), std::move(factory), true, false});
    return &r.records.back();
}

void UnregisterComponent(Component component) {
    if (!component) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Component points to a const record, but the records in the deque are not const themselves,
    // so the cast is allowed.
    const_cast<ComponentRecord*>(component)->installed = false;
}

void ReinstallComponent(Component component) {
    if (!component) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto* record = const_cast<ComponentRecord*>(component);
    if (!record->retired) record->installed = true;
}

OSStatus RegisterUniqueComponent(const ComponentDescription& description, std::string name,
                                 std::string info, AudioUnitFactory factory, Component* component) {
    if (!component) return paramErr;
    *component = nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The check and the insertion share one lock, so two threads cannot both add the same triple.
    // Values are compared exactly: 0 is no wildcard here, and hidden or retired records do not
    // count.
    for (const auto& rec : r.records)
        if (rec.installed && rec.description.componentType == description.componentType &&
            rec.description.componentSubType == description.componentSubType &&
            rec.description.componentManufacturer == description.componentManufacturer)
            return kAudioComponentErr_DuplicateDescription;
    ComponentDescription stored = description;
    stored.componentFlags = 0;
    stored.componentFlagsMask = 0;
    r.records.push_back({stored, std::move(name), std::move(info), std::move(factory), true, false});
    *component = &r.records.back();
    return noErr;
}

void RetireComponent(Component component) {
    if (!component) return;
    AudioUnitFactory factory;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto* record = const_cast<ComponentRecord*>(component);
        record->installed = false;
        record->retired = true;
        // Moved into the local, which outlives the lock: destroying the factory may run code of
        // the program, and the mutex is not recursive. A moved-from function has no specified
        // content, hence the null that follows.
        factory = std::move(record->factory);
        record->factory = nullptr;
    }
    // What the factory holds (a program's unit type) is let go outside the lock.
}

// A hidden or retired `after` still marks its place in the order, since its record remains; a
// handle that is not in the list ends the search with null.
Component FindNextComponent(Component after, const ComponentDescription* looking) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::size_t i = 0;
    if (after) {
        while (i < r.records.size() && &r.records[i] != after) ++i;
        if (i == r.records.size()) return nullptr;
        ++i;
    }
    for (; i < r.records.size(); ++i) {
        const auto& rec = r.records[i];
        if (rec.installed && (!looking || ComponentMatches(rec.description, *looking))) return &rec;
    }
    return nullptr;
}

long CountComponents(const ComponentDescription* looking) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return long(std::count_if(r.records.begin(), r.records.end(), [&](const ComponentRecord& rec) {
        return rec.installed && (!looking || ComponentMatches(rec.description, *looking));
    }));
}

Handle NewHandle(std::size_t size) {
    // Size 0 still gets one byte, so that the handle can be dereferenced, but is recorded as 0.
    // The trailing parentheses zero the bytes.
    auto* block = new HandleBlock{new char[size == 0 ? 1 : size](), size};
    return &block->bytes;
}

void DisposeHandle(Handle handle) {
    if (!handle) return;
    auto* block = reinterpret_cast<HandleBlock*>(handle);
    delete[] block->bytes;
    delete block;
}

std::size_t GetHandleSize(Handle handle) {
    return handle ? reinterpret_cast<HandleBlock*>(handle)->size : 0;
}

namespace {

void writePascal(Handle handle, const std::string& text) {
    const std::size_t capacity = GetHandleSize(handle);
    if (capacity == 0) return;
    // One byte goes to the length, which can say 255 at most. "Delay" in a handle of 5 bytes is
    // cut to 4 characters: 4, D, e, l, a.
    const std::size_t n = std::min({text.size(), capacity - 1, std::size_t(255)});
    (*handle)[0] = char(uint8_t(n));
    std::memcpy(*handle + 1, text.data(), n);
}

} // namespace

// Takes no lock: description, name and information text do not change once the record is in the
// list.
OSStatus GetComponentInfo(Component component, ComponentDescription* description, Handle name,
                          Handle info, Handle) {
    if (!component) return badComponentInstance;
    if (description) *description = component->description;
    // Names are ASCII, so their UTF-8 bytes are also their Mac Roman bytes.
    if (name) writePascal(name, component->name);
    if (info) writePascal(info, component->info);
    return noErr;
}

OSStatus OpenAComponent(Component component, ComponentInstance* instance) {
    if (!instance) return paramErr;
    *instance = nullptr;
    if (!component) return badComponentInstance;
    AudioUnitFactory factory;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (component->retired) return kAudioComponentErr_InstanceInvalidated;
        // Copied under the lock and called outside it, so a slow factory blocks nobody and one
        // that uses the registry does not deadlock. The copy also keeps alive what the factory
        // holds if the component is retired meanwhile.
        factory = component->factory;
    }
    if (!factory) return badComponentInstance;
    std::unique_ptr<AudioUnitInstance> unit;
    const OSStatus status = factory(component->description, unit);
    if (status != noErr) return status;
    // A factory that reports success without making a unit counts as a failure.
    if (!unit) return kAudioUnitErr_FailedInitialization;
    *instance = unit.release();
    return noErr;
}

OSStatus CloseComponent(ComponentInstance instance) {
    if (!instance) return badComponentInstance;
    // Calls other threads are making on the unit (a parameter set through a wrapper) end first.
    instance->handle()->end();
    delete instance;
    return noErr;
}

} // namespace sonarith::detail
