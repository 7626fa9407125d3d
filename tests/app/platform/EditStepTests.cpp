// An edit step: named where the action starts whatever the action calls on the way, all or nothing,
// and the one list of step names.
#include <QApplication>
#include <QSet>
#include <gtest/gtest.h>
#include <stdexcept>

#include "platform/EditStep.h"
#include "platform/UndoManager.h"

namespace {

// A value that records its own inverse and names the step after itself, as the program's setters do.
struct NamedValue {
    UndoManager* um;
    int value = 0;
    void set(int v) {
        um->setActionName(QStringLiteral("Set Value"));
        um->registerUndo(this, [this, old = value] { set(old); });
        value = v;
    }
};

TEST(EditStep, TheEntryPointNamesTheStepAndUndoAndRedoKeepTheName) {
    UndoManager um;
    NamedValue a{&um}, b{&um};
    {
        EditStep step(&um, EditStepName::Move);
        a.set(1);
        b.set(2); // would rename the step without the edit step
        step.commit();
    }
    QApplication::processEvents();
    EXPECT_EQ(um.undoStepNames(), QStringList{editStepName(EditStepName::Move)});
    um.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    // The setters run again while undoing; the step recorded in return keeps the action's name.
    EXPECT_EQ(um.redoActionName(), editStepName(EditStepName::Move));
    um.redo();
    EXPECT_EQ(um.undoActionName(), editStepName(EditStepName::Move));
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 2);
}

// What a step ran back leaves no step behind and the values as they were, whether the action gave
// up (no commit) or threw; with the step in the event's group or standing alone.
TEST(EditStep, AnActionThatFailsChangesNothingAndLeavesNoStep) {
    for (bool byEvent : {true, false}) {
        for (bool throws : {false, true}) {
            SCOPED_TRACE(testing::Message() << "by event " << byEvent << ", throws " << throws);
            UndoManager um;
            um.setGroupsByEvent(byEvent);
            NamedValue a{&um}, b{&um};
            um.beginUndoGrouping(); // an earlier step
            a.set(5);
            um.endUndoGrouping();
            QApplication::processEvents();
            auto action = [&] {
                EditStep step(&um, EditStepName::Paste);
                a.set(6);
                b.set(7);
                if (throws) throw std::runtime_error("no room");
                // gave up after changing things: no commit
            };
            if (throws)
                EXPECT_THROW(action(), std::runtime_error);
            else
                action();
            QApplication::processEvents();
            EXPECT_EQ(a.value, 5);
            EXPECT_EQ(b.value, 0);
            EXPECT_EQ(um.undoStepNames(), QStringList{QStringLiteral("Set Value")});
            EXPECT_FALSE(um.canRedo());
            um.undo();
            EXPECT_EQ(a.value, 0);
        }
    }
}

TEST(EditStep, AnInnerStepJoinsTheOuterOneAndRunsBackOnlyItsOwnPart) {
    UndoManager um;
    NamedValue a{&um}, b{&um};
    {
        EditStep outer(&um, EditStepName::CreateSound);
        a.set(1);
        {
            EditStep inner(&um, EditStepName::ChangeDuration);
            b.set(2);
            inner.commit();
        }
        {
            EditStep failed(&um, EditStepName::ChangePitch);
            b.set(3);
        }
        EXPECT_EQ(b.value, 2);
        outer.commit();
    }
    QApplication::processEvents();
    EXPECT_EQ(um.undoStepNames(), QStringList{editStepName(EditStepName::CreateSound)});
    um.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
}

TEST(EditStep, EveryNameHasItsOwnText) {
    QSet<QString> seen;
    for (int n = 0; n <= int(EditStepName::Duplicate); ++n) {
        const QString name = editStepName(EditStepName(n));
        EXPECT_FALSE(name.isEmpty()) << editStepKey(EditStepName(n));
        EXPECT_FALSE(seen.contains(name)) << name.toStdString();
        seen.insert(name);
    }
    // A null manager records and names nothing.
    EditStep none(nullptr, EditStepName::Flip);
    none.commit();
}

} // namespace
