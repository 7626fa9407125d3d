// Loop and fade blocks in project files: inner blocks to any depth, the loop count and the fade
// values come back; the width follows the restored inner blocks; counts no field could show are
// refused.
#include <QLineEdit>
#include <gtest/gtest.h>

#include "ContainerBlockTestSupport.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "containers/PTBlockViews.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTWaveCanvas.h"

namespace {

// Files are read as models (inner blocks and all), then shown as views.
KeyedClassRegistry registry() {
    KeyedClassRegistry r;
    r.registerClass<PTBlockModel>("PTBlock");
    r.registerClass<PTLoopBlockModel>("PTLoopBlock");
    r.registerClass<PTFadeBlockModel>("PTFadeBlock");
    return r;
}

std::shared_ptr<PTBlock> roundTrip(const Coding& object, const char* storedFadeName = nullptr) {
    KeyedArchiver archiver;
    archiver.encodeObject(&object, "block");
    KeyedClassRegistry r = registry();
    KeyedUnarchiver reader(archiver.finishEncoding(), r);
    if (storedFadeName) reader.setClass("PTFadeBlock", storedFadeName);
    return makeBlockView(*reader.decodeObjectOfClassForKey<PTBlockModel>("block"));
}

// A loop block's keys with "loopCount" written as given (absent for nullopt).
struct StoredLoop : Coding {
    std::optional<int32_t> count;
    QStringList archiveClassNames() const override { return {"PTLoopBlock", "PTBlock", "NSObject"}; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeFloat(50, "width");
        if (count) c.encodeInt(*count, "loopCount");
    }
    void initWithCoder(KeyedUnarchiver&) override {}
};

} // namespace

TEST(PTContainerBlockCoding, RestoresInnerBlocksCountsAndValues) {
    auto loop = std::make_shared<PTLoopBlock>();
    loop->setLoopCount(7);
    loop->canvas()->addBlock(plainBlock(30));
    auto fade = std::make_shared<PTFadeBlock>();
    fade->canvas()->addBlock(plainBlock(45));
    fade->setLeftValue(0.3);
    fade->setFlipped(true); // the stored values must win over the swap the flip makes on reading
    fade->setLeftValue(0.25);
    fade->setRightValue(0.8);
    loop->canvas()->addBlock(fade);

    auto restored = std::dynamic_pointer_cast<PTLoopBlock>(roundTrip(*loop));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->loopCount(), 7u);
    EXPECT_EQ(restored->loopCountField()->text(), "7");
    ASSERT_EQ(restored->blocks().size(), 2u);
    EXPECT_EQ(restored->blocks()[0]->width(), 30.0f);
    auto innerFade = std::dynamic_pointer_cast<PTFadeBlock>(restored->blocks()[1]);
    ASSERT_TRUE(innerFade);
    EXPECT_TRUE(innerFade->flipped());
    EXPECT_EQ(innerFade->leftValue(), 0.25);
    EXPECT_EQ(innerFade->rightValue(), 0.8);
    ASSERT_EQ(innerFade->blocks().size(), 1u);
    EXPECT_EQ(innerFade->blocks()[0]->width(), 45.0f);
    EXPECT_EQ(innerFade->width(), 45 + 65.0f);
    EXPECT_EQ(restored->width(), loop->width());
    EXPECT_EQ(restored->width(), 30 + 110 + 50.0f);
}

TEST(PTContainerBlockCoding, OldFadeNameOpensAsFadeBlock) {
    auto fade = std::make_shared<PTFadeBlock>();
    fade->setRightValue(0.5);
    // Written under the old name by a class that calls itself so.
    struct OldFade : Coding {
        const PTFadeBlock* fade;
        QStringList archiveClassNames() const override { return {"NSLinearAmplifierBlock", "PTBlock", "NSObject"}; }
        void encodeWithCoder(KeyedArchiver& c) const override { fade->encodeWithCoder(c); }
        void initWithCoder(KeyedUnarchiver&) override {}
    } old;
    old.fade = fade.get();
    auto restored = std::dynamic_pointer_cast<PTFadeBlock>(roundTrip(old, "NSLinearAmplifierBlock"));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->rightValue(), 0.5);
}

TEST(PTContainerBlockCoding, LoopCountsOutsideTheFieldsRange) {
    struct Case {
        std::optional<int32_t> stored;
        uint32_t count;
    };
    // Read as the field takes an entry: above its range held at 1000, none or less than 1 ignored.
    for (const Case& c : {Case{std::nullopt, 2}, Case{0, 2}, Case{1000, 1000}, Case{1001, 1000},
                          Case{INT32_MAX, 1000}, Case{-3, 2}, Case{INT32_MIN, 2}}) {
        SCOPED_TRACE(c.stored ? *c.stored : -999);
        StoredLoop stored;
        stored.count = c.stored;
        auto loop = std::dynamic_pointer_cast<PTLoopBlock>(roundTrip(stored));
        ASSERT_TRUE(loop);
        EXPECT_EQ(loop->loopCount(), c.count);
        EXPECT_EQ(loop->loopCountField()->text(), QString::number(c.count));
    }
}

TEST(PTContainerBlockCoding, ADragsPlaceholderCaughtInAListShowsAsNothing) {
    // A loop's blocks taken while a drag's placeholder stood among them.
    auto loop = std::make_shared<PTLoopBlockModel>();
    auto sine = std::make_shared<PTSineBlockModel>();
    loop->setBlocks({sine, std::make_shared<PTPlaceholderBlockModel>()});
    PTBlockArray views = makeBlockViews({std::make_shared<PTPlaceholderBlockModel>(), loop});
    ASSERT_EQ(views.size(), 1u);
    auto* shown = dynamic_cast<PTLoopBlock*>(views[0].get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->blocks().size(), 1u);
}
