// Blocks by the keyboard (the focus mark, selecting and moving with the arrows, editing a loop's
// count) and what assistive technology learns of blocks and containers.
#include <QAccessible>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTBlockViews.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTWaveCanvas.h"
#include "platform/Announcer.h"

namespace {

// The position goes in through the model before the view is made from it. A left value above the
// right one reads as falling: line(0.1, 0) is announced as "falling from 0.1 to 0".
std::shared_ptr<PTBlock> line(double left, double right, int32_t position = PTBlockModel::Upper) {
    PTLineBlockModel model;
    model.setValues(left, right);
    model.setPosition(position);
    return makeBlockView(model);
}

// One flag per block in the order of the array passed in, so a single comparison also catches a
// block that should not be selected. Pass the canvas's own blocks() to follow its present order.
std::vector<bool> selectionOf(const PTBlockArray& blocks) {
    std::vector<bool> s;
    for (const auto& b : blocks)
        s.push_back(b->selected());
    return s;
}

// A shown, active window with a canvas of four line blocks and a second canvas holding one
// selected block; the first canvas has the keyboard focus.
struct KeyWindow {
    QWidget window;
    Document document;
    // Held by plain pointers because the window becomes their parent in the constructor and
    // deletes them with itself.
    PTWaveCanvas* canvas = new PTWaveCanvas(Rect(0, 120, 500, 110));
    PTWaveCanvas* other = new PTWaveCanvas(Rect(0, 0, 500, 110));
    // The four line blocks in the order they were added. Moves on the canvas do not reorder this
    // array, so tests use it as the starting order to compare with.
    PTBlockArray blocks;

    KeyWindow() {
        document.setWindow(&window);
        canvas->setParent(&window), other->setParent(&window);
        canvas->setAllowsMinusValue(true);
        window.resize(500, 230);
        // Without this the set-up itself would be undoable, and the tests that expect an empty
        // undo stack or an exact list of step names would fail.
        undo().disableUndoRegistration();
        for (int i = 0; i < 4; ++i)
            blocks.push_back(line(0.1 * (i + 1), 0)), canvas->addBlock(blocks.back());
        other->addBlock(line(1, 1));
        undo().enableUndoRegistration();
        // Gives the tests a selection outside the first canvas, to see whether selecting there
        // clears it.
        other->blocks()[0]->setSelected(true);
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only in an active window, so the focus is given after
        // this wait. EXPECT rather than ASSERT, since ASSERT returns from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        canvas->setFocus(Qt::TabFocusReason);
    }
    UndoManager& undo() { return *document.undoManager(); }
    // Sends the key straight to the canvas, whichever widget has the focus. Keys meant for a
    // loop's count are therefore sent to its field instead.
    void key(int key, Qt::KeyboardModifiers m = {}) { QTest::keyClick(canvas, Qt::Key(key), m); }
    // The frame drawn around the focus mark: the canvas's one child that is no view.
    QWidget* markFrame() const {
        // Blocks are Views and are passed over. The result is null while no such child exists, so
        // the caller checks it.
        for (QWidget* w : canvas->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!qobject_cast<View*>(w)) return w;
        return nullptr;
    }
};

} // namespace

