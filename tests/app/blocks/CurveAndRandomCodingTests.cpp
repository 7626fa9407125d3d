// Curve and random blocks in project files: their values survive a round trip (a flipped curve
// keeps its stored values rather than swapping them again), absent keys read as the file format
// says, and a node list of another length than the block's own is taken as it is.
#include <cmath>
#include <limits>
#include <QSlider>
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTRandomBlock.h"
#include "synthesis/PTSynthesizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

KeyedClassRegistry registry() {
    KeyedClassRegistry r;
    r.registerClass<PTLineBlock>("PTLineBlock");
    r.registerClass<PTSineBlock>("PTSineBlock");
    r.registerClass<PTRandomBlock>("PTRandomBlock");
    return r;
}

QByteArray archiveOf(const Coding& object) {
    KeyedArchiver archiver;
    archiver.encodeObject(&object, "block");
    return archiver.finishEncoding();
}

std::shared_ptr<PTBlock> decode(const QByteArray& data) {
    KeyedClassRegistry r = registry();
    KeyedUnarchiver reader(data, r);
    return reader.decodeObjectOfClassForKey<PTBlock>("block");
}

// An object stored under a block's class name with the keys the test writes.
struct Written : Coding {
    QString className;
    std::function<void(KeyedArchiver&)> keys;
    QStringList archiveClassNames() const override { return {className, "PTBlock", "NSObject"}; }
    void encodeWithCoder(KeyedArchiver& c) const override { keys(c); }
    void initWithCoder(KeyedUnarchiver&) override {}
};

std::shared_ptr<PTRandomBlock> decodeRandom(std::function<void(KeyedArchiver&)> keys) {
    Written w;
    w.className = "PTRandomBlock";
    w.keys = std::move(keys);
    return std::dynamic_pointer_cast<PTRandomBlock>(decode(archiveOf(w)));
}

std::vector<double> samplesOf(const PTBlock& b, uint32_t n) {
    auto s = b.synthesizerWithSampleCount(n);
    std::vector<double> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(s->nextSample());
    return out;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(CurveBlockCoding, RoundTripKeepsKindValuesFlipAndPosition) {
    struct Case {
        bool sine;
        double left, right;
        bool flipped;
        int32_t position;
    } cases[] = {
        {false, 0.3, 0.8, true, PTBlockPositionUpper}, // stored flipped: the flip must not swap them again
        {true, 0.3, 0.8, true, PTBlockPositionLower},
        {true, 0.1 + 0.2, 1.0 / 3.0, false, PTBlockPositionUpper},
        {false, 0.0, 0.0, false, PTBlockPositionLower},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.sine ? "sine " : "line ") << c.left << " " << c.right);
        std::shared_ptr<PTCurveBlock> block;
        if (c.sine) block = std::make_shared<PTSineBlock>();
        else block = std::make_shared<PTLineBlock>();
        block->setFlipped(c.flipped);
        block->setLeftValue(c.left);
        block->setRightValue(c.right);
        block->setPosition(c.position);
        block->setWidth(87.25f);

        auto restored = std::dynamic_pointer_cast<PTCurveBlock>(decode(archiveOf(*block)));
        ASSERT_TRUE(restored);
        EXPECT_EQ(std::dynamic_pointer_cast<PTSineBlock>(restored) != nullptr, c.sine);
        EXPECT_EQ(restored->flipped(), c.flipped);
        EXPECT_EQ(restored->leftValue(), c.left);
        EXPECT_EQ(restored->rightValue(), c.right);
        EXPECT_EQ(restored->position(), c.position);
        EXPECT_EQ(restored->width(), 87.25f);
        EXPECT_TRUE(sameBits(samplesOf(*restored, 300), samplesOf(*block, 300)));
    }
}

TEST(CurveBlockCoding, ArchiveNamesTheClassAndItsBases) {
    PTSineBlock sine;
    EXPECT_EQ(sine.archiveClassNames(),
              (QStringList{"PTSineBlock", "PTCurveBlock", "PTBlock", "NSView", "NSResponder", "NSObject"}));
    EXPECT_EQ(PTLineBlock().archiveClassNames().first(), "PTLineBlock");
    EXPECT_EQ(PTRandomBlock().archiveClassNames().first(), "PTRandomBlock");
}

