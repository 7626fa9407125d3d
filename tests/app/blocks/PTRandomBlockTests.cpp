// The random block: its nodes and node counts, outlines in both kinds of position, synthesizer
// signs, the slider bound to the randomness with undo, copying.
#include <QSlider>
#include <cmath>
#include <set>
#include <QApplication>
#include <gtest/gtest.h>

#include "BlockTestSupport.h"
#include "blocks/PTRandomBlock.h"
#include "synthesis/PTSynthesizer.h"

namespace {

std::vector<double> samplesOf(const PTBlock& b, uint32_t n) {
    auto s = b.synthesizerWithSampleCount(n);
    std::vector<double> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(s->nextSample());
    return out;
}

TEST(PTRandomBlock, StartsWithTwoHundredFreshNodes) {
    PTRandomBlock b;
    EXPECT_EQ(b.width(), 300.0f);
    EXPECT_EQ(b.minWidth(), 55.0f);
    EXPECT_TRUE(b.allowsDoubleSize());
    EXPECT_EQ(b.helpAnchor(), "Random Block Help");
    EXPECT_EQ(b.randomness(), 0.2f);
    EXPECT_EQ(b.nodeCount(), 41u);
    ASSERT_EQ(b.nodes().size(), 200u);
    double lo = 1, hi = -1;
    for (double v : b.nodes()) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -1.0);
    EXPECT_LE(hi, 1.0);
    EXPECT_LT(lo, -0.5); // spread over the range, both signs
    EXPECT_GT(hi, 0.5);
    EXPECT_NE(PTRandomBlock().nodes(), b.nodes());
    EXPECT_EQ(b.slider()->value(), 200);
    EXPECT_EQ(b.slider()->parentWidget()->geometry().left(), 5);
}

TEST(PTRandomBlock, RandomnessChoosesTheNodeCount) {
    const std::pair<float, uint32_t> cases[] = {{0, 2}, {0.2f, 41}, {0.5f, 101}, {1, 200}, {-0.5f, 0}};
    PTRandomBlock b;
    for (auto [randomness, count] : cases) {
        b.setRandomness(randomness);
        EXPECT_EQ(b.nodeCount(), count) << randomness;
    }
}

TEST(PTRandomBlock, OutlineRunsThroughTheNodesInUse) {
    PTRandomBlock b;
    b.setNodes(std::vector<double>(200, 0.0));
    std::vector<double> nodes = b.nodes();
    nodes[0] = -0.5;
    nodes[1] = 1.0;
    b.setNodes(nodes);
    b.setRandomness(0); // 2 nodes: from the left edge to the right edge
    QPainterPath p = b.path();
    ASSERT_EQ(p.elementCount(), 5);
    EXPECT_EQ(QPointF(p.elementAt(1)), QPointF(0, 49 * 0.5));  // magnitude above the line
    EXPECT_EQ(QPointF(p.elementAt(2)), QPointF(299, 49));
    EXPECT_EQ(QPointF(p.elementAt(3)), QPointF(299, 0));

    b.setPosition(PTBlockPositionBoth); // 100 high, about the middle
    p = b.path();
    EXPECT_EQ(QPointF(p.elementAt(0)), QPointF(0, 50));
    EXPECT_EQ(QPointF(p.elementAt(1)), QPointF(0, 99 * 0.5 * -0.5 + 50));
    EXPECT_EQ(QPointF(p.elementAt(2)), QPointF(299, 99 * 0.5 + 50));
    EXPECT_EQ(QPointF(p.elementAt(3)), QPointF(299, 50));

    b.setRandomness(1); // all 200 nodes, each at an x of its own
    std::set<double> xs;
    p = b.path();
    for (int i = 0; i < p.elementCount(); ++i) xs.insert(p.elementAt(i).x);
    EXPECT_EQ(xs.size(), 200u);
}

TEST(PTRandomBlock, SynthesizerSignsFollowThePosition) {
    PTRandomBlock b;
    b.setRandomness(1);
    // With as many samples as nodes every sample is exactly one node.
    struct Case {
        int32_t position;
        double (*expected)(double);
    } cases[] = {
        {PTBlockPositionUpper, [](double v) { return std::fabs(v); }},
        {PTBlockPositionLower, [](double v) { return -std::fabs(v); }},
        {PTBlockPositionBoth, [](double v) { return v; }},
    };
    for (const Case& c : cases) {
        b.setPosition(c.position);
        std::vector<double> s = samplesOf(b, 200);
        for (size_t i = 0; i < 200; ++i) ASSERT_NEAR(s[i], c.expected(b.nodes()[i]), 1e-12) << c.position << " " << i;
    }
    // Only the nodes in use: two nodes make a straight line from the first to the second.
    b.setRandomness(0);
    b.setPosition(PTBlockPositionBoth);
    std::vector<double> s = samplesOf(b, 3);
    EXPECT_EQ(s[0], b.nodes()[0]);
    EXPECT_EQ(s[2], b.nodes()[1]);
}

TEST(PTRandomBlock, AStoredListShorterThanTheCountIsNotReadPast) {
    PTRandomBlock b;
    b.setRandomness(1);
    b.setNodes({0.25, -0.75});
    EXPECT_EQ(samplesOf(b, 3), (std::vector<double>{0.25, 0.5, 0.75}));
    EXPECT_EQ(b.path().elementCount(), 1 + 2 + 1 + 1);
    b.setNodes({});
    EXPECT_EQ(samplesOf(b, 2), (std::vector<double>{0, 0}));
}

TEST(PTRandomBlock, SliderAndRandomnessFollowEachOtherWithUndo) {
    BlockTestWindow w;
    auto b = std::make_shared<PTRandomBlock>();
    w.add(b);
    b->slider()->setValue(500); // as a release of the slider does
    EXPECT_EQ(b->randomness(), 0.5f);
    EXPECT_EQ(w.undo().undoActionName(), "Change Randomness");
    QApplication::processEvents();
    w.undo().undo();
    EXPECT_EQ(b->randomness(), 0.2f);
    EXPECT_EQ(b->slider()->value(), 200);
    w.undo().redo();
    EXPECT_EQ(b->slider()->value(), 500);
    b->setRandomness(0.5f); // the current value records nothing
    QApplication::processEvents();
    w.undo().undo();
    EXPECT_EQ(b->randomness(), 0.2f);
    EXPECT_FALSE(w.undo().canUndo());
}

TEST(PTRandomBlock, CopiesCarryTheNodesAndRandomness) {
    PTRandomBlock b;
    b.setRandomness(0.7f);
    b.setPosition(PTBlockPositionLower);
    auto c = std::dynamic_pointer_cast<PTRandomBlock>(b.copy());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->nodes(), b.nodes());
    EXPECT_EQ(c->randomness(), 0.7f);
    EXPECT_EQ(c->slider()->value(), 700);
    EXPECT_EQ(c->position(), PTBlockPositionLower);
    EXPECT_EQ(samplesOf(*c, 50), samplesOf(b, 50));
}

} // namespace