TEST(Keyboard, ArrowsMoveTheFocusMarkAndShiftArrowsExtendTheSelection) {
    KeyWindow w;
    ASSERT_TRUE(w.canvas->hasFocus());
    EXPECT_EQ(w.canvas->focusMark(), nullptr);

    // With no mark yet, Right lands on index 0 instead of stepping past it.
    w.key(Qt::Key_Right); // the first block, alone selected in the window
    EXPECT_EQ(w.canvas->focusMark(), w.blocks[0].get());
    EXPECT_EQ(selectionOf(w.canvas->blocks()), (std::vector<bool>{true, false, false, false}));
    EXPECT_FALSE(w.other->blocks()[0]->selected());
    QWidget* frame = w.markFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    // Frame and block are both children of the canvas, so their geometries share one coordinate
    // system.
    EXPECT_TRUE(frame->geometry().contains(w.blocks[0]->geometry()));

    // Down steps forward just as Right does: the mark goes from 0 to 1 to 2, and without Shift the
    // selection is left with the marked block alone.
    w.key(Qt::Key_Right), w.key(Qt::Key_Down);
    EXPECT_EQ(selectionOf(w.canvas->blocks()), (std::vector<bool>{false, false, true, false}));
    // The selection is the range between where Shift was first used and the mark. Starting at 2,
    // the mark goes to 1 and then 0, which selects 0 to 2.
    w.key(Qt::Key_Left, Qt::ShiftModifier), w.key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(w.canvas->focusMark(), w.blocks[0].get());
    EXPECT_EQ(selectionOf(w.canvas->blocks()), (std::vector<bool>{true, true, true, false}));
    w.key(Qt::Key_Left, Qt::ShiftModifier); // at the start: stays
    // The mark goes from 0 to 1 while the other end stays at 2, so the range shrinks to 1 to 2 and
    // block 0 is deselected.
    w.key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(selectionOf(w.canvas->blocks()), (std::vector<bool>{false, true, true, false}));
    EXPECT_TRUE(frame->geometry().contains(w.blocks[1]->geometry()));

    // The mark's frame shows only while the canvas has the focus; nothing was recorded for undo.
    w.other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(w.undo().canUndo());
}

