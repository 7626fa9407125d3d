#pragma once
// PTTrashView: the trash of the document window, a drop target for blocks. It takes any drag whose
// offered operations include delete (from any document); a copy-only drag (from a palette, or with
// the copy modifier held) is refused. While a deletable drag is over it, the pointer shows blocks
// vanishing; the former cursor comes back when the drag leaves, and before the drop. The drop
// removes the dragged blocks from their containers as one undo step ("PTDeleteUndoActionName") and
// plays a short crumpling sound through the audio library.
//
// The drag messages take what they need of the drag: the offered operation mask, and the source
// block whose draggingBlocks() are the blocks being dragged.
//
// Threads: main thread only.

#include <QCursor>
#include <memory>
#include <optional>

#include "platform/View.h"

class PTAudioClip;
class PTBlock;

class PTTrashView : public View {
    Q_OBJECT

public:
    explicit PTTrashView(const Rect& frame = Rect());
    // Restores a changed cursor.
    ~PTTrashView() override;

    // The offered mask restricted to delete; when that is not none, the vanishing cursor is shown.
    unsigned draggingEntered(unsigned offeredMask);
    unsigned draggingUpdated(unsigned offeredMask) const;
    // Restores the cursor that was current when the drag entered.
    void draggingExited();
    // The cursor comes back before the drop.
    bool prepareForDragOperation();
    // Removes the source's dragged blocks from their containers under the delete action name, and
    // plays the deletion sound.
    bool performDragOperation(const PTBlock* source);
    void concludeDragOperation() {}
    bool wantsPeriodicDraggingUpdates() const { return false; }

    // Whether the vanishing cursor is shown (a former cursor is remembered).
    bool showsDeletionCursor() const { return _oldCursor.has_value(); }
    // A pointer with a puff of smoke: what is let go here disappears.
    static QCursor disappearingItemCursor();
    // The deletion sound, a short clip made from the program's resources.
    static std::shared_ptr<PTAudioClip> trashSound();
    static void playTrashSound();

protected:
    void drawRect(QPainter& painter, const Rect& dirtyRect) override;

private:
    // The cursor current when a deletable drag entered, remembered while ours is shown.
    std::optional<QCursor> _oldCursor;
};
