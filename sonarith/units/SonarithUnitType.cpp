/*
 * Registers unit types whose rendering is done by callbacks, and retires them again. Registration
 * checks the codes, the render callback and the parameters, moves them into one shared definition,
 * and gives the registry a factory that builds each unit around that definition. The returned
 * object holds the same definition, so its getters keep working after the type is retired. An
 * atomic flag in the definition decides who retires the component, whether by an explicit call or
 * by the destructor.
 */
#include "sonarith/units/SonarithUnitType.h"

#include <cmath>
#include <set>

#include "sonarith/platform/CallbackUnit.h"
#include "sonarith/platform/ComponentRegistry.h"
#include "sonarith/units/FourCC.h"
#include "sonarith/units/SonarithComponent.h"
#include "sonarith/units/SonarithStatus.h"

namespace sonarith {

using namespace detail;

namespace {

// A code as its four characters when they are printable, else as a number (0 for a missing one).
std::string codeText(OSType code) {
    const std::string text = fourccString(code);
    // Bytes from 0x80 up fail this test whether char is signed (they are negative) or unsigned
    // (they exceed 0x7E).
    for (char c : text)
        if (c < 0x20 || c > 0x7E) return std::to_string(code);
    return "'" + text + "'";
}

// Never returns, so callers go on as if the tested condition held. A missing manufacturer reads
// like "Unit type 'abcd' 'efgh' 0: ...".
[[noreturn]] void refuse(const ComponentDescription& d, const std::string& why) {
    SonarithRaise(kSonarithUnitTypeExceptionName, "Unit type " + codeText(d.componentType) + " " +
                                                      codeText(d.componentSubType) + " " +
                                                      codeText(d.componentManufacturer) + ": " + why);
}

// Raises at the first fault found, in declaration order; an empty list passes.
void checkParameters(const ComponentDescription& d, const std::vector<SonarithUnitParameter>& parameters) {
    std::set<AudioUnitParameterID> ids;
    for (const auto& p : parameters) {
        const std::string which = "parameter " + std::to_string(p.id);
        if (!ids.insert(p.id).second) refuse(d, which + " is declared twice");
        if (p.name.empty()) refuse(d, which + " has no name");
        // Must come before the range tests: every ordered comparison with NaN is false, so NaN
        // would pass them.
        if (!std::isfinite(p.minValue) || !std::isfinite(p.maxValue) || !std::isfinite(p.defaultValue))
            refuse(d, which + " has a range or default that is not a finite number");
        if (p.minValue > p.maxValue) refuse(d, which + " has a minimum above its maximum");
        // Both ends are allowed: with a range of 0 to 10, a default of 10 passes and 12 is
        // refused. When minimum equals maximum, only that value passes.
        if (p.defaultValue < p.minValue || p.defaultValue > p.maxValue)
            refuse(d, which + " has its default outside its range");
    }
}

} // namespace

std::shared_ptr<SonarithUnitType>
SonarithUnitType::registerUnitType(const ComponentDescription& description, std::string name,
                                   std::string info, std::vector<SonarithUnitParameter> parameters,
                                   SonarithUnitRenderCallback render, SonarithUnitPrepareCallback prepare) {
    if (description.componentType == 0 || description.componentSubType == 0 ||
        description.componentManufacturer == 0)
        refuse(description, "type, subtype and manufacturer must all be given (0 matches any unit)");
    if (!render) refuse(description, "no render callback");
    // An empty prepare callback is accepted. All checks precede the moves below, which empty the
    // arguments.
    checkParameters(description, parameters);

    auto definition = std::make_shared<UnitTypeDefinition>();
    // The last two fields are set to 0, whatever the caller passed.
    definition->description = {description.componentType, description.componentSubType,
                               description.componentManufacturer, 0, 0};
    definition->name = std::move(name);
    definition->info = std::move(info);
    definition->parameters = std::move(parameters);
    definition->render = std::move(render);
    definition->prepare = std::move(prepare);

    // The registry holds the definition through the factory until the type is retired; each
    // unit holds it from then on.
    std::shared_ptr<const UnitTypeDefinition> shared = definition;
    AudioUnitFactory factory = [shared](const ComponentDescription& d,
                                        std::unique_ptr<AudioUnitInstance>& unit) {
        unit = std::make_unique<CallbackUnit>(d, shared);
        return noErr;
    };
    Component component = nullptr;
    // Name and info come from the definition because the arguments have been moved from.
    const OSStatus status = RegisterUniqueComponent(definition->description, definition->name,
                                                    definition->info, std::move(factory), &component);
    if (status == kAudioComponentErr_DuplicateDescription)
        refuse(description, "a component with this description is already installed");
    if (status != noErr) refuse(description, SonarithStatusCommentString(status));
    // The factory's const pointer refers to this same object, so the component set here is visible
    // through it too.
    definition->component = component;
    return std::shared_ptr<SonarithUnitType>(new SonarithUnitType(std::move(definition)));
}

SonarithUnitType::SonarithUnitType(std::shared_ptr<UnitTypeDefinition> definition)
    : _definition(std::move(definition)) {}

SonarithUnitType::~SonarithUnitType() {
    unregister();
}

ComponentDescription SonarithUnitType::componentDescription() const {
    return _definition->description;
}

const std::string& SonarithUnitType::name() const {
    return _definition->name;
}

const std::vector<SonarithUnitParameter>& SonarithUnitType::parameters() const {
    return _definition->parameters;
}

// Makes a new wrapper on each call, and returns null once the type is retired.
std::shared_ptr<SonarithComponent> SonarithUnitType::component() const {
    if (!registered()) return nullptr;
    return std::make_shared<SonarithComponent>(_definition->component);
}

bool SonarithUnitType::registered() const {
    return _definition->registered.load();
}

void SonarithUnitType::unregister() {
    // The exchange returns true to one caller only, so repeated or concurrent calls, and the
    // destructor after an explicit call, retire the component at most once.
    if (_definition->registered.exchange(false)) RetireComponent(_definition->component);
}

} // namespace sonarith