TEST(Keyboard, AltArrowsMoveTheSelectedBlocksOnePlaceAsOneStep) {
    KeyWindow w;
    const PTBlockArray& b = w.blocks;
    // Selected directly, with no focus mark set: the move works on the selection.
    b[1]->setSelected(true), b[2]->setSelected(true);
    w.key(Qt::Key_Right, Qt::AltModifier);
    QApplication::processEvents();
    // The pair keeps its inner order and block 3 takes the place in front of it.
    EXPECT_EQ(w.canvas->blocks(), (PTBlockArray{b[0], b[3], b[1], b[2]}));
    EXPECT_EQ(selectionOf(w.canvas->blocks()), (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(w.undo().undoActionName(), "Move");
    w.key(Qt::Key_Right, Qt::AltModifier); // at the end: nothing to move, nothing recorded
    QApplication::processEvents();
    // The whole list is compared because the name of the latest step would be "Move" even if the
    // refused key had recorded a second one.
    EXPECT_EQ(w.undo().undoStepNames(), QStringList{"Move"});

    // From b0, b3, b1, b2 the first press restores the starting order and the second takes the
    // pair past b0.
    w.key(Qt::Key_Left, Qt::AltModifier), w.key(Qt::Key_Left, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_EQ(w.canvas->blocks(), (PTBlockArray{b[1], b[2], b[0], b[3]}));
    // One undo for each of the three moves that took effect: one to the right and two to the left.
    w.undo().undo();
    w.undo().undo();
    w.undo().undo();
    EXPECT_EQ(w.canvas->blocks(), b);
}

TEST(Keyboard, F2OrReturnOnALoopBlockEditsItsCountAndReturnOrEscapeComeBack) {
    KeyWindow w;
    auto loop = std::make_shared<PTLoopBlock>();
    w.undo().disableUndoRegistration();
    // At index 1 the loop block stands between the first two line blocks, which is why two presses
    // of Right reach it below.
    w.canvas->addBlock(loop, 1);
    w.undo().enableUndoRegistration();
    QLineEdit* field = loop->loopCountField();
    // Brings the keyboard into the count field from a known state. A failed ASSERT in here leaves
    // just the lambda, and the test goes on after the call.
    auto editCount = [&](int key) {
        w.canvas->setFocus(Qt::TabFocusReason);
        // Clearing the mark makes the two presses count from the first block, wherever the
        // previous round left it.
        w.canvas->setFocusMark(nullptr);
        w.key(Qt::Key_Right), w.key(Qt::Key_Right);
        ASSERT_EQ(w.canvas->focusMark(), loop.get());
        w.key(key);
        ASSERT_TRUE(field->hasFocus());
    };
    for (int key : {Qt::Key_F2, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        editCount(key);
        // The count is selected as a whole on entry, so the first digit typed replaces it.
        EXPECT_EQ(field->selectedText(), "2");
        // Escape drops what was typed and gives the keyboard back, the mark on the loop block.
        QTest::keyClicks(field, "9");
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_TRUE(w.canvas->hasFocus());
        EXPECT_EQ(w.canvas->focusMark(), loop.get());
        EXPECT_EQ(field->text(), "2");
        // The typed 9 stood in the field alone; the loop's count was still 2 when Escape came.
        EXPECT_EQ(loop->loopCount(), 2u);
        EXPECT_FALSE(w.undo().canUndo());
    }
    // As a person edits it: End, Backspace (the field may be empty meanwhile), 5, Return.
    editCount(Qt::Key_F2);
    // End drops the selection and puts the cursor behind the 2, so Backspace removes that one
    // digit.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "");
    QTest::keyClicks(field, "5");
    // Typing does not change the loop: the field already shows 5 while the count stays 2 until
    // Return.
    EXPECT_EQ(loop->loopCount(), 2u);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(loop->loopCount(), 5u);
    EXPECT_TRUE(w.canvas->hasFocus());
    EXPECT_EQ(w.canvas->focusMark(), loop.get());
    QApplication::processEvents();
    EXPECT_EQ(w.undo().undoStepNames(), QStringList{"Change Loop Count"});

    // A count out of range is refused where it was typed: the field keeps the keyboard and shows the
    // count again, selected, and the range is named.
    editCount(Qt::Key_F2);
    // 1 can be typed, being also the start of valid counts such as 12, and is turned down at
    // Return for being below 2.
    QTest::keyClicks(field, "1");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(loop->loopCount(), 5u);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectedText(), "5");
    EXPECT_EQ(QToolTip::text(), PTLoopBlock::loopCountRangeMessage());
    // Checked apart from the tooltip, because comparing the tooltip with the message alone would
    // pass whatever range the message named.
    EXPECT_TRUE(PTLoopBlock::loopCountRangeMessage().contains("2 to 1000"));
    // Leaving the field takes what it holds.
    QTest::keyClicks(field, "12");
    w.other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(loop->loopCount(), 12u);
    QApplication::processEvents();
    // Two steps, for 2 to 5 and 5 to 12; the refused 1 left none.
    EXPECT_EQ(w.undo().undoStepNames(), (QStringList{"Change Loop Count", "Change Loop Count"}));

    // On another block the keys do nothing.
    w.canvas->setFocus(Qt::TabFocusReason);
    // Moves the mark from the loop block at index 1 to the line block at index 0, which has no
    // count to edit.
    w.key(Qt::Key_Left);
    w.key(Qt::Key_F2);
    EXPECT_TRUE(w.canvas->hasFocus());
}

TEST(Keyboard, ReturnInANestedLoopsCountMarksTheBlockOnTheCanvas) {
    KeyWindow w;
    auto fade = std::make_shared<PTFadeBlock>();
    auto loop = std::make_shared<PTLoopBlock>();
    w.undo().disableUndoRegistration();
    fade->canvas()->addBlock(loop);
    w.canvas->addBlock(fade, 2);
    w.undo().enableUndoRegistration();
    QLineEdit* field = loop->loopCountField();
    // The field is entered directly, as by a click, so the outer canvas has had no key that would
    // set its mark.
    field->setFocus(Qt::MouseFocusReason);
    // Without this the 3 would join the 2 already there, and 23 or 32 would be accepted as a valid
    // count.
    field->selectAll();
    QTest::keyClicks(field, "3");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(loop->loopCount(), 3u);
    EXPECT_TRUE(w.canvas->hasFocus());
    // The loop belongs to the fade block's canvas, so the outer canvas marks its own block that
    // contains the loop.
    EXPECT_EQ(w.canvas->focusMark(), fade.get());
}

TEST(Accessibility, BlocksTellTheirKindAndValuesAndContainersCountTheirBlocks) {
    KeyWindow w;
    w.canvas->setAccessibleName("Waveform canvas");
    auto loop = std::make_shared<PTLoopBlock>();
    loop->setLoopCount(4);
    loop->canvas()->addBlock(line(0.5, 0.5));
    w.undo().disableUndoRegistration();
    w.canvas->addBlock(loop);
    w.undo().enableUndoRegistration();

    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(w.canvas);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->role(), QAccessible::List);
    EXPECT_EQ(canvas->text(QAccessible::Name), "Waveform canvas");
    // Four line blocks and the loop block. The line inside the loop is not counted here but in the
    // loop's own value.
    EXPECT_EQ(canvas->text(QAccessible::Description), "5 blocks");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.other)->text(QAccessible::Description), "1 block");

    // The blocks are the canvas's children in the tree, with a name and a value each.
    QStringList names, values;
    for (int i = 0; i < canvas->childCount(); ++i) {
        QAccessibleInterface* child = canvas->child(i);
        // The canvas can have children that are no blocks, so indices into names and values follow
        // the blocks and not the child numbers.
        if (child->role() != QAccessible::ListItem) continue;
        names << child->text(QAccessible::Name);
        values << child->text(QAccessible::Value);
    }
    EXPECT_EQ(names, (QStringList{"Line block", "Line block", "Line block", "Line block", "Loop block"}));
    EXPECT_EQ(values[0], "falling from 0.1 to 0, upper half, 50 points wide");
    EXPECT_EQ(values[4], "repeated 4 times, 1 block inside, upper half, 100 points wide");

    // Selection and the focus mark show in the state.
    w.key(Qt::Key_Right);
    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(w.blocks[0].get());
    EXPECT_TRUE(first->state().selected);
    EXPECT_TRUE(first->state().focused);
    // Comparing pointers works because Qt keeps one accessible interface per object and returns it
    // on each query.
    EXPECT_EQ(canvas->focusChild(), first);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(w.blocks[1].get())->state().selected);
}

