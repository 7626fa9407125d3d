// The drag placeholder: width, double size and silhouettes for the dragged blocks; no undo.
#include <QApplication>
#include <gtest/gtest.h>

#include "BlockTestSupport.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTDummyBlock.h"
#include "blocks/PTRandomBlock.h"

namespace {

// Gives the tests a block with a known extent, since the placeholder's width and silhouettes are
// derived from the width and position of the blocks it is given.
std::shared_ptr<PTBlock> line(float width, int32_t position) {
    auto b = std::make_shared<PTLineBlock>();
    b->setWidth(width);
    b->setPosition(position);
    return b;
}

// Widths add up: 50 and 30 give 80, and a line of 50 beside the random block of 300 gives 350. Two
// lower blocks still give a placeholder at the upper position, 50 high, and their outlines merge
// into one rectangle of 50 + 60 = 110. An upper and a lower block together make it 100 high, with
// the upper one's rectangle raised to y 50.
TEST(PTDummyBlock, StandsInForTheDraggedBlocks) {
    struct Case {
        const char* name;
        PTBlockArray blocks;
        float width;
        int32_t position;
        std::vector<Rect> silhouettes;
    } cases[] = {
        {"one line block", {line(80, PTBlockPositionUpper)}, 80, PTBlockPositionUpper, {Rect(0, 0, 80, 50)}},
        {"a random block", {std::make_shared<PTRandomBlock>()}, 300, PTBlockPositionBoth, {Rect(0, 0, 300, 100)}},
        {"upper then lower",
         {line(50, PTBlockPositionUpper), line(30, PTBlockPositionLower)},
         80,
         PTBlockPositionBoth,
         {Rect(0, 50, 50, 50), Rect(50, 0, 30, 50)}},
        {"two lower blocks",
         {line(50, PTBlockPositionLower), line(60, PTBlockPositionLower)},
         110,
         PTBlockPositionUpper,
         {Rect(0, 0, 110, 50)}},
        {"line and random",
         {line(50, PTBlockPositionLower), std::make_shared<PTRandomBlock>()},
         350,
         PTBlockPositionBoth,
         {Rect(0, 0, 50, 50), Rect(50, 0, 300, 100)}},
        {"narrower than the minimum", {line(20, PTBlockPositionUpper)}, 20, PTBlockPositionUpper, {Rect(0, 0, 20, 50)}},
    };
    for (const Case& c : cases) {
        PTDummyBlock d(c.blocks);
        EXPECT_EQ(d.width(), c.width) << c.name;
        EXPECT_EQ(d.position(), c.position) << c.name;
        EXPECT_EQ(d.allowsDoubleSize(), c.position == PTBlockPositionBoth) << c.name;
        EXPECT_EQ(d.frame().size.height, c.position == PTBlockPositionBoth ? 100.0f : 50.0f) << c.name;
        EXPECT_EQ(d.silhouettes(), c.silhouettes) << c.name;
    }
}

TEST(PTDummyBlock, SilhouettesFollowTheCurrentWidthAndNothingIsRecorded) {
    BlockTestWindow w;
    // The two blocks add up to 200, the full width against which the silhouettes are scaled below.
    auto d = std::make_shared<PTDummyBlock>(PTBlockArray{line(50, PTBlockPositionUpper), line(150, PTBlockPositionLower)});
    w.container->addBlock(d); // no undo manager for a placeholder's own changes
    d->setWidthWithoutMinValueCheck(100); // half way through growing
    // A width of 100 is half of 200, so 50 becomes 25 and 150 becomes 75. The second rectangle
    // starts at 25, where the first one ends, and the heights stay 50.
    EXPECT_EQ(d->silhouettes(), (std::vector<Rect>{Rect(0, 50, 25, 50), Rect(25, 0, 75, 50)}));
    // At width 0 the list itself must be empty, not filled with rectangles of no width.
    d->setWidthWithoutMinValueCheck(0);
    EXPECT_TRUE(d->silhouettes().empty());
    d->setWidth(120);
    d->setPosition(PTBlockPositionUpper);
    EXPECT_EQ(d->undoManager(), nullptr);
    auto other = std::make_shared<PTDummyBlock>(line(50, PTBlockPositionUpper));
    EXPECT_EQ(other->position(), PTBlockPositionUpper);
    w.undo().disableUndoRegistration();
    w.undo().enableUndoRegistration();
    QApplication::processEvents();
    // Only the insertion (the container's own record) could be there.
    w.undo().undo();
    EXPECT_EQ(d->superview(), nullptr);
    // The one undo takes the block out of its container but leaves the width at 120, so the size
    // change was not part of what was recorded.
    EXPECT_EQ(d->width(), 120.0f);
    EXPECT_FALSE(w.undo().canUndo());
}

} // namespace