TEST(RandomBlockCoding, RoundTripKeepsEveryNodeAndTheRandomness) {
    PTRandomBlock block;
    block.setRandomness(0.73f);
    block.setPosition(PTBlockPositionBoth);
    block.setWidth(412.0f);

    auto restored = std::dynamic_pointer_cast<PTRandomBlock>(decode(archiveOf(block)));
    ASSERT_TRUE(restored);
    EXPECT_TRUE(sameBits(restored->nodes(), block.nodes())); // not the fresh nodes of its constructor
    EXPECT_EQ(restored->randomness(), 0.73f);
    EXPECT_EQ(restored->nodeCount(), block.nodeCount());
    EXPECT_EQ(restored->position(), PTBlockPositionBoth);
    EXPECT_EQ(restored->width(), 412.0f);
    EXPECT_TRUE(sameBits(samplesOf(*restored, 1000), samplesOf(block, 1000)));
}

TEST(RandomBlockCoding, AbsentKeysAndOtherNodeCounts) {
    // No "randomness": 0, so two nodes are in use.
    auto noRandomness = decodeRandom([](KeyedArchiver& c) {
        c.encodeDoubles(std::vector<double>{0.5, -0.25, 1.0}, "nodes");
    });
    ASSERT_TRUE(noRandomness);
    EXPECT_EQ(noRandomness->randomness(), 0.0f);
    EXPECT_EQ(noRandomness->nodeCount(), 2u);
    EXPECT_EQ(noRandomness->nodes(), (std::vector<double>{0.5, -0.25, 1.0}));

    // No "nodes": no nodes at all; the block is silent and still draws.
    auto noNodes = decodeRandom([](KeyedArchiver& c) { c.encodeFloat(1.0f, "randomness"); });
    ASSERT_TRUE(noNodes);
    EXPECT_TRUE(noNodes->nodes().empty());
    EXPECT_EQ(samplesOf(*noNodes, 4), (std::vector<double>(4, 0.0)));
    noNodes->path();

    // Fewer nodes than the randomness asks for: only those are used.
    auto few = decodeRandom([](KeyedArchiver& c) {
        c.encodeInt(PTBlockPositionBoth, "position");
        c.encodeDoubles(std::vector<double>{-1.0, 1.0}, "nodes");
        c.encodeFloat(1.0f, "randomness");
    });
    ASSERT_TRUE(few);
    EXPECT_EQ(samplesOf(*few, 3), (std::vector<double>{-1.0, 0.0, 1.0}));

    // More than the block's own 200 are kept, so they are written back unchanged.
    std::vector<double> many(250);
    for (size_t i = 0; i < many.size(); ++i) many[i] = double(i) / 250.0;
    auto more = decodeRandom([&](KeyedArchiver& c) { c.encodeDoubles(many, "nodes"); });
    ASSERT_TRUE(more);
    auto again = std::dynamic_pointer_cast<PTRandomBlock>(decode(archiveOf(*more)));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->nodes(), many);
}

TEST(RandomBlockCoding, RandomnessOutsideZeroToOneIsHeldAtTheNearerEnd) {
    for (auto [stored, read] : {std::pair{-0.5f, 0.0f}, {1.5f, 1.0f}, {1e30f, 1.0f}, {0.4f, 0.4f}}) {
        SCOPED_TRACE(stored);
        auto block = decodeRandom([r = stored](KeyedArchiver& c) { c.encodeFloat(r, "randomness"); });
        ASSERT_TRUE(block);
        EXPECT_EQ(block->randomness(), read);
        EXPECT_EQ(block->slider()->value(), int(std::lround(double(read) * block->slider()->maximum())));
    }
    // What is no finite number has no place on the slider; nodes must be numbers.
    for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity()})
        EXPECT_THROW(decodeRandom([bad](KeyedArchiver& c) { c.encodeFloat(bad, "randomness"); }), KeyedArchiveError);
    EXPECT_THROW(decodeRandom([](KeyedArchiver& c) { c.encodeString("many", "nodes"); }), KeyedArchiveError);
}

} // namespace
