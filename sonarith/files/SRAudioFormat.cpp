/*
 * Holds one stream description, renders it as text and reads the format service's lists of format
 * IDs. A list is read in two queries, the first for its size and the second for its data, into a
 * vector allocated between them. Both statuses go through CheckFormatStatus, and no list is kept
 * between calls.
 */
#include "sonarith/files/SRAudioFormat.h"

#include <cstdio>

#include "sonarith/units/SonarithStatus.h"
#include "sonarith/platform/AudioFormatService.h"

namespace sonarith {

using namespace detail;

SRAudioFormat::SRAudioFormat() : _format{} {}

SRAudioFormat::SRAudioFormat(const AudioStreamBasicDescription& coreFormat) : _format(coreFormat) {}

std::shared_ptr<SRAudioFormat> SRAudioFormat::formatWithCoreFormat(const AudioStreamBasicDescription& coreFormat) {
    return std::make_shared<SRAudioFormat>(coreFormat);
}

std::vector<int32_t> SRAudioFormat::encodableFormatIDs() {
    return getArrayForProperty(kAudioFormatProperty_EncodeFormatIDs);
}

std::vector<int32_t> SRAudioFormat::decodableFormatIDs() {
    return getArrayForProperty(kAudioFormatProperty_DecodeFormatIDs);
}

std::string SRAudioFormat::description() const {
    std::string type;
    // Takes the bytes from the highest down, so 0x6C70636D gives "lpcm"; a zero byte ends the
    // text, and an ID of 0 leaves it empty.
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((_format.mFormatID >> shift) & 0xFF);
        if (c == 0) break;
        type += c;
    }
    // The letter at index n stands for flag bit n: flags of 9 (bits 0 and 3) give "fp".
    static const char kLetters[] = "fbsphn";
    std::string flags;
    for (int bit = 0; bit < 6; ++bit)
        if (_format.mFormatFlags & (1u << bit)) flags += kLetters[bit];
    char text[512];
    std::snprintf(text, sizeof text,
                  "<SRAudioFormat: type: %s, flags: %s, sampling rate: %f, Bpp: %d, fpp: %d, Bpf:%d, cpf:%d, bpc: %d",
                  type.c_str(), flags.c_str(), double(float(_format.mSampleRate)), int(_format.mBytesPerPacket),
                  int(_format.mFramesPerPacket), int(_format.mBytesPerFrame), int(_format.mChannelsPerFrame),
                  int(_format.mBitsPerChannel));
    return text;
}

std::vector<int32_t> getArrayForProperty(AudioFormatPropertyID propertyID) {
    UInt32 size = 0;
    CheckFormatStatus(AudioFormatGetPropertyInfo(propertyID, 0, nullptr, &size));
    // The size is in bytes, four to an ID: 12 bytes make three IDs.
    size_t count = size / 4;
    std::vector<int32_t> ids(count);
    UInt32 ioSize = UInt32(count * 4);
    CheckFormatStatus(AudioFormatGetProperty(propertyID, 0, nullptr, &ioSize, ids.data()));
    return makeArrayFromIntArray(ids.data(), count);
}

std::vector<int32_t> makeArrayFromIntArray(const int32_t* values, size_t count) {
    // With a count of zero the pointer is never read, so it may be null.
    return count ? std::vector<int32_t>(values, values + count) : std::vector<int32_t>();
}

} // namespace sonarith
