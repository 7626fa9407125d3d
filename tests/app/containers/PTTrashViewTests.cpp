// The trash: deletable drags change the cursor until they leave or drop; copy-only drags are
// refused; the drop deletes the dragged blocks with undo under the delete action name; the deletion
// sound is a real short clip.
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cmath>

#include "containers/PTTrashView.h"
#include "synthesis/PTAudioClip.h"
#include "ContainerTestSupport.h"

namespace {

const QCursor* overrideCursor() { return QGuiApplication::overrideCursor(); }

} // namespace

TEST(PTTrashView, DeletableDragsChangeTheCursorUntilTheyLeave) {
    ASSERT_EQ(overrideCursor(), nullptr);
    PTTrashView trash(Rect(0, 0, 40, 40));
    EXPECT_TRUE(trash.acceptDrops());
    EXPECT_FALSE(trash.wantsPeriodicDraggingUpdates());

    // Copy only (a palette, or the copy modifier): refused, the cursor stays.
    EXPECT_EQ(trash.draggingEntered(DragOperationCopy), 0u);
    EXPECT_EQ(trash.draggingUpdated(DragOperationCopy), 0u);
    EXPECT_EQ(overrideCursor(), nullptr);

    EXPECT_EQ(trash.draggingEntered(DragOperationCopy | DragOperationMove | DragOperationDelete),
              unsigned(DragOperationDelete));
    ASSERT_NE(overrideCursor(), nullptr);
    EXPECT_EQ(overrideCursor()->shape(), Qt::BitmapCursor);
    EXPECT_EQ(trash.draggingUpdated(DragOperationMove | DragOperationDelete), unsigned(DragOperationDelete));
    trash.draggingExited();
    EXPECT_EQ(overrideCursor(), nullptr);
    trash.draggingExited(); // nothing more to restore
    EXPECT_EQ(overrideCursor(), nullptr);

    // A cursor set before the drag is the one that comes back.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    trash.draggingEntered(DragOperationDelete);
    EXPECT_EQ(overrideCursor()->shape(), Qt::BitmapCursor);
    EXPECT_TRUE(trash.prepareForDragOperation()); // restored before the drop
    EXPECT_EQ(overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();

    {
        PTTrashView going(Rect(0, 0, 40, 40));
        going.draggingEntered(DragOperationDelete);
    }
    EXPECT_EQ(overrideCursor(), nullptr);
}

TEST(PTTrashView, DropDeletesTheDraggedBlocksWithUndo) {
    ContainerWindow<> w;
    auto a = w.add(blockOfWidth(50)), b = w.add(blockOfWidth(60)), c = w.add(blockOfWidth(70));
    PTTrashView trash(Rect(0, 0, 40, 40));
    a->setDraggingBlocks({a, c});
    EXPECT_TRUE(trash.performDragOperation(a.get()));
    PTTrashView::trashSound()->stop(); // no event loop runs here to end it
    a->setDraggingBlocks({});           // as the drag does when it ends
    EXPECT_EQ(w.container->blocks(), PTBlockArray{b});
    w.endEvent();
    EXPECT_EQ(w.undo().undoActionName(), "Delete");
    w.undo().undo();
    EXPECT_EQ(w.container->blocks(), (PTBlockArray{a, b, c}));
    w.undo().redo();
    EXPECT_EQ(w.container->blocks(), PTBlockArray{b});
}

TEST(PTTrashView, DeletionSoundIsAShortClipOfItsOwn) {
    std::shared_ptr<PTAudioClip> clip = PTTrashView::trashSound();
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->samplingRate(), 44100.0);
    EXPECT_GT(clip->sampleCount(), 44100u / 10);
    EXPECT_LT(clip->sampleCount(), 44100u);
    double peak = 0;
    for (uint32_t i = 0; i < clip->sampleCount(); ++i) peak = std::max(peak, std::fabs(clip->data()->samples()[i]));
    EXPECT_GT(peak, 0.5);
    EXPECT_LE(peak, 1.0);
    EXPECT_EQ(PTTrashView::trashSound(), clip); // made once
}
