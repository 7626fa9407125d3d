// The toolbox: row layout in flipped coordinates, narrowing, growth in its scroll view, the
// proposed index among rows, acceptance and drag masks.
#include <QScrollArea>
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"
#include "platform/DragSession.h"
#include "platform/DraggingInfo.h"

namespace {

constexpr unsigned All = DragOperationCopy | DragOperationMove | DragOperationDelete;

TEST(PTToolbox, LaysBlocksOutInRowsFromTheTopLeft) {
    ContainerWindow<PTToolbox> w(Rect(0, 0, 200, 300)); // inner width 176, right edge 188
    auto a = w.add(blockOfWidth(50));
    auto b = w.add(blockOfWidth(50));
    auto c = w.add(blockOfWidth(50));
    auto d = w.add(blockOfWidth(50));
    EXPECT_TRUE(w.container->isFlipped());
    EXPECT_EQ(a->frame(), Rect(12, 12, 50, 50));
    EXPECT_EQ(b->frame(), Rect(74, 12, 50, 50));
    EXPECT_EQ(c->frame(), Rect(136, 12, 50, 50)); // ends at 186: fits
    EXPECT_EQ(d->frame(), Rect(12, 74, 50, 50));  // next row, 12 below the previous block
    // The first block sits at the top left on screen too.
    EXPECT_EQ(a->geometry().topLeft(), QPoint(12, 12));
    // Not in a scroll view: the size stays.
    EXPECT_EQ(w.container->frame().size, (Size{200, 300}));

    // A block wider than the inner width is narrowed to it, and stays so.
    auto wide = w.add(blockOfWidth(300));
    EXPECT_EQ(wide->frame(), Rect(12, 136, 176, 50));
    w.container->layoutBlocks();
    EXPECT_EQ(wide->width(), 176.0f);
}

TEST(PTToolbox, GrowsDownwardsInItsScrollView) {
    QScrollArea area;
    area.setAttribute(Qt::WA_DontShowOnScreen);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(200, 150);
    auto* toolbox = new PTToolbox(Rect(0, 0, 180, 10));
    area.setWidget(toolbox);
    area.show();
    float visible = float(area.viewport()->height());
    toolbox->layoutBlocks();
    EXPECT_EQ(toolbox->frame().size, (Size{180, visible}));
    EXPECT_EQ(toolbox->proposedIndexOfBlock(nullptr, Point{50, 50}), 0u);
    for (int i = 0; i < 4; ++i) toolbox->addBlock(blockOfWidth(100)); // one a row
    EXPECT_EQ(toolbox->frame().size, (Size{180, 12 + 4 * 62}));
}

TEST(PTToolbox, ProposesTheIndexAmongTheRows) {
    ContainerWindow<PTToolbox> w(Rect(0, 0, 200, 300));
    for (int i = 0; i < 4; ++i) w.add(blockOfWidth(50)); // row 1: 12, 74, 136; row 2: 12
    auto small = blockOfWidth(50);
    auto large = blockOfWidth(150);
    struct Case {
        Point p;
        const PTBlock* dragged;
        unsigned index;
    } cases[] = {
        {{20, 20}, small.get(), 0},  // left half of the first block
        {{68, 30}, small.get(), 1},  // in the gap between the first two blocks: right half of the first
        {{130, 30}, small.get(), 2}, // the gap before the third block
        {{5, 5}, small.get(), 0},    // top left margin
        {{190, 30}, small.get(), 3}, // right of the last block in the row
        {{100, 80}, small.get(), 4}, // beside the block of the second row
        {{100, 200}, small.get(), 4}, // below all blocks
        // Two that would not fit side by side decide by the upper or lower half.
        {{20, 20}, large.get(), 0},
        {{60, 55}, large.get(), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.container->proposedIndexOfBlock(c.dragged, c.p), c.index) << c.p;
}

TEST(PTToolbox, AcceptanceAndDragMasksFollowItsFlags) {
    PTToolbox t;
    auto b = blockOfWidth(50);
    EXPECT_FALSE(t.acceptsBlock(b.get(), Point{}));
    EXPECT_EQ(t.dragOperationForSubBlock(), 49u);
    EXPECT_EQ(t.proposedPositionOfBlock(b.get(), Point{}), PTBlockPositionUpper);
    EXPECT_FALSE(t.allowsContinuousSelection());
    t.setAcceptsDrop(true);
    t.setDuplicateBlockWhenDragged(true);
    EXPECT_TRUE(t.acceptsBlock(b.get(), Point{}));
    EXPECT_EQ(t.dragOperationForSubBlock(), 1u);
}

// A palette's loop and fade blocks take no drop, whether a block comes from a canvas (it would leave
// the project for the palette) or from another palette, and what a palette block holds is handed
// out as a copy, as the block itself is.
TEST(PTToolbox, APalettesBlocksTakeNoDropAndLendNothing) {
    ContainerWindow<PTToolbox> w(Rect(0, 0, 300, 300));
    w.container->setDuplicateBlockWhenDragged(true);
    auto fade = w.add(std::make_shared<PTFadeBlock>());
    auto loop = w.add(std::make_shared<PTLoopBlock>());
    auto* canvas = new PTWaveCanvas(Rect(0, 0, 400, 100));
    canvas->setParent(&w.window);
    canvas->move(0, 300);
    auto moved = std::make_shared<PTSineBlock>();
    w.undo().disableUndoRegistration();
    canvas->addBlock(moved);
    w.undo().enableUndoRegistration();
    w.window.show();

    for (PTContainerBlock* into :
         {static_cast<PTContainerBlock*>(fade.get()), static_cast<PTContainerBlock*>(loop.get())}) {
        moved->setDraggingBlocks({moved});
        const Point middle{into->bounds().width() / 2, into->bounds().height() / 2};
        DraggingInfo info = DraggingInfo::at(moved.get(), into, middle, All);
        EXPECT_EQ(into->draggingEntered(info), unsigned(DragOperationNone));
        EXPECT_EQ(into->draggingUpdated(info), unsigned(DragOperationNone));
        EXPECT_FALSE(into->prepareForDragOperation(info) && into->performDragOperation(info));
        into->draggingExited(info);
        moved->setDraggingBlocks({});
        EXPECT_TRUE(into->blocks().empty());
        EXPECT_EQ(into->canvas()->dummyBlock(), nullptr);
    }
    EXPECT_EQ(canvas->blocks().size(), 1u);
    EXPECT_EQ(moved->superview(), canvas);

    // A block inside a palette block (a preset may hold some) drags out as a copy only.
    auto inner = std::make_shared<PTSineBlock>();
    w.undo().disableUndoRegistration();
    loop->canvas()->addBlock(inner);
    w.undo().enableUndoRegistration();
    EXPECT_EQ(inner->draggingSourceOperationMaskForLocal(true), unsigned(DragOperationCopy));
    // In a canvas, blocks inside blocks move as before.
    auto outer = std::make_shared<PTLoopBlock>();
    canvas->addBlock(outer);
    auto innerOfCanvas = std::make_shared<PTSineBlock>();
    outer->canvas()->addBlock(innerOfCanvas);
    EXPECT_EQ(innerOfCanvas->draggingSourceOperationMaskForLocal(true), All);
}

} // namespace

// A loop block dragged by itself hands the drag to the toolbox around it, whose placeholder shows
// where it would go; its exit goes nowhere (the toolbox takes the drag on), so when the pointer
// leaves both at once the toolbox hears of it only at the drag's end, and its placeholder goes then.
TEST(PTToolbox, APlaceholderShownForADraggedLoopBlockGoesWhenTheDragEnds) {
    ContainerWindow<PTToolbox> w(Rect(0, 0, 190, 300));
    w.container->setAcceptsDrop(true);
    auto loop = w.add(std::make_shared<PTLoopBlock>());
    auto line = w.add(std::make_shared<PTLineBlock>(0.2, 0.8));
    w.window.show();
    w.endEvent();
    ASSERT_TRUE(DragSession::isRegisteredForDraggedTypes(w.container));
    loop->setDraggingBlocks({loop});
    const Point over{loop->bounds().width() * 0.9f, loop->bounds().height() / 2};
    const DraggingInfo info = DraggingInfo::at(loop.get(), loop.get(), over, unsigned(DragOperationCopy));
    bool shown = false;
    DragSession::setRunner([&](DragSession&) {
        EXPECT_EQ(loop->draggingEntered(info), unsigned(DragOperationCopy));
        shown = w.container->dummyBlock() != nullptr;
        loop->draggingExited(info);
        return 0u; // let go outside the window
    });
    DragSession::dragImage(loop.get(), QImage(), QPoint());
    DragSession::setRunner({});
    loop->setDraggingBlocks({});
    EXPECT_TRUE(shown);
    finishAnimations(w.container->animator());
    EXPECT_EQ(w.container->dummyBlock(), nullptr);
    EXPECT_EQ(w.container->blocksIncludingHidden(), (PTBlockArray{loop, line}));
}
