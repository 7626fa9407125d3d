/*
 * Finds installed audio components through the Component Manager and reads their descriptions and
 * texts. The lookups that return components run through an enumerator, which hands its latest
 * match back to the service to get the next one; first-match and all-match lookups make a
 * temporary enumerator and take one result or drain it. Counting asks the service directly. Names
 * and information texts arrive as length-prefixed Mac Roman bytes in a memory handle and leave as
 * UTF-8.
 */
#include "sonarith/units/SonarithComponent.h"

#include <cstdint>

#include "sonarith/units/Sonarith.h"
#include "sonarith/units/UnitsInternal.h"
#include "sonarith/platform/ComponentRegistry.h"

namespace sonarith {

using namespace detail;

namespace {

// Mac Roman 0x80-0xFF as Unicode code points (0xDB is the euro sign since Mac OS 8.5).
constexpr uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4,
    0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF,
    0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020,
    0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4,
    0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202,
    0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1,
    0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3,
    0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A,
    0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC,
    0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF,
    0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Three bytes are the longest form needed, because the Mac Roman table holds 16-bit values. For
// example 0x20AC becomes E2 82 AC, and 0x00E9 becomes C3 A9.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The order here is the order of kinds in allAudioUnitComponents().
constexpr OSType kAudioUnitKinds[] = {
    kAudioUnitType_Output,        kAudioUnitType_MusicDevice, kAudioUnitType_MusicEffect,
    kAudioUnitType_FormatConverter, kAudioUnitType_Effect,    kAudioUnitType_Mixer,
    kAudioUnitType_Panner,        kAudioUnitType_OfflineEffect, kAudioUnitType_Generator};

std::string componentText(Component component, bool name) {
    Handle handle = NewHandle(255);
    // The status is not looked at: a component that cannot say gives what the handle holds.
    GetComponentInfo(component, nullptr, name ? handle : nullptr, name ? nullptr : handle, nullptr);
    // The conversion copies the characters out, so it has to come before the handle is disposed
    // of.
    std::string text = _pascalToNSString(handle);
    DisposeHandle(handle);
    return text;
}

} // namespace

std::string _pascalToNSString(Handle handle) {
    std::string out;
    // The size test also protects the subtraction below: with size 0, size - 1 would wrap to a
    // huge length.
    if (!handle || !*handle || GetHandleSize(handle) == 0) return out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(*handle);
    // Never read past the handle, whatever its length byte says.
    const std::size_t length = std::min<std::size_t>(bytes[0], GetHandleSize(handle) - 1);
    for (std::size_t i = 1; i <= length; ++i) {
        const unsigned char c = bytes[i];
        // ASCII bytes pass unchanged and the rest index the table from 0x80: 0x8E gives entry 14,
        // U+00E9.
        appendUtf8(out, c < 0x80 ? c : kMacRomanHigh[c - 0x80]);
    }
    return out;
}

UInt32 SonarithComponent::countOfAudioUnitComponents(const ComponentDescription& description) {
    return UInt32(CountComponents(&description));
}

std::unique_ptr<SonarithComponentEnumerator>
SonarithComponent::audioUnitComponentEnumerator(const ComponentDescription& description) {
    return std::make_unique<SonarithComponentEnumerator>(description);
}

std::shared_ptr<SonarithComponent>
SonarithComponent::audioUnitComponent(const ComponentDescription& description) {
    // The result is shared, so it outlives the temporary enumerator.
    return audioUnitComponentEnumerator(description)->nextObject();
}

std::vector<std::shared_ptr<SonarithComponent>>
SonarithComponent::audioUnitComponents(const ComponentDescription& description) {
    return audioUnitComponentEnumerator(description)->allObjects();
}

std::vector<std::shared_ptr<SonarithComponent>> SonarithComponent::allAudioUnitComponents() {
    std::vector<std::shared_ptr<SonarithComponent>> all;
    for (OSType kind : kAudioUnitKinds) {
        // Zero subtype, manufacturer and flags mask act as wildcards, so only the type restricts
        // each search.
        auto some = audioUnitComponents({kind, 0, 0, 0, 0});
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

ComponentDescription SonarithComponent::componentDescription() const {
    // Zeroed first, so fields the service does not fill read as 0.
    ComponentDescription d{};
    GetComponentInfo(_component, &d, nullptr, nullptr, nullptr);
    return d;
}

std::string SonarithComponent::name() const { return componentText(_component, true); }

std::string SonarithComponent::infoString() const { return componentText(_component, false); }

std::shared_ptr<Sonarith> SonarithComponent::audioUnit() {
    // The unit gets a fresh handle object for the same component, so this also works when the
    // object itself is not held by a shared pointer.
    return Sonarith::audioUnitWithAudioUnitComponent(
        std::make_shared<SonarithComponent>(_component));
}

std::shared_ptr<SonarithComponent> SonarithComponentEnumerator::nextObject() {
    // Once exhausted, always exhausted, even if a matching component is registered later.
    if (_exhausted) return nullptr;
    // A null start means the beginning of the list; otherwise the search resumes just after the
    // previous match.
    Component found = FindNextComponent(current ? current->component() : nullptr, &_description);
    if (!found) {
        _exhausted = true;
        return nullptr;
    }
    current = std::make_shared<SonarithComponent>(found);
    return current;
}

std::vector<std::shared_ptr<SonarithComponent>> SonarithComponentEnumerator::allObjects() {
    // Drains the search from where it stands: with five matches and two already taken it returns
    // three, and a second call returns none.
    std::vector<std::shared_ptr<SonarithComponent>> all;
    while (auto c = nextObject()) all.push_back(std::move(c));
    return all;
}

} // namespace sonarith
