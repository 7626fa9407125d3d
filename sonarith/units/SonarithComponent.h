#pragma once

/// @file
/// SonarithComponent, an installed component, and SonarithComponentEnumerator, a search.

#include <memory>
#include <string>
#include <vector>

#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

class Sonarith;

/// An installed component, and finding components: count the ones that match a description,
/// the first match, all matches or an enumerator over them, every audio unit of the nine kinds,
/// a component's name and information text, and a unit opened from a component. Nothing here
/// raises: a search without matches yields null, an empty list or 0. Components are found in the
/// order they were installed: the built-in units, then the program's own (SonarithUnitType).
///
/// Ownership: a component object is a thin handle; dropping it affects neither the installed
/// component nor the units opened from it.
///
/// Threading: searches may run on any thread, also while another registers or unregisters a
/// unit type; one thread at a time per object.
class SONARITH_EXPORT SonarithComponent {
public:
    /// How many installed components match.
    static detail::UInt32 countOfAudioUnitComponents(const detail::ComponentDescription& description);
    /// A new enumerator over the components that match.
    static std::unique_ptr<class SonarithComponentEnumerator>
    audioUnitComponentEnumerator(const detail::ComponentDescription& description);
    /// The first component that matches, or null.
    static std::shared_ptr<SonarithComponent> audioUnitComponent(const detail::ComponentDescription& description);
    /// Every component that matches, in the search order.
    static std::vector<std::shared_ptr<SonarithComponent>>
    audioUnitComponents(const detail::ComponentDescription& description);
    /// Output units first, generators last.
    static std::vector<std::shared_ptr<SonarithComponent>> allAudioUnitComponents();

    /// A handle to an installed component.
    explicit SonarithComponent(detail::Component component) : _component(component) {}

    /// The component's handle.
    detail::Component component() const { return _component; }
    /// The component's description (flags mask 0).
    detail::ComponentDescription componentDescription() const;
    /// The component's name ("Sonarith: Delay").
    std::string name() const;
    /// The component's information text.
    std::string infoString() const;
    /// A unit opened from this component, or null when it cannot be opened.
    std::shared_ptr<Sonarith> audioUnit();

private:
    detail::Component _component;
};

/// One search over the installed components, forward only: once it has yielded null it stays
/// exhausted. It must not be shared between threads.
class SONARITH_EXPORT SonarithComponentEnumerator {
public:
    /// A search for the components that match the description.
    explicit SonarithComponentEnumerator(const detail::ComponentDescription& description)
        : _description(description) {}

    /// The next match, or null; once null, always null.
    std::shared_ptr<SonarithComponent> nextObject();
    /// The remaining matches.
    std::vector<std::shared_ptr<SonarithComponent>> allObjects();

private:
    detail::ComponentDescription _description;
    std::shared_ptr<SonarithComponent> current;
    bool _exhausted = false;
};

} // namespace sonarith
