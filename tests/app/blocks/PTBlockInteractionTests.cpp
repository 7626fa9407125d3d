// Pressing on blocks, driven through QTest in a shown window: flip on click, resizing by the tab (one
// block, or the selection in proportion) as one undo step, dragging the block or the selection, the
// offered operations, the resize cursor and the help button.
#include <QAbstractButton>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "app/containers/ContainerTestSupport.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"
#include "platform/DragSession.h"
#include "platform/HelpManager.h"
#include "platform/LocalizedStrings.h"

namespace {

std::vector<float> widthsOf(const PTBlockArray& blocks) {
    std::vector<float> w;
    for (const auto& b : blocks)
        w.push_back(b->width());
    return w;
}

// A shown window with a document and a row of blocks (RowContainer: from x = 0, y = 0).
struct Row : ContainerWindow<> {
    PTBlockArray blocks;
    explicit Row(std::initializer_list<float> widths) : ContainerWindow<>(Rect(0, 0, 600, 70)) {
        for (float w : widths)
            blocks.push_back(add(blockOfWidth(w)));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // A point of block b (bounds coordinates) in the window's pixels.
    QPoint at(const std::shared_ptr<PTBlock>& b, Point p) const {
        return b->mapTo(&window, b->widgetPositionFromPoint(p).toPoint());
    }
    QPoint inTab(const std::shared_ptr<PTBlock>& b) const { return at(b, Point{b->width() - 3, 20}); }
    // QTest hands mouse events to the widget given; a press grabs the mouse for the pressed widget,
    // so the moves and the release of a gesture go to that block, wherever it has moved meanwhile.
    void press(QPoint p) {
        grabber = qobject_cast<PTBlock*>(window.childAt(p));
        ASSERT_NE(grabber, nullptr);
        QTest::mousePress(grabber, Qt::LeftButton, {}, grabber->mapFrom(&window, p));
    }
    void move(QPoint p) { QTest::mouseMove(grabber, grabber->mapFrom(&window, p)); }
    void release(QPoint p) { QTest::mouseRelease(grabber, Qt::LeftButton, {}, grabber->mapFrom(&window, p)); }
    void click(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
        auto* b = window.childAt(p);
        QTest::mouseClick(b, button, {}, b->mapFrom(&window, p));
    }
    void hover(QPoint p) {
        auto* b = window.childAt(p);
        QTest::mouseMove(b, b->mapFrom(&window, p));
    }
    PTBlock* grabber = nullptr;
};

// Replaces the platform's drag loop for one test; records what the drag carried.
struct DragRecorder {
    int drags = 0;
    PTBlockArray carried;
    unsigned mask = 0;
    DragRecorder() {
        DragSession::setRunner([this](DragSession& s) {
            ++drags;
            auto* source = qobject_cast<PTBlock*>(s.source());
            carried = PTBlockArray(source->draggingBlocks());
            mask = s.operationMask(Qt::NoModifier);
            carried.setHidden(true); // as a destination would; the source shows them again
            return 0u;
        });
    }
    ~DragRecorder() { DragSession::setRunner({}); }
};

TEST(PTBlockInteraction, ClickFlipsAsOneNamedUndoStepAndOtherButtonsDoNothing) {
    Row w{50, 50};
    auto b = w.blocks[0];
    w.click(w.at(b, Point{20, 20}), Qt::RightButton);
    EXPECT_FALSE(b->flipped());
    w.click(w.at(b, Point{20, 20}));
    EXPECT_TRUE(b->flipped());
    w.endEvent();
    EXPECT_EQ(w.undo().undoMenuItemTitle(), "Undo " + localizedString("PTFlipUndoActionName"));
    w.undo().undo();
    EXPECT_FALSE(b->flipped());
    // The tab of a block that is not resizable is just part of the block: a click flips it.
    b->setResizable(false);
    w.click(w.inTab(b));
    EXPECT_TRUE(b->flipped());
}

TEST(PTBlockInteraction, ResizingByTheTabIsOneUndoStep) {
    struct Case {
        const char* name;
        std::vector<float> widths;
        std::vector<bool> selected;
        int pressed;
        float dx;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"one block widens by the drag", {50, 60}, {false, false}, 0, 30, {80, 60}},
        {"the selection scales in proportion", {50, 50, 100}, {true, true, true}, 1, 100, {75, 75, 150}},
        {"an unselected block resizes alone", {50, 50, 100}, {true, false, true}, 1, 40, {50, 90, 100}},
        {"clamped at the minimum width", {50, 60}, {false, false}, 0, -200, {20, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Row w{};
        for (size_t i = 0; i < c.widths.size(); ++i) {
            w.blocks.push_back(w.add(blockOfWidth(c.widths[i])));
            w.blocks.back()->setSelected(c.selected[i]);
        }
        auto pressed = w.blocks[c.pressed];
        QPoint start = w.inTab(pressed);
        w.press(start);
        // In steps, as a hand would move.
        w.move(start + QPoint(int(c.dx / 2), 0));
        w.move(start + QPoint(int(c.dx), 0));
        w.release(start + QPoint(int(c.dx), 0));
        EXPECT_EQ(widthsOf(w.blocks), c.expected);
        bool alone = !c.selected[c.pressed];
        if (alone) {
            for (const auto& b : w.blocks)
                EXPECT_FALSE(b->selected()); // the selection was cleared
        }
        w.endEvent();
        EXPECT_EQ(w.undo().undoMenuItemTitle(), "Undo " + localizedString("PTChangeWidthUndoActionName"));
        w.undo().undo();
        EXPECT_EQ(widthsOf(w.blocks), c.widths);
        EXPECT_FALSE(w.undo().canUndo()); // one step
        w.undo().redo();
        EXPECT_EQ(widthsOf(w.blocks), c.expected);
    }
}

TEST(PTBlockInteraction, ResizeEndingWhereItStartedRecordsNothing) {
    Row w{50};
    QPoint start = w.inTab(w.blocks[0]);
    w.press(start);
    w.move(start + QPoint(25, 0));
    w.move(start);
    w.release(start);
    w.endEvent();
    EXPECT_EQ(w.blocks[0]->width(), 50.0f);
    EXPECT_FALSE(w.undo().canUndo());
    EXPECT_TRUE(w.undo().isUndoRegistrationEnabled());
}

TEST(PTBlockInteraction, WhatHappensWhileAResizeIsUnderWayStaysUndoable) {
    // A resize lasts from the press to the release; changes that other events make meanwhile (a
    // created sound arriving, a timer's work) are recorded all the same.
    Row w{50, 60};
    QPoint start = w.inTab(w.blocks[0]);
    w.press(start);
    w.move(start + QPoint(20, 0));
    w.endEvent();
    auto arrived = blockOfWidth(40);
    w.container->addBlock(arrived);
    w.endEvent();
    w.move(start + QPoint(30, 0));
    w.release(start + QPoint(30, 0));
    w.endEvent();
    EXPECT_EQ(widthsOf(w.container->blocks()), (std::vector<float>{80, 60, 40}));
    w.undo().undo();
    w.undo().undo();
    EXPECT_EQ(widthsOf(w.container->blocks()), (std::vector<float>{50, 60}));
    EXPECT_FALSE(w.undo().canUndo());

    // A resize whose release never comes (the block left the window in between) leaves the
    // recording on.
    w.press(w.inTab(w.blocks[1]));
    w.move(w.inTab(w.blocks[1]) + QPoint(10, 0));
    w.endEvent();
    w.container->setBlocks({});
    w.endEvent();
    EXPECT_TRUE(w.undo().isUndoRegistrationEnabled());
    w.undo().undo();
    EXPECT_EQ(w.container->blocks().size(), 2u);
}

TEST(PTBlockInteraction, DraggingCarriesTheBlockOrTheSelectionOfItsRootContainer) {
    Row w{50, 50, 50};
    DragRecorder recorder;
    w.blocks[1]->setSelected(true), w.blocks[2]->setSelected(true);

    // An unselected block goes alone and the selection is cleared.
    QPoint p = w.at(w.blocks[0], Point{20, 20});
    w.press(p);
    w.move(p + QPoint(5, 0));
    w.release(p + QPoint(5, 0));
    EXPECT_EQ(recorder.drags, 1);
    EXPECT_EQ(recorder.carried, (PTBlockArray{w.blocks[0]}));
    EXPECT_EQ(recorder.mask, unsigned(DragOperationMove | DragOperationDelete)); // a plain container's
    EXPECT_FALSE(w.blocks[1]->selected() || w.blocks[2]->selected());
    EXPECT_FALSE(w.blocks[0]->flipped()); // a drag is no click
    // Once the drag has ended the blocks are visible again and no longer held.
    EXPECT_FALSE(w.blocks[0]->isHidden());
    EXPECT_TRUE(w.blocks[0]->draggingBlocks().empty());

    // A selected block carries the whole selection, even when pressed in a block's tab that cannot
    // resize.
    w.blocks[0]->setSelected(true), w.blocks[2]->setSelected(true);
    w.blocks[2]->setResizable(false);
    p = w.inTab(w.blocks[2]);
    w.press(p);
    w.move(p + QPoint(0, 5));
    w.release(p + QPoint(0, 5));
    EXPECT_EQ(recorder.drags, 2);
    EXPECT_EQ(recorder.carried, (PTBlockArray{w.blocks[0], w.blocks[2]}));
    EXPECT_FALSE(w.blocks[0]->isHidden() || w.blocks[2]->isHidden());
    EXPECT_EQ(w.blocks[2]->width(), 50.0f);
}

TEST(PTBlockInteraction, OffersTheContainersOperationsInsideTheProgramOnly) {
    ContainerWindow<PTToolbox> palette(Rect(0, 0, 200, 200));
    ContainerWindow<PTWaveCanvas> canvas(Rect(0, 0, 200, 100));
    ContainerWindow<> plain;
    auto inPalette = palette.add(blockOfWidth(50)), inCanvas = canvas.add(blockOfWidth(50)),
         inPlain = plain.add(blockOfWidth(50));
    EXPECT_EQ(inPalette->draggingSourceOperationMaskForLocal(true), 49u);
    palette.container->setDuplicateBlockWhenDragged(true);
    EXPECT_EQ(inPalette->draggingSourceOperationMaskForLocal(true), 1u);
    EXPECT_EQ(inCanvas->draggingSourceOperationMaskForLocal(true), 49u);
    EXPECT_EQ(inPlain->draggingSourceOperationMaskForLocal(true), 48u);
    for (auto& b : {inPalette, inCanvas, inPlain})
        EXPECT_EQ(b->draggingSourceOperationMaskForLocal(false), 0u);
    EXPECT_EQ(blockOfWidth(50)->draggingSourceOperationMaskForLocal(true), 0u); // in no container
}

TEST(PTBlockInteraction, ResizeCursorOverTheTabOfResizableBlocks) {
    Row w{60};
    auto b = w.blocks[0];
    w.hover(w.inTab(b));
    EXPECT_EQ(b->cursor().shape(), Qt::SizeHorCursor);
    w.hover(w.at(b, Point{10, 20}));
    EXPECT_EQ(b->cursor().shape(), Qt::ArrowCursor);
    b->setResizable(false);
    w.hover(w.inTab(b));
    EXPECT_EQ(b->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(b->tabRect(), Rect(52, 0, 8, 50));
    EXPECT_TRUE(b->pointInTab(Point{52, 0}));
    EXPECT_FALSE(b->pointInTab(Point{51.5f, 10}));
}

TEST(PTBlockInteraction, HelpButtonOpensTheHelpAtTheBlocksAnchor) {
    auto random = std::make_shared<PTRandomBlock>();
    random->helpButton()->click();
    ASSERT_NE(HelpManager::helpBrowser(), nullptr);
    EXPECT_EQ(HelpManager::helpBrowser()->source().fileName(),
              HelpManager::urlForAnchor("Random Block Help").fileName());
    HelpManager::closeHelpWindow();
}

} // namespace
