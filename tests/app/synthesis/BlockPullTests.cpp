/*
 * Checks that the ways of reading a synthesizer agree with pulling it sample by sample. A table of
 * makers builds a fresh synthesizer for each way, since pulling moves its position. The sequence
 * pulled one by one is the reference for blocks, ranges and scattered indices, which must match it
 * bit for bit, and for estimates, which must stay within the bounds they report.
 */
#include "SynthesisTestSupport.h"

#include "synthesis/PTAudioClip.h"
#include "synthesis/PTConstantValue.h"
#include "synthesis/PTFade.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTPCMSynthesizer.h"
#include "synthesis/PTRandomSynthesizer.h"
#include "synthesis/PTSynthesizerArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace {

// The length is an argument, so one maker can give several equal synthesizers, each starting at
// sample 0.
struct Maker {
    const char* name;
    std::function<std::shared_ptr<PTSynthesizer>(uint32_t)> make;
};

std::vector<Maker> makers() {
    // The makers' lambdas capture nothing and are called after this function has returned, so the
    // data they use has to be static.
    static const auto clip = PTAudioClip::audioClipeWithSamplingRate(
        44100, PTSampleBuffer::withSamples(std::vector<double>{0.5, -1, 0.25, 0.75, 0}));
    static const std::vector<std::shared_ptr<TestBlock>> inner = {
        sineBlock(0, 1), lineBlock(1, 0.5, true, 20), sineBlock(0.75, 0.25, true, 80)};
    return {
        {"line", [](uint32_t n) { return std::make_shared<PTLineSynthesizer>(-0.5, 1, false, n); }},
        {"sine", [](uint32_t n) { return std::make_shared<PTSineSynthesizer>(0.25, 1, true, n); }},
        {"falling sine", [](uint32_t n) { return std::make_shared<PTSineSynthesizer>(1, -0.5, false, n); }},
        {"random",
         [](uint32_t n) {
             return std::make_shared<PTRandomSynthesizer>(std::vector<double>{0, 0.9, -0.3, 1}, n);
         }},
        {"pcm", [](uint32_t n) { return std::make_shared<PTPCMSynthesizer>(*clip, n); }},
        {"sequence", [](uint32_t n) { return PTSynthesizerArray::synthesizerWithBlocks(inner, n); }},
        {"fade", [](uint32_t n) { return std::make_shared<PTFade>(PTSynthesizableArray(inner), 0.2, 1, n); }},
        {"loop",
         [](uint32_t n) { return std::make_shared<PTOscillator>(PTSynthesizableArray(inner), 7, n); }},
        {"loop without random access inside",
         [](uint32_t n) {
             // The inner synthesizer can be read only in order, which takes random access away
             // from the loop around it. The test recognizes this case by the word "without" in its
             // name.
             std::vector<std::shared_ptr<TestBlock>> plain = {std::make_shared<TestBlock>(1, [](uint32_t m) {
                 return std::make_shared<InOrderOnly>(std::make_shared<PTLineSynthesizer>(0, 1, false, m));
             })};
             return std::make_shared<PTOscillator>(PTSynthesizableArray(plain), 3, n);
         }},
    };
}

TEST(BlockPull, GivesTheSamplesOfNextSample) {
    const uint32_t n = 5003;
    // Indices in no order, and rising in runs that wrap around as an oscillator's read positions do.
    std::vector<uint32_t> shuffled(n), stepped(n);
    std::iota(shuffled.begin(), shuffled.end(), 0u);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    // 617 and 5003 share no factor, so each index turns up once. The run climbs by 617 up to 4936
    // and then wraps to 550.
    for (uint32_t i = 0; i < n; ++i)
        stepped[i] = uint32_t((uint64_t(i) * 617) % n);
    for (const Maker& maker : makers()) {
        SCOPED_TRACE(maker.name);
        const auto expected = pull(*maker.make(n), n + 3); // three past the end

        auto pieces = maker.make(n);
        std::vector<double> blockPulled(n + 3);
        // The blocks grow as 1, 4, 13, 40 and so on up to 3280, which makes 4916 samples. The next
        // size, 9841, is cut to the remaining 90, so the last block runs over the end of the
        // synthesizer.
        for (uint32_t done = 0, size = 1; done < n + 3; done += size, size = size * 3 + 1)
            pieces->nextSamples(blockPulled.data() + done, std::min(size, n + 3 - done));
        EXPECT_TRUE(sameBits(blockPulled, expected));
        // The three samples past the end must not move the position.
        EXPECT_EQ(pieces->sampleTime(), n);

        auto random = maker.make(n);
        ASSERT_TRUE(random->hasRandomAccess() ||
                    std::string(maker.name).find("without") != std::string::npos);
        if (!random->hasRandomAccess()) continue;
        std::vector<double> ranged(n + 3);
        random->samplesInRange(0, 1000, ranged.data());
        // The second range begins where the first stopped and goes three samples past the end,
        // where it must give the same values as pulling does.
        random->samplesInRange(1000, n + 3 - 1000, ranged.data() + 1000);
        EXPECT_TRUE(sameBits(ranged, expected));

        for (const std::vector<uint32_t>* indices : {&shuffled, &stepped}) {
            std::vector<double> indexed(n);
            random->samplesAtIndices(indices->data(), n, indexed.data());
            bool same = true;
            // Compared as bits, so that minus zero does not pass for zero.
            for (uint32_t i = 0; i < n; ++i)
                same = same && std::memcmp(&indexed[i], &expected[(*indices)[i]], sizeof(double)) == 0;
            EXPECT_TRUE(same);
        }

        std::vector<double> estimates(n), bounds(n);
        random->estimatesInRange(0, n, estimates.data(), bounds.data());
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_LE(std::fabs(estimates[i] - expected[i]), bounds[i]) << i;
            // A bound of zero is a promise that the estimate is the sample itself, down to the
            // last bit.
            if (bounds[i] == 0.0) {
                ASSERT_EQ(std::memcmp(&estimates[i], &expected[i], sizeof(double)), 0) << i;
            }
        }
        // Ranges, indices and estimates have all been read from this object by now, and none of
        // them may have moved its position.
        EXPECT_EQ(random->sampleTime(), 0u);
    }
}

} // namespace