TEST(Accessibility, BlocksGiveTheirValuesAsTextAndADescriptionThatDoesNotRepeatTheirName) {
    KeyWindow w;
    auto fade = std::make_shared<PTFadeBlock>();
    auto random = std::make_shared<PTRandomBlock>();
    auto sine = std::make_shared<PTSineBlock>(0.0, 1.0);
    w.undo().disableUndoRegistration();
    // The fade goes in front and the other two at the end, which makes seven: fade, four lines,
    // random, sine. The places in the table below follow from this.
    w.canvas->addBlock(fade, 0);
    w.canvas->addBlock(random);
    w.canvas->addBlock(sine);
    w.undo().enableUndoRegistration();
    fade->setLeftValue(0.25);
    sine->setPosition(PTBlockModel::Lower);

    // The value is expected three times over: as the value, as the start of the description and as
    // the content of the text interface.
    struct Case {
        PTBlock* block;
        const char* name;
        const char* value;
        const char* place;
    } cases[] = {
        {fade.get(), "Fade block", "rising from 0.25 to 1, empty, upper half, 65 points wide", "1 of 7"},
        {w.blocks[0].get(), "Line block", "falling from 0.1 to 0, upper half, 50 points wide", "2 of 7"},
        {random.get(), "Random block", "randomness 0.2, upper half, 300 points wide", "6 of 7"},
        {sine.get(), "Sine block", "rising from 0 to 1, lower half, 50 points wide", "7 of 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.block);
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), std::string(c.name));
        EXPECT_EQ(iface->text(QAccessible::Value).toStdString(), std::string(c.value));
        // For the random block this reads "randomness 0.2, upper half, 300 points wide, 6 of 7".
        // The name is left out, as it is already given on its own.
        EXPECT_EQ(iface->text(QAccessible::Description).toStdString(),
                  QString("%1, %2").arg(c.value, c.place).toStdString());
        QAccessibleTextInterface* text = iface->textInterface();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(0, text->characterCount()).toStdString(), std::string(c.value));
        EXPECT_TRUE(iface->state().readOnly);
    }
    // A name given to a block itself reaches assistive technology.
    sine->setAccessibleName("Rising edge");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sine.get())->text(QAccessible::Name), "Rising edge");

    // The block's sliders speak the fraction the block speaks of, and take one.
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(random->slider());
    ASSERT_NE(slider->valueInterface(), nullptr);
    // A QSlider counts in whole steps, so the interface has to translate between those and the
    // fraction from 0 to 1.
    EXPECT_DOUBLE_EQ(slider->valueInterface()->currentValue().toDouble(), 0.2);
    EXPECT_EQ(slider->text(QAccessible::Value), "0.2");
    EXPECT_DOUBLE_EQ(slider->valueInterface()->maximumValue().toDouble(), 1.0);
    // Writing through the interface must reach the block itself, not just move the slider.
    slider->valueInterface()->setCurrentValue(0.35);
    EXPECT_FLOAT_EQ(random->randomness(), 0.35f);
    QAccessibleInterface* level = QAccessible::queryAccessibleInterface(fade->leftSlider());
    EXPECT_DOUBLE_EQ(level->valueInterface()->currentValue().toDouble(), 0.25);

    // The canvas says that several blocks can be chosen at once.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(w.canvas)->state().multiSelectable);
}

