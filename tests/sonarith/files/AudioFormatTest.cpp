/*
 * Checks how SRAudioFormat prints and keeps a stream description, and which format IDs it lists.
 * The description cases compare whole strings, so a change in wording, spacing or number
 * formatting fails them. The round trip compares raw bytes, reserved field included. The remaining
 * tests tie the encodable IDs to the decodable ones and pin the exception for an unknown property.
 */
#include "sonarith/files/SRAudioFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace sonarith;
using namespace sonarith::detail;

using sonarith::fourcc;

TEST(AudioFormatTest, DescriptionFillsTheTemplate) {
    struct Case {
        AudioStreamBasicDescription desc;
        const char* text;
    };
    // Flag letters follow the bits from 1 up to 32 in the order f, b, s, p, h, n: 41 is 1 + 8 +
    // 32, hence fpn. Byte counts print as signed, so 0xFFFFFFFF becomes -1.
    const Case cases[] = {
        {{44100, fourcc("lpcm"), 41, 8, 1, 8, 1, 64, 0},
         "<SRAudioFormat: type: lpcm, flags: fpn, sampling rate: 44100.000000, Bpp: 8, fpp: 1, Bpf:8, cpf:1, bpc: 64"},
        {{48000, fourcc("flac"), 0, 0, 0, 0, 2, 24, 0},
         "<SRAudioFormat: type: flac, flags: , sampling rate: 48000.000000, Bpp: 0, fpp: 0, Bpf:0, cpf:2, bpc: 24"},
        // Bits above the six named ones are not shown.
        {{0, fourcc("ulaw"), 64 | 128, 1, 1, 1, 1, 8, 0},
         "<SRAudioFormat: type: ulaw, flags: , sampling rate: 0.000000, Bpp: 1, fpp: 1, Bpf:1, cpf:1, bpc: 8"},
        // The type ends at a zero byte; the rate is printed in single precision.
        {{44100.01, 0x61620000, 63, 0xFFFFFFFF, 0, 0, 0, 0, 0},
         "<SRAudioFormat: type: ab, flags: fbsphn, sampling rate: 44100.011719, Bpp: -1, fpp: 0, Bpf:0, cpf:0, bpc: 0"},
        {{}, "<SRAudioFormat: type: , flags: , sampling rate: 0.000000, Bpp: 0, fpp: 0, Bpf:0, cpf:0, bpc: 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(SRAudioFormat(c.desc).description(), c.text);
}

TEST(AudioFormatTest, FieldsAreIndependentAndTheRecordRoundTripsWhole) {
    AudioStreamBasicDescription d{22050, fourcc("lpcm"), 12, 4, 1, 4, 2, 16, 0xDEADBEEF};
    auto format = SRAudioFormat::formatWithCoreFormat(d);
    AudioStreamBasicDescription back = format->coreFormat();
    // A byte comparison works because the 8-byte rate and eight 4-byte fields leave no padding.
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
    format->setBitsPerChannel(24);
    // Setters derive nothing: 24-bit stereo would fill 6 bytes, yet the frame size stays 4.
    EXPECT_EQ(format->bytesPerFrame(), 4u);
    EXPECT_EQ(format->coreFormat().mReserved, 0xDEADBEEF);

    AudioStreamBasicDescription zero = SRAudioFormat().coreFormat();
    AudioStreamBasicDescription expected{};
    EXPECT_EQ(std::memcmp(&zero, &expected, sizeof zero), 0);
}

TEST(AudioFormatTest, FormatIDListsComeFromTheCodecsPresent) {
    auto enc = SRAudioFormat::encodableFormatIDs();
    auto dec = SRAudioFormat::decodableFormatIDs();
    for (const char* id : {"lpcm", "ulaw", "alaw", "flac", "alac", "vorb", "opus", ".mp3"}) {
        // The cast restores the five-byte array type of a literal, so IDs added here need exactly
        // four characters.
        int32_t code = int32_t(fourcc(*reinterpret_cast<const char(*)[5]>(id)));
        EXPECT_NE(std::find(enc.begin(), enc.end(), code), enc.end()) << id;
    }
    for (int32_t id : enc) EXPECT_NE(std::find(dec.begin(), dec.end(), id), dec.end());
    // libsndfile decodes MPEG layer II but cannot encode it.
    int32_t mp2 = int32_t(fourcc(".mp2"));
    EXPECT_NE(std::find(dec.begin(), dec.end(), mp2), dec.end());
    EXPECT_EQ(std::find(enc.begin(), enc.end(), mp2), enc.end());
    // No duplicates.
    auto sorted = enc;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST(AudioFormatTest, UnknownServicePropertyRaisesFormatException) {
    try {
        getArrayForProperty(fourcc("zzzz"));
        FAIL();
    } catch (const SonarithException& e) {
        EXPECT_EQ(e.name(), "AudioFormatException");
        // The reason carries the service's error code, in decimal and as characters, not the
        // property asked for.
        EXPECT_EQ(e.reason(), "1886547824 'prop'");
    }
    EXPECT_TRUE(makeArrayFromIntArray(nullptr, 0).empty());
}
