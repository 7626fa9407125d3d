// Rubber-band selection on a container's background (QTest mouse events), its modifier rules,
// autoscroll while the pointer rests near the edge, and deletion of the selection by a key press.
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "containers/PTSelectionRectangle.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"

namespace {

std::vector<bool> selectionOf(const PTBlockArray& blocks) {
    std::vector<bool> s;
    for (const auto& b : blocks)
        s.push_back(b->selected());
    return s;
}

// A shown window with a canvas of four 50-point blocks (x 10 to 210, y 25 to 75 of 100) and a
// second canvas below it with one selected block.
struct Window {
    QWidget window;
    Document document;
    PTWaveCanvas* canvas = new PTWaveCanvas(Rect(0, 120, 400, 100));
    PTWaveCanvas* other = new PTWaveCanvas(Rect(0, 0, 400, 100));
    PTBlockArray blocks, others;
    PTBlockContainer* target = canvas;

    Window() {
        document.setWindow(&window);
        canvas->setParent(&window), other->setParent(&window);
        window.resize(400, 220);
        undo().disableUndoRegistration();
        for (int i = 0; i < 4; ++i)
            blocks.push_back(blockOfWidth(50)), canvas->addBlock(blocks.back());
        others.push_back(blockOfWidth(50)), other->addBlock(others.back());
        undo().enableUndoRegistration();
        others[0]->setSelected(true);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    UndoManager& undo() { return *document.undoManager(); }
    QPoint px(Point p) const { return target->widgetPositionFromPoint(p).toPoint(); }
    // A rubber band from `from` through each point of `path` (container coordinates).
    void band(Point from, std::initializer_list<Point> path, Qt::KeyboardModifiers m = {},
              const std::function<void()>& whileDown = {}) {
        QTest::mousePress(target, Qt::LeftButton, m, px(from));
        for (Point p : path)
            QTest::mouseMove(target, px(p));
        if (whileDown) whileDown();
        QTest::mouseRelease(target, Qt::LeftButton, m, path.size() ? px(*(path.end() - 1)) : px(from));
    }
};

TEST(Selection, RubberBandSelectsWhatItTouchesLive) {
    Window w;
    w.blocks[0]->setSelected(true);
    w.band(Point{70, 90}, {Point{90, 60}, Point{150, 60}}, {}, [&] {
        PTSelectionRectangle* r = w.canvas->selectionRectangle();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->frame(), Rect(70, 60, 80, 30));
        EXPECT_EQ(w.canvas->subviews().back().get(), r); // frontmost
    });
    EXPECT_EQ(selectionOf(w.blocks), (std::vector<bool>{false, true, true, false}));
    EXPECT_FALSE(w.others[0]->selected()); // the whole document was deselected at the press
    EXPECT_EQ(w.canvas->selectionRectangle(), nullptr);

