/*
 * Checks how clips count and share their samples, and how sample buffers are laid out in memory. A
 * clip derives its sample count from the byte length of its buffer, and a copy refers to the same
 * buffer as the original. The buffer tests cover alignment, zeroed contents and prefaulting, which
 * must leave written samples as they are.
 */
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTSampleBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(AudioClip, CountsWholeSamplesOfItsBuffer) {
    // Both lengths give 1000 samples: 8007 / 8 leaves 7 bytes that count in byteLength but make no
    // sample.
    for (size_t bytes : {8000u, 8007u}) {
        std::vector<std::byte> data(bytes, std::byte{1});
        auto clip =
            PTAudioClip::audioClipeWithSamplingRate(22050, PTSampleBuffer::withBytes(data.data(), bytes));
        EXPECT_EQ(clip->sampleCount(), 1000u);
        EXPECT_EQ(clip->data()->byteLength(), bytes);
        EXPECT_EQ(clip->samplingRate(), 22050);
    }
    EXPECT_EQ(PTAudioClip(44100, nullptr).sampleCount(), 0u);
}

TEST(AudioClip, CopySharesTheBuffer) {
    auto clip = PTAudioClip::audioClipeWithSamplingRate(
        48000, PTSampleBuffer::withSamples(std::vector<double>{0.5, -0.25}));
    auto copy = clip->copy();
    EXPECT_NE(copy, clip);
    EXPECT_EQ(copy->data(), clip->data());
    EXPECT_EQ(copy->samplingRate(), 48000);
    EXPECT_EQ(copy->data()->samples()[1], -0.25);
}

TEST(SampleBuffer, LargeBuffersAreZeroedAndHugePageAligned) {
    for (size_t bytes : {size_t(24), size_t(3) << 20}) {
        PTSampleBuffer buffer(bytes);
        // From 2 MiB upward a buffer starts on a 2 MiB boundary, smaller ones on 64 bytes; the
        // sizes here, 24 bytes and 3 MiB, take one branch each.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.bytes()) %
                      (bytes >= (size_t(2) << 20) ? (2u << 20) : 64u),
                  0u);
        double* samples = buffer.mutableSamples();
        EXPECT_EQ(samples[0], 0.0);
        EXPECT_EQ(samples[bytes / 8 - 1], 0.0);
        samples[bytes / 8 - 1] = 1.0; // the whole length is writable
    }
}

TEST(SampleBuffer, PrefaultingLeavesTheContents) {
    // Two parts of a buffer of two huge pages, one of them already written.
    const size_t count = (size_t(4) << 20) / 8;
    PTSampleBuffer buffer(count * 8);
    double* samples = buffer.mutableSamples();
    samples[1] = 0.5;
    samples[count - 1] = -0.25;
    buffer.prefault(0, 2);
    buffer.prefault(1, 2);
    buffer.prefault(2, 2); // no such part
    EXPECT_EQ(samples[0], 0.0);
    EXPECT_EQ(samples[1], 0.5);
    EXPECT_EQ(samples[count / 2], 0.0);
    EXPECT_EQ(samples[count - 1], -0.25);
}

} // namespace
