// How drags end: in a correct layout and a correct undo history, whatever the animations were doing.
// An Escape while a dragged block shrinks away loses nothing, and neither does a drop elsewhere that
// comes before the animations end; a layout asked for while animations run
// is done once they end; widths that loop and fade blocks take from their inner blocks (while they
// animate, too) are no undo steps; a drop that leaves the blocks where they stood records nothing.
#include <QTest>
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTWaveCanvas.h"
#include "platform/DragSession.h"
#include "platform/UndoManager.h"

namespace {

constexpr unsigned All = DragOperationCopy | DragOperationMove | DragOperationDelete;

// Two wave canvases of one shown document window, 400 x 100 each (blocks from x = 10).
struct TwoCanvases {
    QWidget window;
    Document document;
    PTWaveCanvas* from = new PTWaveCanvas(Rect(0, 0, 400, 100));
    PTWaveCanvas* to = new PTWaveCanvas(Rect(0, 0, 400, 100));
    PTBlockArray row;
    TwoCanvases() {
        from->setParent(&window), to->setParent(&window);
        to->move(0, 150);
        document.setWindow(&window);
        window.resize(400, 260);
        undo().disableUndoRegistration();
        for (float w : {50.0f, 60.0f, 70.0f}) {
            row.push_back(blockOfWidth(w));
            from->addBlock(row.back());
        }
        undo().enableUndoRegistration();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    UndoManager& undo() { return *document.undoManager(); }
    // Presses on block b and moves a little, so that the block starts a drag (run by the runner).
    void dragFrom(const std::shared_ptr<PTBlock>& b) {
        QPoint p = b->widgetPositionFromPoint(Point{20, 20}).toPoint();
        QTest::mousePress(b.get(), Qt::LeftButton, {}, p);
        QTest::mouseMove(b.get(), p + QPoint(8, 0));
        QTest::mouseRelease(b.get(), Qt::LeftButton, {}, p + QPoint(8, 0));
    }
    // The animation ticks, each in an event of its own (as the timer gives them).
    void runAnimationsByEvents() {
        for (PTAnimator* a : {from->animator(), to->animator()}) {
            double t = PTAnimator::currentDate();
            for (int i = 0; i < 200 && a->running(); ++i) {
                a->animateWithCurrentDate(t += 1.0 / 60);
                QApplication::processEvents();
            }
        }
        QApplication::processEvents();
    }
};

std::vector<float> xsOf(const PTBlockArray& blocks) {
    std::vector<float> xs;
    for (const auto& b : blocks)
        xs.push_back(b->frame().origin.x);
    return xs;
}

TEST(DragEnding, EscapeWhileTheDraggedBlockShrinksAwayLosesNothing) {
    // Quick moves: the first drag event is over another canvas already, where the block that would
    // move starts shrinking away; Escape comes before it has gone.
    TwoCanvases w;
    std::vector<float> xs = xsOf(w.row);
    DragSession::setRunner([&](DragSession& s) {
        DraggingInfo info = DraggingInfo::at(s.source(), w.to, Point{200, 60}, All);
        EXPECT_EQ(w.to->draggingEntered(info), unsigned(DragOperationMove));
        EXPECT_NE(w.from->animator()->animationWithTarget(w.row[1].get()), nullptr); // shrinking
        w.to->draggingExited(info);                                                  // Escape
        return 0u;
    });
    w.dragFrom(w.row[1]);
    DragSession::setRunner({});
    w.runAnimationsByEvents();

    EXPECT_EQ(w.from->blocks(), w.row);
    EXPECT_FALSE(w.row[1]->isHidden());
    EXPECT_EQ(w.row[1]->width(), 60.0f);
    EXPECT_EQ(xsOf(w.row), xs);
    EXPECT_TRUE(w.to->blocks().empty());
    EXPECT_FALSE(w.undo().canUndo());
}

TEST(DragEnding, ABlockDroppedOnAnotherCanvasBeforeTheAnimationsEndStaysShown) {
    // Released on arrival: the block still shrinks away from its canvas and the placeholder still
    // opens on the other when the drop comes.
    TwoCanvases w;
    w.undo().disableUndoRegistration();
    auto there = blockOfWidth(80);
    w.to->addBlock(there);
    w.undo().enableUndoRegistration();
    DragSession::setRunner([&](DragSession& s) {
        // Over the left half of the block there: the placeholder opens before it.
        DraggingInfo info = DraggingInfo::at(s.source(), w.to, Point{20, 60}, All);
        EXPECT_EQ(w.to->draggingEntered(info), unsigned(DragOperationMove));
        EXPECT_NE(w.from->animator()->animationWithTarget(w.row[1].get()), nullptr); // shrinking
        if (!w.to->dummyBlock()) {
            ADD_FAILURE() << "no placeholder opened";
            return 0u;
        }
        EXPECT_NE(w.to->animator()->animationWithTarget(w.to->dummyBlock()), nullptr); // opening
        // A move of the pointer while the placeholder opens still offers the drop.
        EXPECT_EQ(w.to->draggingUpdated(info), unsigned(DragOperationMove));
        EXPECT_TRUE(w.to->prepareForDragOperation(info));
        EXPECT_TRUE(w.to->performDragOperation(info));
        return unsigned(DragOperationMove);
    });
    w.dragFrom(w.row[1]);
    DragSession::setRunner({});
    w.runAnimationsByEvents();

    EXPECT_EQ(w.to->blocks(), (PTBlockArray{w.row[1], there}));
    EXPECT_FALSE(w.row[1]->isHidden());
    EXPECT_EQ(w.row[1]->width(), 60.0f);
    EXPECT_EQ(w.from->blocks(), (PTBlockArray{w.row[0], w.row[2]}));
    EXPECT_EQ(w.undo().undoStepNames().size(), 1u);

    w.undo().undo();
    w.runAnimationsByEvents();
    EXPECT_EQ(w.from->blocks(), w.row);
    EXPECT_FALSE(w.row[1]->isHidden());
    EXPECT_EQ(w.row[1]->width(), 60.0f);
    EXPECT_EQ(w.to->blocksIncludingHidden(), (PTBlockArray{there}));
}

TEST(DragEnding, ReplacingTheBlocksWhileAPlaceholderShrinksAwayKeepsItOutOfUndo) {
    TwoCanvases w;
    auto source = blockOfWidth(30);
    source->setDraggingBlocks({source});
    // Before the first block, so that the placeholder opens and shrinks with animation.
    DraggingInfo info = DraggingInfo::at(source.get(), w.from, Point{15, 40}, DragOperationCopy);
    EXPECT_EQ(w.from->draggingEntered(info), unsigned(DragOperationCopy));
    w.runAnimationsByEvents();
    w.from->draggingExited(info); // the placeholder shrinks away...
    ASSERT_EQ(w.from->blocksIncludingHidden().size(), 4u);
    w.from->setBlocks({blockOfWidth(80)}); // ...when the canvas gets other blocks
    source->setDraggingBlocks({});
    w.runAnimationsByEvents();

    w.undo().undo();
    w.runAnimationsByEvents();
    EXPECT_EQ(w.from->blocksIncludingHidden(), w.row);
    for (const auto& b : w.from->blocksIncludingHidden())
        EXPECT_EQ(dynamic_cast<PTDummyBlock*>(b.get()), nullptr);
}

TEST(DragEnding, ALayoutAskedForWhileAnimationsRunIsDoneWhenTheyEnd) {
    ContainerWindow<PTWaveCanvas> w(Rect(0, 0, 400, 100));
    auto a = w.add(blockOfWidth(50)), b = w.add(blockOfWidth(50));
    // Something slides (a block grows in at the end) while a width changes at once.
    w.container->addBlock(blockOfWidth(40), 2, true);
    ASSERT_TRUE(w.container->animator()->running());
    a->setWidth(80);
    finishAnimations(w.container->animator());
    QApplication::processEvents();
    EXPECT_EQ(b->frame().origin.x, a->frame().origin.x + 80);
    EXPECT_EQ(w.container->blocks()[2]->frame().origin.x, b->frame().origin.x + 50);
}

TEST(DragEnding, LoopAndFadeWidthsFollowingTheirBlocksAreNoUndoSteps) {
    for (bool fade : {false, true}) {
        SCOPED_TRACE(fade ? "fade" : "loop");
        TwoCanvases w;
        std::shared_ptr<PTContainerBlock> holder;
        if (fade)
            holder = std::make_shared<PTFadeBlock>();
        else
            holder = std::make_shared<PTLoopBlock>();
        w.undo().disableUndoRegistration();
        w.to->addBlock(holder);
        w.undo().enableUndoRegistration();
        float empty = holder->width();

        // The first block of the other canvas dropped into it, with the animations a drag brings.
        std::shared_ptr<PTBlock> source = w.row[0];
        source->setDraggingBlocks({source});
        DraggingInfo over = DraggingInfo::at(source.get(), holder.get(), Point{empty - 15, 20}, All);
        EXPECT_EQ(holder->draggingEntered(over), unsigned(DragOperationMove));
        w.runAnimationsByEvents();
        holder->draggingUpdated(over);
        ASSERT_TRUE(holder->prepareForDragOperation(over));
        ASSERT_TRUE(holder->performDragOperation(over));
        source->setDraggingBlocks({});
        w.runAnimationsByEvents();
        EXPECT_EQ(holder->width(), empty + 50);
        EXPECT_EQ(w.undo().undoStepNames().size(), 1u) << w.undo().undoStepNames().join('|').toStdString();

        // One Undo takes the block out and the holder back to its width, with nothing left over.
        w.undo().undo();
        w.runAnimationsByEvents();
        EXPECT_TRUE(holder->blocks().empty());
        EXPECT_EQ(holder->width(), empty);
        EXPECT_EQ(w.from->blocks(), w.row);
        EXPECT_FALSE(w.undo().canUndo());
    }
}

TEST(DragEnding, ADropWhereTheBlocksStoodRecordsNothing) {
    TwoCanvases w;
    std::vector<float> xs = xsOf(w.row);
    DragSession::setRunner([&](DragSession& s) {
        // Entering over the block, away past the last block (the placeholder follows), and back.
        for (Point p : {Point{80, 40}, Point{300, 40}, Point{75, 40}}) {
            DraggingInfo info = DraggingInfo::at(s.source(), w.from, p, All);
            if (p.x == 80)
                w.from->draggingEntered(info);
            else
                w.from->draggingUpdated(info);
            w.runAnimationsByEvents();
        }
        DraggingInfo info = DraggingInfo::at(s.source(), w.from, Point{75, 40}, All);
        EXPECT_EQ(w.from->draggingUpdated(info), unsigned(DragOperationMove));
        EXPECT_TRUE(w.from->prepareForDragOperation(info));
        EXPECT_TRUE(w.from->performDragOperation(info));
        return unsigned(DragOperationMove);
    });
    w.dragFrom(w.row[1]);
    DragSession::setRunner({});
    w.runAnimationsByEvents();
    EXPECT_EQ(w.from->blocks(), w.row);
    EXPECT_EQ(xsOf(w.row), xs);
    EXPECT_FALSE(w.undo().canUndo());
}

} // namespace
