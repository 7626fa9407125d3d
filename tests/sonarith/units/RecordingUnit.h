#pragma once

// A test unit that remembers what is written to its extra properties and how many bytes each
// call moves, so tests can see the exact sizes and bytes Sonarith's typed access uses; with a
// parameter whose description names it differently in its fixed text and its string, and a
// destructor that tells when the unit is closed. Registered under type 'tstu' (no audio unit
// kind), so it also stands for a component of another kind.

#include <cstring>
#include <string>
#include <vector>

#include "sonarith/platform/AudioUnitInstance.h"
#include "sonarith/platform/ComponentRegistry.h"
#include "sonarith/units/FourCC.h"
#include "sonarith/units/SonarithStatus.h"

// The library's names, and the platform-shaped types its units exchange.
using namespace sonarith;
using namespace sonarith::detail;

namespace pt_test {

inline constexpr AudioUnitPropertyID kRawProperty = 64000;    // any bytes, any size
inline constexpr AudioUnitPropertyID kStringProperty = 64001; // the address of a std::string
inline constexpr AudioUnitParameterID kGainParameter = 7;
inline constexpr ComponentDescription kRecordingUnitDescription{
    sonarith::fourcc("tstu"), sonarith::fourcc("rec "), sonarith::fourcc("test"), 0, 0};

class RecordingUnit : public AudioUnitInstance {
public:
    RecordingUnit() : AudioUnitInstance(kRecordingUnitDescription, 2, 1) {
        addParameter(kAudioUnitScope_Global, 0, kGainParameter, "Gain", kAudioUnitParameterUnit_Decibels,
                     -40, 12, 0);
        addParameter(kAudioUnitScope_Input, 1, kGainParameter, "Gain", kAudioUnitParameterUnit_Decibels,
                     -40, 12, 0);
    }
    ~RecordingUnit() override { ++closed; }

    static inline int closed = 0;
    static inline RecordingUnit* last = nullptr;

    std::vector<unsigned char> raw{0, 0, 0, 0};
    std::string text;
    UInt32 lastGetSize = 0, lastSetSize = 0;

    OSStatus getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32* outSize, Boolean* outWritable) override {
        if (id != kRawProperty && id != kStringProperty)
            return AudioUnitInstance::getPropertyInfo(id, scope, element, outSize, outWritable);
        if (OSStatus s = checkScopeElement(scope, element)) return s;
        if (outSize) *outSize = id == kRawProperty ? UInt32(raw.size()) : UInt32(sizeof(void*));
        if (outWritable) *outWritable = 1;
        return noErr;
    }
    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* data, UInt32* ioSize) override {
        if (id != kRawProperty && id != kStringProperty)
            return AudioUnitInstance::getProperty(id, scope, element, data, ioSize);
        if (OSStatus s = checkScopeElement(scope, element)) return s;
        lastGetSize = *ioSize;
        if (id == kStringProperty) {
            std::string* place;
            std::memcpy(&place, data, sizeof place);
            *place = text;
            return noErr;
        }
        *ioSize = std::min<UInt32>(*ioSize, UInt32(raw.size()));
        std::memcpy(data, raw.data(), *ioSize);
        return noErr;
    }
    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size) override {
        if (id != kRawProperty && id != kStringProperty)
            return AudioUnitInstance::setProperty(id, scope, element, data, size);
        if (OSStatus s = checkScopeElement(scope, element)) return s;
        lastSetSize = size;
        if (id == kStringProperty) {
            const std::string* place;
            std::memcpy(&place, data, sizeof place);
            text = *place;
        } else {
            const auto* bytes = static_cast<const unsigned char*>(data);
            raw.assign(bytes, bytes + size);
        }
        notifyPropertyChanged(id, scope, element);
        return noErr;
    }

    // Changes the raw property as the unit itself would, telling its listeners.
    void changeRaw(AudioUnitScope scope, AudioUnitElement element) {
        notifyPropertyChanged(kRawProperty, scope, element);
    }
};

inline Component recordingUnitComponent() {
    static const Component c = RegisterComponent(
        kRecordingUnitDescription, "Test: Recorder", "Remembers what is written to it",
        [](const ComponentDescription&, std::unique_ptr<AudioUnitInstance>& unit) {
            auto u = std::make_unique<RecordingUnit>();
            RecordingUnit::last = u.get();
            unit = std::move(u);
            return noErr;
        });
    return c;
}

} // namespace pt_test
