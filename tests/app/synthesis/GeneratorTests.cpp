/*
 * Checks the curves of the basic generators against values worked out by hand, and the fast sine
 * and power estimates against the standard library. A table pairs each generator with its samples,
 * which are compared bit for bit, so the expected values are written with the arithmetic that
 * gives the same rounding. Further tests cover reading past the end, empty generators, constants,
 * and counts close to the limit of 32 bits.
 */
#include "SynthesisTestSupport.h"

#include "synthesis/PTAudioClip.h"
#include "synthesis/PTConstantValue.h"
#include "synthesis/PTFastMath.h"
#include "synthesis/PTLineSynthesizer.h"
#include "synthesis/PTPCMSynthesizer.h"
#include "synthesis/PTRandomSynthesizer.h"
#include "synthesis/PTSineSynthesizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr double kHalfPi = 1.5707963267948966;

std::shared_ptr<PTAudioClip> clipOf(std::vector<double> samples) {
    return PTAudioClip::audioClipeWithSamplingRate(44100.0, PTSampleBuffer::withSamples(samples));
}

struct GeneratorCase {
    const char* name;
    std::function<std::shared_ptr<PTSynthesizer>()> make;
    std::vector<double> expected;
};

TEST(Generators, DeliverTheirCurves) {
    // Lines and sines divide by the sample count, not by one less, so the end value itself is not
    // delivered: a line from 0 to 1 in 4 samples stops at 0.75. The minus zero that opens the
    // negative line matters, because the comparison looks at bits.
    const std::vector<GeneratorCase> cases = {
        {"rising line",
         [] { return std::make_shared<PTLineSynthesizer>(0.0, 1.0, false, 4); },
         {0, 0.25, 0.5, 0.75}},
        {"negative line",
         [] { return std::make_shared<PTLineSynthesizer>(0.0, 1.0, true, 4); },
         {-0.0, -0.25, -0.5, -0.75}},
        {"falling line", [] { return std::make_shared<PTLineSynthesizer>(1.0, 0.5, false, 2); }, {1.0, 0.75}},
        {"rising sine",
         [] { return std::make_shared<PTSineSynthesizer>(0.0, 1.0, false, 2); },
         {0.0, std::sin(kHalfPi / 2)}},
        {"falling sine",
         [] { return std::make_shared<PTSineSynthesizer>(1.0, 0.0, false, 2); },
         {1.0, std::sin(kHalfPi / 2 + kHalfPi)}},
        {"negative falling sine keeps its branch",
         [] { return std::make_shared<PTSineSynthesizer>(1.0, 0.0, true, 2); },
         {-1.0, -std::sin(kHalfPi / 2 + kHalfPi)}},
        {"flat sine",
         [] { return std::make_shared<PTSineSynthesizer>(0.5, 0.5, false, 3); },
         {0.5, 0.5, 0.5}},
        {"random through two nodes",
         [] {
             // Here the nodes span the first to the last sample, so the last node is reached: 3
             // samples over two nodes stand at 0, 0.5 and 1.
             return std::make_shared<PTRandomSynthesizer>(std::vector<double>{0, 1}, 3);
         },
         {0, 0.5, 1}},
        {"random through three nodes",
         [] {
             // The middle node falls on sample 2 of 0 to 4, with the samples between halfway along
             // each segment.
             return std::make_shared<PTRandomSynthesizer>(std::vector<double>{0, 1, 0}, 5);
         },
         {0, 0.5, 1, 0.5, 0}},
        {"random of one sample",
         [] {
             // With one sample there is no distance to divide by, and the first node is delivered.
             return std::make_shared<PTRandomSynthesizer>(std::vector<double>{0.3, 1}, 1);
         },
         {0.3}},
        {"random without nodes",
         [] { return std::make_shared<PTRandomSynthesizer>(std::vector<double>{}, 2); },
         {0, 0}},
        {"pcm stretched",
         [] {
             // The position in the clip is i * (size - 1) / count, here i * 1 / 4, so the clip's
             // last sample is approached but not reached.
             return std::make_shared<PTPCMSynthesizer>(*clipOf({0, 1}), 4);
         },
         {0, 0.25, 0.5, 0.75}},
        {"pcm is not the identity at equal length",
         [] {
             // With 3 samples from 3 the positions are 0, 2/3 and 4/3, which give 0, about 2.67
             // and about 5.33. The clip's own 4 and 8 do not appear.
             return std::make_shared<PTPCMSynthesizer>(*clipOf({0, 4, 8}), 3);
         },
         {0, (1.0 * 2 / 3) * 4, 4 + ((2.0 * 2) / 3 - 1) * 4}},
        {"pcm of one sample",
         [] { return std::make_shared<PTPCMSynthesizer>(*clipOf({0.7}), 3); },
         {0.7, 0.7, 0.7}},
        {"pcm of an empty clip", [] { return std::make_shared<PTPCMSynthesizer>(*clipOf({}), 2); }, {0, 0}},
    };
    for (const GeneratorCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto synthesizer = c.make();
        EXPECT_TRUE(sameBits(pull(*synthesizer), c.expected));
        EXPECT_EQ(synthesizer->sampleTime(), synthesizer->sampleCount());
    }
}