    // Shrinking back leaves only what the rectangle still touches.
    w.band(Point{70, 90}, {Point{150, 60}, Point{90, 60}});
    EXPECT_EQ(selectionOf(w.blocks), (std::vector<bool>{false, true, false, false}));
}

TEST(Selection, ModifiersExtendToggleAndFillTheGap) {
    // Key mapping: Ctrl is the Mac's Command, Alt its Option, Meta its Control.
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool onToolbox;
        std::vector<bool> expected; // block 0 selected first; the band touches 2 and 3
    };
    const Case cases[] = {
        {"plain: replaces", {}, false, {false, false, true, true}},
        {"Ctrl extends", Qt::ControlModifier, false, {true, false, true, true}},
        {"Shift on a canvas fills the gap", Qt::ShiftModifier, false, {true, true, true, true}},
        {"Shift on a toolbox extends only", Qt::ShiftModifier, true, {true, false, true, true}},
        {"Shift with another flag extends only",
         Qt::ShiftModifier | Qt::KeypadModifier,
         false,
         {true, false, true, true}},
        {"Ctrl with Alt does not extend",
         Qt::ControlModifier | Qt::AltModifier,
         false,
         {false, false, true, true}},
        {"Shift with Meta does not extend",
         Qt::ShiftModifier | Qt::MetaModifier,
         false,
         {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        if (c.onToolbox) {
            // The same blocks in one row of a wide toolbox (y downwards: the row is 12 to 62).
            auto* toolbox = new PTToolbox(Rect(0, 0, 400, 100));
            toolbox->setParent(&w.window);
            toolbox->show();
            for (const auto& b : w.blocks)
                toolbox->addBlock(b);
            w.target = toolbox;
        }
        w.blocks[0]->setSelected(true);
        float y = c.onToolbox ? 30 : 50;
        Point from{w.blocks[2]->frame().minX() + 5, y};
        w.band(from, {Point{w.blocks[3]->frame().minX() + 5, y + 5}}, c.modifiers);
        EXPECT_EQ(selectionOf(w.blocks), c.expected);
    }
}

TEST(Selection, ExtendingStepIsRecomputedFromTheInitialSelection) {
    Window w;
    PTBlockArray& b = w.blocks;
    // Touched blocks toggle against the initial selection; moving off them restores it.
    w.canvas->extendSelection({b[0]}, {b[0], b[1]}, false);
    EXPECT_EQ(selectionOf(b), (std::vector<bool>{false, true, false, false}));
    w.canvas->extendSelection({b[0]}, {}, false);
    EXPECT_EQ(selectionOf(b), (std::vector<bool>{true, false, false, false}));
    // Continuous: the blocks between the two groups, on either side.
    w.canvas->extendSelection({b[3]}, {b[0]}, true);
    EXPECT_EQ(selectionOf(b), (std::vector<bool>{true, true, true, true}));
    w.canvas->extendSelection({b[1]}, {b[2]}, true);
    EXPECT_EQ(selectionOf(b), (std::vector<bool>{false, true, true, false}));
}

TEST(Selection, ClickOnTheBackgroundClearsTheSelection) {
    Window w;
    w.blocks[2]->setSelected(true);
    w.band(Point{300, 90}, {});
    EXPECT_FALSE(w.blocks[2]->selected());
    EXPECT_FALSE(w.others[0]->selected());
    // With Ctrl or Shift this container's selection still goes; others stay.
    w.blocks[2]->setSelected(true), w.others[0]->setSelected(true);
    w.band(Point{300, 90}, {}, Qt::ControlModifier);
    EXPECT_FALSE(w.blocks[2]->selected());
    EXPECT_TRUE(w.others[0]->selected());
}

TEST(Selection, RubberBandScrollsWhileThePointerRestsNearTheEdge) {
    QScrollArea area;
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(200, 100);
    auto* canvas = new PTWaveCanvas(Rect(0, 0, 0, 100));
    area.setWidget(canvas);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    for (int i = 0; i < 10; ++i)
        canvas->addBlock(blockOfWidth(50));
    auto px = [&](Point p) { return canvas->widgetPositionFromPoint(p).toPoint(); };
    float vw = canvas->documentVisibleRect().width();

    QTest::mousePress(canvas, Qt::LeftButton, {}, px(Point{20, 90}));
    QTest::mouseMove(canvas, px(Point{vw - 10, 60}));
    EXPECT_EQ(canvas->documentVisibleRect().minX(), 2.0f);
    // At rest, periodic steps go on scrolling and the band follows the content.
    EXPECT_TRUE(QTest::qWaitFor([&] { return canvas->documentVisibleRect().minX() >= 10.0f; }, 5000));
    Rect band = canvas->selectionRectangle()->frame();
    EXPECT_GT(band.maxX(), vw - 10 + 7);
    QPoint end = canvas->mapFromGlobal(area.viewport()->mapToGlobal(QPoint(100, 40)));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, end);
    float x = canvas->documentVisibleRect().minX();
    QTest::qWait(50);
    EXPECT_EQ(canvas->documentVisibleRect().minX(), x); // stopped with the release
    EXPECT_TRUE(canvas->blocks()[0]->selected());
    EXPECT_TRUE(canvas->blocks()[3]->selected());
    EXPECT_FALSE(canvas->blocks()[9]->selected());
}

QMessageBox* pressKey(PTBlockContainer* c, int key = Qt::Key_Delete) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(c, &press);
    return c->deletionSheet();
}

