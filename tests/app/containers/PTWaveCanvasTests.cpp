// The wave canvas: positions about the middle line, sequence layout and width, proposed drop index
// and position, switching minus values with undo.
#include <QScrollArea>
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "containers/PTWaveCanvas.h"
#include "platform/UndoManager.h"

namespace {

// Checks where a wave canvas puts its blocks, how wide it makes itself, and which index and
// position it proposes for a drop. Blocks mostly come from blockAt with their width and position
// set, enter a canvas, and the frames read back show the layout. Y grows upwards, so an upper
// block has the middle line as its lower edge. The expected numbers rest on a margin of 10 at each
// end and a block height of 50, or 100 for a block across the line.
class DoubleBlock : public PTBlock {
public:
    // The one difference from a plain PTBlock, and enough for proposedPositionOfBlock to answer
    // PTBlockPositionBoth once minus values are allowed.
    bool allowsDoubleSize() const override { return true; }
};

// The tests here ask for a DoubleBlock whenever they pass PTBlockPositionBoth, since that position
// needs the double height.
std::shared_ptr<PTBlock> blockAt(float width, int32_t position, bool doubleSize = false) {
    std::shared_ptr<PTBlock> b = doubleSize ? std::make_shared<DoubleBlock>() : std::make_shared<PTBlock>();
    b->setWidth(width);
    b->setPosition(position);
    return b;
}

TEST(PTWaveCanvas, PlacesBlocksInSequenceAboutTheMiddleLine) {
    ContainerWindow<PTWaveCanvas> w(Rect(0, 0, 400, 200));
    w.container->setAllowsMinusValue(true);
    auto up = w.add(blockAt(40, PTBlockPositionUpper));
    auto down = w.add(blockAt(60, PTBlockPositionLower));
    auto both = w.add(blockAt(30, PTBlockPositionBoth, true));
    auto odd = w.add(blockAt(20, PTBlockPositionUpper));
    auto last = w.add(blockAt(25, PTBlockPositionUpper));
    // With minus values the line lies at half the height, 200 / 2 = 100. The lower block ends
    // there (100 - 50 = 50) and the double one spans 50 to 150. Each x is the right edge of the
    // block before: 10, 10 + 40 = 50, 50 + 60 = 110.
    EXPECT_EQ(w.container->middleLine(), 100.0f);
    EXPECT_EQ(up->frame(), Rect(10, 100, 40, 50));
    EXPECT_EQ(down->frame(), Rect(50, 50, 60, 50));
    EXPECT_EQ(both->frame(), Rect(110, 50, 30, 100));
    // A block of an unknown position (as read from an old file) takes no room and keeps its width.
    odd->setPosition(0);
    // The block before odd ends at 110 + 30 = 140, and last now starts there instead of at 160.
    // Setting the position lays the blocks out again without a call to layoutBlocks.
    EXPECT_EQ(last->frame().origin, (Point{140, 100}));
    EXPECT_EQ(odd->width(), 20.0f);
    // Not in a scroll view: exactly as wide as the blocks and the two margins.
    EXPECT_EQ(w.container->frame().size, (Size{175, 200}));

    // Without minus values the strip of blocks is centred.
    ContainerWindow<PTWaveCanvas> c(Rect(0, 0, 400, 200));
    auto b = c.add(blockAt(40, PTBlockPositionUpper));
    // (200 - 50) / 2 = 75 leaves equal room above and below the strip; at height 300 the same sum
    // gives 125.
    EXPECT_EQ(c.container->middleLine(), 75.0f);
    EXPECT_EQ(b->frame(), Rect(10, 75, 40, 50));
    // A change of height moves the blocks.
    c.container->setFrameSize(Size{60, 300});
    EXPECT_EQ(b->frame().origin, (Point{10, 125}));

    // The canvas inside a block has no margin.
    ContainerWindow<PTWaveCanvas> inner(Rect(0, 0, 400, 50));
    inner.container->setCornerWidth(0);
    auto first = inner.add(blockAt(40, PTBlockPositionUpper));
    inner.add(blockAt(30, PTBlockPositionUpper));
    EXPECT_EQ(first->frame().origin.x, 0.0f);
    EXPECT_EQ(inner.container->frame().size.width, 70.0f);
}

TEST(PTWaveCanvas, FillsItsScrollViewAndWidensWithItsBlocks) {
    QScrollArea area;
    area.setAttribute(Qt::WA_DontShowOnScreen);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(300, 120);
    auto* canvas = new PTWaveCanvas(Rect(0, 0, 0, 100));
    area.setWidget(canvas);
    area.show();
    // Read from the viewport, not taken as 300, because the scroll area's frame may use some of
    // the width.
    float visible = float(area.viewport()->width());
    canvas->layoutBlocks();
    EXPECT_EQ(canvas->frame().size, (Size{visible, 100}));
    EXPECT_EQ(canvas->proposedIndexOfBlock(nullptr, Point{150, 50}), 0u);

    for (int i = 0; i < 6; ++i) canvas->addBlock(blockAt(50, PTBlockPositionUpper));
    // 6 * 50 plus two margins of 10 is more than the visible width, so the blocks decide.
    EXPECT_EQ(canvas->frame().size.width, 320.0f);
    // The scroll view grows: the canvas follows.
    area.resize(500, 120);
    // Lets pending resize events arrive before the width is read. The viewport is now wider than
    // the 320 the blocks need, so it decides.
    QApplication::processEvents();
    EXPECT_EQ(canvas->frame().size.width, float(area.viewport()->width()));
}

TEST(PTWaveCanvas, ProposesTheIndexByTheHorizontalDropPosition) {
    ContainerWindow<PTWaveCanvas> w(Rect(0, 0, 400, 200));
    w.add(blockAt(40, PTBlockPositionUpper)); // 10..50
    w.add(blockAt(60, PTBlockPositionUpper)); // 50..110
    // The index changes at the middle of a block, 10 + 20 = 30 and 50 + 30 = 80, and the middle
    // itself already counts as the right half. The y of 180 lies above the blocks and plays no
    // part.
    const std::pair<float, unsigned> cases[] = {
        {-5, 0}, {5, 0}, {10, 0}, {29.9f, 0}, {30, 1}, {49, 1}, {50, 1}, {79.9f, 1}, {80, 2}, {109, 2},
        {110, 2}, {390, 2},
    };
    for (auto [x, index] : cases)
        EXPECT_EQ(w.container->proposedIndexOfBlock(nullptr, Point{x, 180}), index) << "x = " << x;
}

TEST(PTWaveCanvas, ProposesThePositionByTheVerticalDropPosition) {
    PTWaveCanvas canvas(Rect(0, 0, 300, 200));
    auto plain = std::make_shared<PTBlock>();
    auto doubled = std::make_shared<DoubleBlock>();
    EXPECT_EQ(canvas.proposedPositionOfBlock(plain.get(), Point{5, 10}), PTBlockPositionUpper);
    EXPECT_EQ(canvas.proposedPositionOfBlock(doubled.get(), Point{5, 10}), PTBlockPositionUpper);
    canvas.setAllowsMinusValue(true);
    // A block that allows double size gets both sides even from a point far above the line.
    EXPECT_EQ(canvas.proposedPositionOfBlock(doubled.get(), Point{5, 190}), PTBlockPositionBoth);
    // The line at 200 / 2 = 100 itself counts as upper; only a point below it proposes lower.
    EXPECT_EQ(canvas.proposedPositionOfBlock(plain.get(), Point{5, 100}), PTBlockPositionUpper);
    EXPECT_EQ(canvas.proposedPositionOfBlock(plain.get(), Point{5, 99.5f}), PTBlockPositionLower);
    EXPECT_TRUE(canvas.acceptsBlock(plain.get(), Point{}));
    EXPECT_TRUE(canvas.allowsContinuousSelection());
    EXPECT_EQ(canvas.dragOperationForSubBlock(), 49u);
}

TEST(PTWaveCanvas, TurningMinusValuesOffLiftsBlocksAsUndoableChanges) {
    ContainerWindow<PTWaveCanvas> w(Rect(0, 0, 400, 200));
    w.container->setAllowsMinusValue(true);
    auto down = w.add(blockAt(40, PTBlockPositionLower));
    auto both = w.add(blockAt(40, PTBlockPositionBoth, true));
    auto up = w.add(blockAt(40, PTBlockPositionUpper));
    w.container->setAllowsMinusValue(false);
    for (const auto& b : {down, both, up}) EXPECT_EQ(b->position(), PTBlockPositionUpper);
    // Without minus values the line has moved from 100 to 75, and the lifted block stands on it.
    EXPECT_EQ(down->frame().origin.y, 75.0f);
    // Ends the event before undoing, so that one undo takes back both position changes and leaves
    // nothing further to undo.
    w.endEvent();
    w.undo().undo();
    EXPECT_EQ(down->position(), PTBlockPositionLower);
    EXPECT_EQ(both->position(), PTBlockPositionBoth);
    EXPECT_FALSE(w.undo().canUndo());
    // Turning them on changes no block and records nothing.
    w.container->setAllowsMinusValue(true);
    // Repeating the value already set must record nothing either.
    w.container->setAllowsMinusValue(true);
    EXPECT_EQ(down->position(), PTBlockPositionLower);
    EXPECT_FALSE(w.undo().canUndo());
}

TEST(PTWaveCanvas, PlacesALowerBlockByItsCurrentHeight) {
    ContainerWindow<PTWaveCanvas> w(Rect(0, 0, 400, 200));
    w.container->setAllowsMinusValue(true);
    auto b = w.add(blockAt(40, PTBlockPositionLower));
    b->setFrameSize(Size{80, 50}, true); // heading for a new width
    // The rectangle takes the new width of 80, not the former 40, and y is the line less the
    // height, 100 - 50 = 50.
    Rect r = w.container->layoutRectForBlock(b.get(), Rect());
    EXPECT_EQ(r, Rect(10, 50, 80, 50));
}

} // namespace
