/*
 * Answers two property queries, for the encodable and the decodable format IDs, each from its own
 * catalogue list. Both calls look up the list first, then check the specifier and the pointers, so
 * an unknown property is reported ahead of any other error.
 */
#include "sonarith/platform/AudioFormatService.h"

#include <cstring>

#include "sonarith/platform/SndfileCatalog.h"
#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

namespace {

const std::vector<AudioFormatID>* listFor(AudioFormatPropertyID id) {
    if (id == kAudioFormatProperty_EncodeFormatIDs) return &detail::encodableFormatIDs();
    if (id == kAudioFormatProperty_DecodeFormatIDs) return &detail::decodableFormatIDs();
    return nullptr;
}

} // namespace

OSStatus AudioFormatGetPropertyInfo(AudioFormatPropertyID id, UInt32 specifierSize, const void*,
                                    UInt32* outSize) {
    const auto* list = listFor(id);
    if (!list) return kAudioFormatUnsupportedPropertyError;
    if (specifierSize != 0) return kAudioFormatBadSpecifierSizeError;
    if (!outSize) return paramErr;
    *outSize = UInt32(list->size() * sizeof(AudioFormatID));
    return noErr;
}

OSStatus AudioFormatGetProperty(AudioFormatPropertyID id, UInt32 specifierSize, const void*,
                                UInt32* ioSize, void* out) {
    const auto* list = listFor(id);
    if (!list) return kAudioFormatUnsupportedPropertyError;
    if (specifierSize != 0) return kAudioFormatBadSpecifierSizeError;
    if (!ioSize || (!out && *ioSize != 0)) return paramErr;
    // With 10 bytes of room and 4-byte IDs, 10 / 4 gives 2 entries, so at most 8 bytes are copied.
    // A short buffer cuts the list and still returns noErr.
    size_t count = std::min<size_t>(*ioSize / sizeof(AudioFormatID), list->size());
    if (count) std::memcpy(out, list->data(), count * sizeof(AudioFormatID));
    *ioSize = UInt32(count * sizeof(AudioFormatID));
    return noErr;
}

} // namespace sonarith::detail