TEST(Generators, PastTheEndAndEmptyGiveSilenceAndStay) {
    // The first four have no samples at all, the others have two, so the same check covers
    // generators that are empty from the start and ones that run out.
    const std::vector<std::shared_ptr<PTSynthesizer>> synthesizers = {
        std::make_shared<PTLineSynthesizer>(1.0, 2.0, false, 0),
        std::make_shared<PTSineSynthesizer>(1.0, 2.0, false, 0),
        std::make_shared<PTRandomSynthesizer>(std::vector<double>{1, 2}, 0),
        std::make_shared<PTPCMSynthesizer>(*clipOf({1, 2}), 0),
        std::make_shared<PTLineSynthesizer>(1.0, 2.0, false, 2),
        std::make_shared<PTRandomSynthesizer>(std::vector<double>{1, 2}, 2),
        std::make_shared<PTPCMSynthesizer>(*clipOf({1, 2}), 2),
    };
    for (const auto& synthesizer : synthesizers) {
        SCOPED_TRACE(synthesizer->description());
        // Uses up the samples there are; the three reads that follow are all past the end.
        pull(*synthesizer);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(synthesizer->nextSample(), 0.0);
        EXPECT_EQ(synthesizer->sampleTime(), synthesizer->sampleCount());
    }
}

TEST(Generators, ConstantNeverAdvances) {
    PTConstantValue constant(0.25, 3);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(constant.nextSample(), 0.25);
    EXPECT_EQ(constant.sampleTime(), 0u);
    // The block starts out uninitialized, so its last element shows that the whole length was
    // filled.
    double block[5];
    constant.nextSamples(block, 5);
    EXPECT_EQ(block[4], 0.25);
    EXPECT_EQ(constant.sampleTime(), 0u);
}

TEST(Generators, BaseMakesSilenceAndDescribesItself) {
    PTSynthesizer base(7);
    EXPECT_EQ(base.nextSample(), 0.0);
    EXPECT_EQ(base.sampleTime(), 0u);

    // 4000000000 does not fit a signed 32-bit integer, so the description has to print the count
    // as unsigned.
    PTLineSynthesizer line(0, 1, false, 4000000000u);
    line.nextSample();
    EXPECT_EQ(line.description(), "<PTLineSynthesizer sample:1 in 4000000000>");
}

TEST(Generators, RandomCopiesItsNodes) {
    std::vector<double> nodes = {0, 1};
    PTRandomSynthesizer random(nodes, 2);
    // Changed after construction but before the first pull; a generator that referred to the
    // caller's vector would end on 5.
    nodes[1] = 5;
    EXPECT_TRUE(sameBits(pull(random), {0, 1}));
}

TEST(Generators, RandomAndPcmStayInsideTheirDataAtLargeCounts) {
    // Positions near the end of long stretches must not round up onto the last node or sample
    // and then read past it (AddressSanitizer watches the reads).
    PTRandomSynthesizer random(std::vector<double>{0, 1, 2}, 4000000000u);
    auto clip = clipOf({0, 1, 2});
    PTPCMSynthesizer pcm(*clip, 4000000000u);
    // The first two and the last three indices of the stretch. Doubling the largest ones already
    // exceeds 32 bits, so positions cannot be worked out in that width.
    const uint32_t last[] = {0, 1, 3999999997u, 3999999998u, 3999999999u};
    double randomSamples[5], pcmSamples[5];
    random.samplesAtIndices(last, 5, randomSamples);
    pcm.samplesAtIndices(last, 5, pcmSamples);
    // The last random sample lies exactly on the last node. The last PCM position is 3999999999 *
    // 2 / 4000000000, a little under 2, so its value must stay below 2.
    EXPECT_EQ(randomSamples[4], 2.0);
    EXPECT_LT(pcmSamples[4], 2.0);
    for (double sample : pcmSamples)
        EXPECT_TRUE(std::isfinite(sample));
}

TEST(FastMath, EstimatesStayWithinTheirBounds) {
    // The fixed seed draws the same arguments in each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> angle(0.0, 3.141592653589793);
    std::uniform_real_distribution<double> exponent(-60.0, 60.0);
    for (int i = 0; i < 200000; ++i) {
        const double x = angle(random);
        ASSERT_LE(std::fabs(std::sin(x) - PTFastMath::sinEstimate(x)), PTFastMath::kSinError) << x;
        // Odd rounds draw exponents from -60 to 60, even rounds from -1 to 1, so the range around
        // zero is covered densely as well.
        const double e = i % 2 ? exponent(random) : exponent(random) / 60.0;
        const double power = std::pow(2.0, e);
        // This bound is relative and grows with the power, while the one for the sine is absolute.
        ASSERT_LE(std::fabs(power - PTFastMath::exp2Estimate(e)), PTFastMath::kExp2RelativeError * power)
            << e;
    }
    // The ends, the peak and a tiny angle are tried directly, since random draws would hardly hit
    // them.
    for (double x : {0.0, 1.5707963267948966, 3.141592653589793, 1e-300})
        EXPECT_LE(std::fabs(std::sin(x) - PTFastMath::sinEstimate(x)), PTFastMath::kSinError);
}

} // namespace
