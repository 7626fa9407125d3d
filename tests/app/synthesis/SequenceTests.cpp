#include "SynthesisTestSupport.h"

#include "synthesis/PTConstantValue.h"
#include "synthesis/PTFade.h"
#include "synthesis/PTSynthesizerArray.h"

#include <gtest/gtest.h>

namespace {

// A flat block at a value, so that every sample tells which block made it.
std::shared_ptr<TestBlock> flat(double value, float width) {
    return lineBlock(value, value, false, width);
}

TEST(SequenceDivision, SharesFollowWidthsInSinglePrecision) {
    struct Case {
        std::vector<float> widths;
        uint32_t count;
        std::vector<uint32_t> shares;
    };
    const std::vector<Case> cases = {
        {{1, 3}, 8, {2, 6}},
        {{1, 3}, 7, {1, 6}}, // the first share, 1.75, is cut
        {{1, 1, 1}, 10, {3, 3, 4}},
        {{1, 0, 0, 1}, 4, {2, 0, 0, 2}},
        {{1, 1000000}, 100, {0, 100}},
        {{1, 1}, 0, {0, 0}},
        {{0, 0}, 5, {0, 0}}, // no width at all: nothing to share out
        // Above 2^24 the count itself rounds in single precision: the shares no longer add up.
        {{1, 1}, 16777217u, {8388608u, 8388608u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.widths) + " of " + std::to_string(c.count));
        EXPECT_EQ(PTSynthesizerArray::divideSamples(c.widths, c.count), c.shares);

        std::vector<std::shared_ptr<TestBlock>> blocks;
        for (float width : c.widths)
            blocks.push_back(flat(1.0, width));
        PTSynthesizerArray::synthesizerWithBlocks(blocks, c.count);
        for (size_t i = 0; i < blocks.size(); ++i)
            EXPECT_EQ(blocks[i]->requested(), std::vector<uint32_t>{c.shares[i]});
    }
}

TEST(Sequence, PlaysMembersInOrderSkippingEmptyOnes) {
    // Blocks of 0 samples at the start, between sounding blocks (also several in a row) and at the end.
    std::vector<std::shared_ptr<TestBlock>> blocks = {flat(9, 0), flat(1, 1), flat(9, 0), flat(9, 0),
                                                      flat(2, 1), flat(9, 0), flat(3, 2), flat(9, 0)};
    auto sequence = PTSynthesizerArray::synthesizerWithBlocks(blocks, 8);
    EXPECT_TRUE(sameBits(pull(*sequence), {1, 1, 2, 2, 3, 3, 3, 3}));
    EXPECT_EQ(sequence->sampleTime(), 8u);
}

TEST(Sequence, EmptyListIsSilence) {
    auto silence = PTSynthesizerArray::synthesizerWithBlocks(std::vector<std::shared_ptr<TestBlock>>{}, 5);
    EXPECT_EQ(silence->sampleCount(), 5u);
    EXPECT_TRUE(sameBits(pull(*silence), {0, 0, 0, 0, 0}));
}

TEST(Sequence, BlockWithoutSoundKeepsItsShareSilent) {
    std::vector<std::shared_ptr<TestBlock>> blocks = {flat(1, 1), std::make_shared<TestBlock>(1, nullptr),
                                                      flat(3, 1)};
    auto sequence = PTSynthesizerArray::synthesizerWithBlocks(blocks, 6);
    EXPECT_TRUE(sameBits(pull(*sequence), {1, 1, 0, 0, 3, 3}));
}

TEST(Sequence, HoldsItsLastSampleWhenMembersFallShort) {
    // Members that deliver fewer samples than the sequence counts (as single precision makes
    // them for very long sounds): the sequence holds its last sample, never reads past its list.
    auto shortBlock = std::make_shared<TestBlock>(
        1, [](uint32_t n) { return std::make_shared<PTLineSynthesizer>(0.0, 1.0, false, n - 1); });
    std::vector<std::shared_ptr<TestBlock>> blocks = {shortBlock};
    auto sequence = PTSynthesizerArray::synthesizerWithBlocks(blocks, 5);
    EXPECT_TRUE(sameBits(pull(*sequence, 7), {0, 0.25, 0.5, 0.75, 0.75, 0.75, 0.75}));

    auto again = PTSynthesizerArray::synthesizerWithBlocks(blocks, 5);
    std::vector<double> range(7);
    again->samplesInRange(0, 7, range.data());
    EXPECT_TRUE(sameBits(range, {0, 0.25, 0.5, 0.75, 0.75, 0.75, 0.75}));
    const uint32_t indices[] = {6, 0, 4, 1, 2, 5};
    std::vector<double> indexed(6);
    again->samplesAtIndices(indices, 6, indexed.data());
    EXPECT_TRUE(sameBits(indexed, {0.75, 0, 0.75, 0.25, 0.5, 0.75}));

    // The same above 2^24 samples, from the single-precision shares themselves.
    std::vector<std::shared_ptr<TestBlock>> halves = {lineBlock(0, 1), lineBlock(1, 2)};
    auto longSequence = PTSynthesizerArray::synthesizerWithBlocks(halves, 16777217u);
    double tail[3];
    longSequence->samplesInRange(16777214u, 3, tail);
    EXPECT_LT(tail[0], tail[1]);
    EXPECT_EQ(tail[1], tail[2]);
}

TEST(Fade, RampsTheGainOverItsSource) {
    struct Case {
        double left, right;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {{0, 1, {0, 0.25, 0.5, 0.75}}, {1, 0, {1, 0.75, 0.5, 0.25}}};
    std::vector<std::shared_ptr<TestBlock>> one = {flat(1.0, 1)};
    PTSynthesizableArray source(one);
    for (const Case& c : cases) {
        PTFade fade(source, c.left, c.right, 4);
        EXPECT_TRUE(sameBits(pull(fade), c.expected));
        EXPECT_EQ(fade.nextSample(), 0.0);
    }
}

TEST(Fade, OverAnEmptyCanvasIsSilence) {
    PTSynthesizableArray empty;
    PTFade fade(empty, 0.0, 1.0, 4);
    EXPECT_TRUE(sameBits(pull(fade), {0, 0, 0, 0}));
}

} // namespace
