// The block's keys in project files: they read back through the setters, absent keys give the
// defaults of a fresh block, and values no block can take are refused.
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "blocks/PTBlock.h"
#include "BlockTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Objects are archived in memory under the key "block" and decoded again with the classes of
// blockRegistry. A real block takes this path through roundTrip; Bare and Forged are no blocks, so
// their tests repeat the same steps by hand. Both merely claim a block's class names, which makes
// the decoder build a real block from an archive with no keys or with a single chosen one.
class CodedDoubleBlock : public DoubleBlock {
public:
    // The own name goes in front of the base's list; the dynamic cast in RestoresEveryBaseKey
    // fails if the decoder falls back to a plain PTBlock.
    QStringList archiveClassNames() const override { return QStringList{"CodedDoubleBlock"} + PTBlock::archiveClassNames(); }
};

KeyedClassRegistry blockRegistry() {
    KeyedClassRegistry registry;
    registry.registerClass<PTBlock>("PTBlock");
    registry.registerClass<CodedDoubleBlock>("CodedDoubleBlock");
    return registry;
}

std::shared_ptr<PTBlock> roundTrip(const PTBlock& block) {
    KeyedArchiver archiver;
    archiver.encodeObject(&block, "block");
    KeyedClassRegistry registry = blockRegistry();
    KeyedUnarchiver reader(archiver.finishEncoding(), registry);
    return reader.decodeObjectOfClassForKey<PTBlock>("block");
}

TEST(PTBlockCoding, RestoresEveryBaseKey) {
    auto block = std::make_shared<CodedDoubleBlock>();
    // Each value differs from a fresh block's, so a lost key shows up. The width stays above the
    // minimum, 73.5 against 41.25, and is therefore not clamped.
    block->setWidth(73.5f);
    block->setMinWidth(41.25f);
    block->setFlipped(true);
    block->setResizable(false);
    block->setPosition(PTBlockPositionBoth);
    block->setColor(QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.8f));

    auto restored = roundTrip(*block);
    ASSERT_TRUE(std::dynamic_pointer_cast<CodedDoubleBlock>(restored));
    EXPECT_EQ(restored->width(), 73.5f);
    EXPECT_EQ(restored->minWidth(), 41.25f);
    EXPECT_TRUE(restored->flipped());
    EXPECT_FALSE(restored->resizable());
    EXPECT_EQ(restored->position(), PTBlockPositionBoth);
    // The height has no setter call here: it follows from the restored position, two halves of
    // blockHeight().
    EXPECT_EQ(restored->frame().size.height, 2 * PTBlock::blockHeight());
    EXPECT_EQ(restored->color(), block->color());
}

TEST(PTBlockCoding, AbsentKeysGiveTheDefaults) {
    // An object of the class with no keys at all.
    struct Bare : Coding {
        QStringList archiveClassNames() const override { return {"CodedDoubleBlock", "PTBlock", "NSObject"}; }
        void encodeWithCoder(KeyedArchiver&) const override {}
        void initWithCoder(KeyedUnarchiver&) override {}
    } bare;
    KeyedArchiver archiver;
    archiver.encodeObject(&bare, "block");
    KeyedClassRegistry registry = blockRegistry();
    KeyedUnarchiver reader(archiver.finishEncoding(), registry);
    auto block = reader.decodeObjectOfClassForKey<PTBlock>("block");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->width(), 30.0f); // clamped up to the class's own minimum
    EXPECT_EQ(block->minWidth(), 0.0f);
    EXPECT_FALSE(block->flipped());
    // A missing flag reads as false, whereas a newly constructed PTBlock is resizable.
    EXPECT_FALSE(block->resizable());
    EXPECT_EQ(block->position(), 0);
    EXPECT_FALSE(block->color().isValid());
}

// Writes a base block's keys with one of them replaced.
struct Forged : Coding {
    const char* key;
    double value;
    QStringList archiveClassNames() const override { return {"PTBlock", "NSObject"}; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        // The position is written as an integer and the widths as doubles; the cast is exact for
        // the small whole numbers in the table.
        if (QLatin1String(key) == QLatin1String("position")) c.encodeInt(static_cast<int32_t>(value), key);
        else c.encodeDouble(value, key);
    }
    void initWithCoder(KeyedUnarchiver&) override {}
};

TEST(PTBlockCoding, RefusesValuesNoBlockCanTake) {
    struct Case {
        const char* key;
        double value;
        // Part of the expected message. The 1e30 case leaves the number out, so its printed form
        // is not pinned down.
        const char* reason;
    } cases[] = {
        {"position", 1, "cannot take both halves"},
        {"position", 7, "7 is not a block position"},
        {"position", -1, "-1 is not a block position"},
        {"width", -5, "a block width of -5 points"},
        {"minWidth", 1e30, "a block width of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Forged forged;
        forged.key = c.key;
        forged.value = c.value;
        KeyedArchiver archiver;
        archiver.encodeObject(&forged, "block");
        KeyedClassRegistry registry = blockRegistry();
        KeyedUnarchiver reader(archiver.finishEncoding(), registry);
        try {
            reader.decodeObjectOfClassForKey<PTBlock>("block");
            // Unlike FAIL, this does not return from the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const KeyedArchiveError& e) {
            EXPECT_TRUE(e.reason().startsWith("PTBlock (object 1): ")) << e.what();
            EXPECT_TRUE(e.reason().contains(QLatin1String(c.reason))) << e.what();
        }
    }
}

} // namespace
