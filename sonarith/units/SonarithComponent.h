#pragma once

// Finding installed components: count the ones that match a description, the first match, all
// matches or an enumerator over them, every audio unit of the nine kinds, a component's name and
// information text, and a unit opened from a component. Nothing here raises: a search without
// matches yields null, an empty list or 0.
//
// Threading: one thread at a time per object; an enumerator must not be shared between threads.

#include <memory>
#include <string>
#include <vector>

#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

class Sonarith;

class SONARITH_EXPORT SonarithComponent {
public:
    static detail::UInt32 countOfAudioUnitComponents(const detail::ComponentDescription& description);
    static std::unique_ptr<class SonarithComponentEnumerator>
    audioUnitComponentEnumerator(const detail::ComponentDescription& description);
    static std::shared_ptr<SonarithComponent> audioUnitComponent(const detail::ComponentDescription& description);
    static std::vector<std::shared_ptr<SonarithComponent>>
    audioUnitComponents(const detail::ComponentDescription& description);
    /// Output units first, generators last.
    static std::vector<std::shared_ptr<SonarithComponent>> allAudioUnitComponents();

    explicit SonarithComponent(detail::Component component) : _component(component) {}

    detail::Component component() const { return _component; }
    detail::ComponentDescription componentDescription() const;
    std::string name() const;
    std::string infoString() const;
    /// A unit opened from this component, or null when it cannot be opened.
    std::shared_ptr<Sonarith> audioUnit();

private:
    detail::Component _component;
};

class SONARITH_EXPORT SonarithComponentEnumerator {
public:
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
