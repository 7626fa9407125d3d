#pragma once

// The registry of installed components: every built-in audio unit registers here once, with its
// description, a name, an information text and a factory. Searches follow Core Audio's rules: in
// the description looked for, 0 as type, subtype or manufacturer matches any value, and the
// flags are compared under the flags mask. Components are found in the order they registered.
//
// A unit's source file registers it at load time with a static ComponentRegistration:
//
//     static ComponentRegistration reg({kAudioUnitType_Effect, 'dely', kAudioUnitManufacturer_Apple,
//                                       0, 0}, "Sonarith: Delay", "Repeats its input", makeDelay);
//
// Threading: the registry is guarded; searching and opening may run on any thread. A Component
// handle stays valid for the life of the process.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "sonarith/units/AudioTypes.h"

namespace sonarith::detail {

// Makes a new unit for a component, or reports with a status why it cannot (no output device,
// for example).
using AudioUnitFactory =
    std::function<OSStatus(const ComponentDescription&, std::unique_ptr<AudioUnitInstance>&)>;

// Adds a component after those already installed and returns its handle.
Component RegisterComponent(const ComponentDescription& description, std::string name,
                            std::string info, AudioUnitFactory factory);
// Hides a component from searches; its handle stays valid and units opened from it live on.
void UnregisterComponent(Component component);
// Shows a hidden component again, where it stood in the search order (not a retired one).
void ReinstallComponent(Component component);

// Adds a component unless one with the same type, subtype and manufacturer is installed
// (kAudioComponentErr_DuplicateDescription then, and *component is null).
OSStatus RegisterUniqueComponent(const ComponentDescription& description, std::string name,
                                 std::string info, AudioUnitFactory factory, Component* component);
// Takes a component away for good: hidden from searches, and its factory let go, so that no unit
// is opened from it any more (OpenAComponent answers kAudioComponentErr_InstanceInvalidated).
// Its handle stays valid; units opened from it live on.
void RetireComponent(Component component);

struct ComponentRegistration {
    ComponentRegistration(const ComponentDescription& description, std::string name,
                          std::string info, AudioUnitFactory factory)
        : component(RegisterComponent(description, std::move(name), std::move(info),
                                      std::move(factory))) {}
    Component component;
};

// The next component after `after` (or the first, when `after` is null) that matches.
Component FindNextComponent(Component after, const ComponentDescription* looking);
// How many components match.
long CountComponents(const ComponentDescription* looking);

// ---- Handles: relocatable blocks of bytes, as component information fills them ----------------

Handle NewHandle(std::size_t size);
void DisposeHandle(Handle handle);
std::size_t GetHandleSize(Handle handle);

// Fills the description and, for each non-null handle, the component's name or information text
// as a length-prefixed text (a length byte, then that many Mac Roman characters), cut to what
// the handle holds. The icon handle is left alone.
OSStatus GetComponentInfo(Component component, ComponentDescription* description, Handle name,
                          Handle info, Handle icon);

// Opens a new unit of the component; on failure *instance is null and the status says why.
OSStatus OpenAComponent(Component component, ComponentInstance* instance);
// Closes a unit that OpenAComponent made.
OSStatus CloseComponent(ComponentInstance instance);

// Whether a component of a description matches the description looked for.
bool ComponentMatches(const ComponentDescription& component, const ComponentDescription& looking);

} // namespace sonarith::detail