TEST(Accessibility, MovesAreAnnouncedAndTheDeletionSheetNamesWhatGoes) {
    KeyWindow w;
    w.key(Qt::Key_Right);
    w.key(Qt::Key_Right, Qt::AltModifier);
    // Places are spoken counting from 1, so index 1 is "2 of 4".
    EXPECT_EQ(Announcer::lastAnnouncement(w.canvas), "Line block moved to 2 of 4");
    // The order is now b1, b0, b2, b3 with the mark on b0, so this adds b2 to the selection.
    // Moving both left gives b0, b2, b1, b3, hence places 1 to 2.
    w.key(Qt::Key_Right, Qt::ShiftModifier);
    w.key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Announcer::lastAnnouncement(w.canvas), "2 blocks moved to 1 to 2 of 4");
    // The announcer is a notification to assistive technology, named by the message.
    QAccessibleInterface* said = nullptr;
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w.window);
    for (int i = 0; i < window->childCount(); ++i)
        if (window->child(i)->role() == QAccessible::Notification) said = window->child(i);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text(QAccessible::Name), "2 blocks moved to 1 to 2 of 4");

    struct Case {
        size_t count;
        const char* names;
    } cases[] = {
        {1, "Line block: falling from 0.1 to 0, upper half, 50 points wide"},
        {2, "2 blocks: Line block and Line block"},
        {4, "4 blocks: Line block, Line block, Line block and Line block"},
        {5, "5 blocks: Line block, Line block, Line block and 2 more"},
    };
    // Taken from the fixture's array, which still begins with the block from 0.1 to 0 although the
    // canvas has been reordered. The fifth block is borrowed from the other canvas.
    PTBlockArray many(w.blocks.begin(), w.blocks.end());
    many.push_back(w.other->blocks()[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        PTBlockArray some(many.begin(), many.begin() + long(c.count));
        EXPECT_EQ(PTBlockContainer::namesOfBlocks(some), c.names);
    }
    // The two blocks moved together above are still selected, and the sheet names them in the same
    // words as namesOfBlocks.
    w.key(Qt::Key_Delete);
    ASSERT_NE(w.canvas->deletionSheet(), nullptr);
    EXPECT_TRUE(w.canvas->deletionSheet()->informativeText().endsWith("2 blocks: Line block and Line block"));
    // Closes the sheet by declining, so that it is not left open when the window is destroyed.
    w.canvas->deletionSheet()->reject();
}
