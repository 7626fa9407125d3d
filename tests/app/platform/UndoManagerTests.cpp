// The undo manager: steps per event turn, names, suspension, undo/redo built from what runs while
// undoing, removal by target; and finding the document and its undo manager from a view.
#include <QAction>
#include <QApplication>
#include <gtest/gtest.h>
#include <stdexcept>

#include "platform/Document.h"
#include "platform/UndoManager.h"
#include "platform/View.h"

namespace {

// A value that records its own inverse, as the program's objects do.
struct Value {
    UndoManager* um;
    int value = 0;
    std::vector<std::pair<bool, bool>> flagsSeen; // isUndoing, isRedoing while setting

    void set(int v) {
        int old = value;
        um->registerUndo(this, [this, old] { set(old); });
        flagsSeen.emplace_back(um->isUndoing(), um->isRedoing());
        value = v;
    }
};

TEST(UndoManager, OneStepPerEventTurnUndoneInReverse) {
    UndoManager um;
    Value v{&um};
    v.set(1);
    v.set(2); // same event: same step
    QApplication::processEvents();
    v.set(3);
    um.undo(); // closes the open step first
    EXPECT_EQ(v.value, 2);
    um.undo();
    EXPECT_EQ(v.value, 0);
    EXPECT_FALSE(um.canUndo());
    um.redo();
    EXPECT_EQ(v.value, 2);
    um.redo();
    EXPECT_EQ(v.value, 3);
    EXPECT_FALSE(um.canRedo());
}

TEST(UndoManager, RedoIsRecordedWhileUndoingAndUndoWhileRedoing) {
    UndoManager um;
    Value v{&um};
    v.set(5);
    v.flagsSeen.clear();
    um.undo();
    um.redo();
    um.undo();
    EXPECT_EQ(v.value, 0);
    EXPECT_EQ(v.flagsSeen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {true, false}}));
    EXPECT_FALSE(um.isUndoing());
    // A new change after an undo drops the redo step.
    EXPECT_TRUE(um.canRedo());
    v.set(7);
    EXPECT_FALSE(um.canRedo());
}

TEST(UndoManager, ActionNamesGiveTheMenuTitles) {
    UndoManager um;
    Value v{&um};
    EXPECT_EQ(um.undoMenuItemTitle(), "Undo");
    um.setActionName("Flip"); // before the change, in the same event
    v.set(1);
    EXPECT_EQ(um.undoMenuItemTitle(), "Undo Flip");
    QApplication::processEvents();
    v.set(2);
    um.setActionName("Move"); // after the change
    QApplication::processEvents();
    EXPECT_EQ(um.undoMenuItemTitle(), "Undo Move");
    um.undo();
    EXPECT_EQ(um.undoMenuItemTitle(), "Undo Flip");
    EXPECT_EQ(um.redoMenuItemTitle(), "Redo Move");

    // The Edit menu's actions follow.
    QAction* undo = um.createUndoAction(&um);
    QAction* redo = um.createRedoAction(&um);
    EXPECT_EQ(undo->text(), "Undo Flip");
    undo->trigger();
    EXPECT_EQ(v.value, 0);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(redo->text(), "Redo Flip");
}

TEST(UndoManager, RegistrationSuspensionIsCounted) {
    UndoManager um;
    Value v{&um};
    um.disableUndoRegistration();
    um.disableUndoRegistration();
    v.set(1);
    um.enableUndoRegistration();
    v.set(2);
    EXPECT_FALSE(um.canUndo());
    um.enableUndoRegistration();
    v.set(3);
    um.undo();
    EXPECT_EQ(v.value, 2);
}

TEST(UndoManager, NestedGroupsFormOneStepAndEmptyStepsAreDropped) {
    UndoManager um;
    Value v{&um};
    um.setActionName("Nothing");
    QApplication::processEvents();
    EXPECT_FALSE(um.canUndo());
    um.beginUndoGrouping();
    v.set(1);
    um.beginUndoGrouping();
    v.set(2);
    um.endUndoGrouping();
    um.endUndoGrouping();
    QApplication::processEvents();
    v.set(3);
    QApplication::processEvents();
    um.undo();
    um.undo();
    EXPECT_EQ(v.value, 0);
}

TEST(UndoManager, RemovingATargetsActionsKeepsTheOthers) {
    UndoManager um;
    Value a{&um}, b{&um};
    a.set(1);
    b.set(1);
    QApplication::processEvents();
    a.set(2); // a step of a alone
    QApplication::processEvents();
    um.removeAllActionsWithTarget(&a);
    um.undo();
    EXPECT_EQ(a.value, 2);
    EXPECT_EQ(b.value, 0);
    EXPECT_FALSE(um.canUndo()); // the step that held only a's action is gone
}

TEST(UndoManager, AFailingActionLeavesTheManagerUsable) {
    UndoManager um;
    Value v{&um};
    um.registerUndo(&v, [] { throw std::runtime_error("broken"); });
    QApplication::processEvents();
    v.set(4);
    QApplication::processEvents();
    um.undo();
    EXPECT_THROW(um.undo(), std::runtime_error);
    EXPECT_FALSE(um.isUndoing());
    EXPECT_EQ(um.groupingLevel(), 0);
    v.set(6);
    um.undo();
    EXPECT_EQ(v.value, 0);
}

TEST(Document, ViewsFindTheDocumentOfTheirWindowAndItsUndoManager) {
    QWidget window;
    auto top = new View(Rect(0, 0, 100, 100));
    top->setParent(&window);
    auto inner = std::make_shared<View>(Rect(0, 0, 10, 10));
    top->addSubview(inner);
    EXPECT_EQ(inner->document(), nullptr);
    EXPECT_EQ(inner->undoManager(), nullptr);
    {
        Document document;
        document.setWindow(&window);
        EXPECT_EQ(inner->document(), &document);
        EXPECT_EQ(inner->undoManager(), document.undoManager());
        auto keep = inner;
        inner->removeFromSuperview(); // out of the window
        EXPECT_EQ(inner->undoManager(), nullptr);
        top->addSubview(inner);
    }
    EXPECT_EQ(inner->document(), nullptr); // the document went
}

} // namespace
