/*
 * Writes audio clips to a keyed archive and reads them back, checking that the sampling rate and
 * the raw bytes survive. A registry ties the class to its name for the reader, and each test
 * decodes by the key it encoded with. One test stores a clip and its copy to show that their
 * common buffer is written once; the other stores a clip that has no buffer.
 */
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTSampleBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

KeyedClassRegistry clipRegistry() {
    KeyedClassRegistry registry;
    registry.registerClass<PTAudioClip>("PTAudioClip");
    return registry;
}

TEST(AudioClipCoding, RestoresTheRateAndEveryByte) {
    // Odd bit patterns (a NaN payload, minus zero) and trailing bytes that fill no sample.
    std::vector<unsigned char> bytes(8007);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    const double odd[] = {-0.0, std::numeric_limits<double>::denorm_min()};
    std::memcpy(bytes.data(), odd, sizeof odd);
    auto clip = PTAudioClip::audioClipeWithSamplingRate(44100, PTSampleBuffer::withBytes(bytes.data(), bytes.size()));
    auto copy = clip->copy();

    KeyedArchiver archiver;
    archiver.encodeObject(clip.get(), "clip");
    archiver.encodeObject(copy.get(), "copy");
    QByteArray archive = archiver.finishEncoding();
    // Copies share their buffer, and the file holds it once.
    EXPECT_EQ(archive.count(QByteArray(reinterpret_cast<const char*>(bytes.data()), 8007)), 1);

    KeyedClassRegistry registry = clipRegistry();
    KeyedUnarchiver reader(archive, registry);
    for (const char* key : {"clip", "copy"}) {
        auto restored = reader.decodeObjectOfClassForKey<PTAudioClip>(key);
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->samplingRate(), 44100);
        EXPECT_EQ(restored->sampleCount(), 1000u);
        ASSERT_EQ(restored->data()->byteLength(), bytes.size());
        // Bytes are compared because == on doubles would take minus zero for zero and would find a
        // NaN unequal to itself.
        EXPECT_EQ(std::memcmp(restored->data()->bytes(), bytes.data(), bytes.size()), 0);
    }
}

TEST(AudioClipCoding, AnEmptyClipStaysEmpty) {
    KeyedArchiver archiver;
    // The clip is built with a null buffer, which must come back as zero samples with the rate
    // kept.
    archiver.encodeObject(PTAudioClip::audioClipeWithSamplingRate(8000, nullptr).get(), "clip");
    KeyedClassRegistry registry = clipRegistry();
    KeyedUnarchiver reader(archiver.finishEncoding(), registry);
    auto restored = reader.decodeObjectOfClassForKey<PTAudioClip>("clip");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->samplingRate(), 8000);
    EXPECT_EQ(restored->sampleCount(), 0u);
}

} // namespace