TEST(Deletion, OnlyTheDeletingKeysAskAndDeletingIsUndoneAtTheFormerIndices) {
    Window w;
    w.blocks[0]->setSelected(true), w.blocks[2]->setSelected(true);
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab, Qt::Key_Left, Qt::Key_Up,
                    Qt::Key_Space, Qt::Key_X, Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(pressKey(w.canvas, key), nullptr);
    }
    // The arrows moved the selection; the first and third block again.
    w.canvas->setAllBlocksSelected(false);
    w.blocks[0]->setSelected(true), w.blocks[2]->setSelected(true);

    QMessageBox* sheet = pressKey(w.canvas, Qt::Key_Backspace);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &w.window);
    // Cancel: nothing happens.
    sheet->buttons().back()->click();
    QApplication::processEvents();
    EXPECT_EQ(w.canvas->blocks().size(), 4u);

    sheet = pressKey(w.canvas);
    ASSERT_NE(sheet, nullptr);
    sheet->defaultButton()->click();
    EXPECT_EQ(w.canvas->blocks(), (PTBlockArray{w.blocks[1], w.blocks[3]}));
    QApplication::processEvents();
    EXPECT_EQ(w.undo().undoMenuItemTitle(), "Undo");
    w.undo().undo();
    EXPECT_EQ(w.canvas->blocks(), w.blocks);
}

TEST(Deletion, KeysDuringARubberBandLeaveItAlone) {
    Window w;
    w.blocks[3]->setSelected(true);
    // A band over the first two blocks; Escape and Delete arrive while the button is down.
    w.band(Point{5, 5}, {Point{40, 50}, Point{80, 50}}, {}, [&] {
        EXPECT_EQ(pressKey(w.canvas, Qt::Key_Escape), nullptr);
        EXPECT_EQ(pressKey(w.canvas, Qt::Key_Delete), nullptr);
        EXPECT_NE(w.canvas->selectionRectangle(), nullptr);
    });
    EXPECT_EQ(w.canvas->selectionRectangle(), nullptr); // gone with the release
    EXPECT_EQ(selectionOf(w.canvas->blocks()), (std::vector<bool>{true, true, false, false}));
    // The next click is a click: it clears the selection.
    QTest::mouseClick(w.canvas, Qt::LeftButton, {}, w.px(Point{300, 90}));
    EXPECT_EQ(selectionOf(w.canvas->blocks()), (std::vector<bool>{false, false, false, false}));
}

TEST(Deletion, WithoutSelectionOrInADuplicatingToolboxTheKeyGoesOn) {
    struct KeyCatcher : QWidget {
        int keys = 0;
        void keyPressEvent(QKeyEvent*) override { ++keys; }
    } parent;
    ContainerWindow<PTToolbox> palette(Rect(0, 0, 200, 200));
    palette.container->setParent(&parent);
    auto b = palette.add(blockOfWidth(50));
    palette.container->setDuplicateBlockWhenDragged(true);
    b->setSelected(true);
    EXPECT_EQ(pressKey(palette.container), nullptr);
    palette.container->setDuplicateBlockWhenDragged(false);
    b->setSelected(false);
    EXPECT_EQ(pressKey(palette.container), nullptr);
    EXPECT_EQ(parent.keys, 2);
    b->setSelected(true);
    QMessageBox* sheet = pressKey(palette.container);
    ASSERT_NE(sheet, nullptr);
    sheet->buttons().back()->click();
}

} // namespace
