#pragma once
// PTBlockContainer: the base of every view that holds blocks (wave canvases, toolboxes, the result
// area). It keeps no list of its own: its blocks are its subviews that are blocks, in subview order
// (the first is the leftmost block of a canvas, the first of a toolbox). Hidden blocks stay subviews
// but take no part in layout, selection or indexing by position.
//
// It inserts and removes blocks with undo, gives them its block colour, lays them out through the
// hooks a subclass overrides (layoutRectForBlock, containerSizeForBlockBounds), sizes itself to them
// (possibly with animation), draws a white rounded background and emits blockCountDidChange() for
// every change in its number of real blocks (the drag placeholder does not count).
//
// The drop hooks (acceptsBlock, proposedIndexOfBlock, proposedPositionOfBlock, concludeDrop,
// dragOperationForSubBlock) and allowsContinuousSelection are asked by drag and drop and by
// selection; each container kind answers them.
//
// As a drag destination (registered for block drags from construction on) it shows a placeholder
// (PTDummyBlock) of the dragged blocks' width where they would land, lets the other blocks slide
// aside, scrolls near its edges, and on the drop moves (same document, mask has move) or copies
// (mask has copy) the dragged blocks there as one undo step.
//
// Its jobs live in a file each: PTBlockContainer.cpp (its blocks, appearance, scrolling, drawing),
// PTBlockContainerLayout.cpp, PTBlockContainerEditing.cpp (insertion and removal with undo, deletion),
// PTBlockContainerDrag.cpp (drag source masks and drag destination), PTBlockContainerSelection.cpp
// (selection; the rubber band is a PTRubberBand) and PTBlockContainerKeyboard.cpp.
//
// Ownership: a container owns its blocks as subviews (shared references). A top-level container may
// be owned by Qt (a scroll area); a canvas inside a block is a shared view of that block.
//
// Threads: main thread only.

#include <QColor>
#include <QMessageBox>
#include <QPainterPath>
#include <QPointer>
#include <memory>

#include "blocks/PTBlockArray.h"
#include "blocks/PTBlockContainerBase.h"
#include "blocks/PTDummyBlock.h"
#include "model/PTPlacement.h"
#include "platform/DraggingInfo.h"
#include "platform/UndoManager.h"

class PTAnimator;
class PTContainerBlock;
class PTRubberBand;
class PTSelectionRectangle;
class QAbstractScrollArea;

// A block that holds blocks of its own (loop and fade blocks): selection and rubber-banding reach
// into it.
class PTBlockHolder {
public:
    virtual ~PTBlockHolder() = default;
    // The blocks of the inner canvas touched by rect, given in the holding block's own coordinates.
    virtual PTBlockArray blocksInRect(const Rect& rect) const = 0;
    virtual PTBlockArray selectedBlocks() const = 0;
};

class PTBlockContainer : public PTBlockContainerBase, public DraggingDestination {
    Q_OBJECT

public:
    explicit PTBlockContainer(const Rect& frame = Rect());
    ~PTBlockContainer() override;

    // The container takes keyboard focus (selection keys); a press on it never moves the window.
    bool acceptsFirstResponder() const { return true; }
    bool mouseDownCanMoveWindow() const { return false; }

    // --- Blocks --------------------------------------------------------------------------------------
    // The visible blocks, in order.
    PTBlockArray blocks() const;
    // All blocks, hidden ones included, in order.
    PTBlockArray blocksIncludingHidden() const;
    // The number of blocks before this one that stay visible after their animations (the placeholder
    // counts); NotFound when the block is not one of this container's.
    unsigned indexOfBlock(const PTBlock* block) const override;
    // The visible blocks whose frames intersect rect (in this container's coordinates); a block that
    // holds blocks contributes those of its own that rect touches instead of itself.
    PTBlockArray blocksInRect(const Rect& rect) const;
    // The union of the blocks' bounds in this container's coordinates; the zero rectangle for none.
    Rect boundingRectOfBlocks(const PTBlockArray& blocks) const;
    // Whether block stands at index or just before it in blocks: no for an empty list; for an index at
    // or past the end, whether block is the last one.
    static bool index(unsigned index, const PTBlock* onBlock, const PTBlockArray& inBlocks);
    void setAllBlocksSelected(bool selected) override;
    // The selected visible blocks, and the selected blocks inside unselected blocks that hold blocks.
    PTBlockArray selectedBlocks() const override;
    // Among the visible blocks, the placeholder left out.
    std::pair<int, int> spokenPlaceOfBlock(const PTBlock* block) const override;
    // The blocks as models, in order, kept in step as blocks come and go (hidden ones too, a drag's
    // placeholder never): the same model objects the blocks show, which tell of every change.
    PTBlockListModel& listModel() const { return *_list; }
    // Keeps the blocks in list from now on, which owner keeps alive (the inner canvas of a loop or
    // fade block keeps them in that block's model); the list takes the blocks shown now.
    void setListModel(PTBlockListModel* list, std::shared_ptr<void> owner);

    // --- Insertion and removal ---------------------------------------------------------------------
    // Appends after the visible blocks.
    void addBlock(std::shared_ptr<PTBlock> block);
    // Inserts before the visible block at index (after the last one when index is past the end),
    // records the block's removal for undo, gives it the block colour, lays out (unless the block is
    // hidden) and emits blockCountDidChange() (unless it is a placeholder). A null block does nothing.
    void addBlock(std::shared_ptr<PTBlock> block, unsigned index) override;
    // With animation the block grows from zero width in its place while the blocks after it slide.
    void addBlock(std::shared_ptr<PTBlock> block, unsigned index, bool animate);
    // Inserts the blocks one after the other from index (at most the number of visible blocks).
    void addBlocks(const PTBlockArray& blocks, unsigned index);
    // Replaces all blocks (hidden ones too) as one undo step.
    void setBlocks(const PTBlockArray& blocks);
    // Called by a block that has just left: lays out and emits blockCountDidChange() (not for a
    // placeholder, nor while the container is being destroyed).
    void didRemoveBlock(PTBlock* block) override;

    // --- Appearance, undo, animation ---------------------------------------------------------------
    QColor blockColor() const { return _blockColor; }
    // Gives the colour to every visible block, and to every block added later.
    void setBlockColor(const QColor& color);
    float cornerWidth() const { return _cornerWidth; }
    void setCornerWidth(float width) { _cornerWidth = width; }
    // The undo manager used when the container is in no document's window.
    void setUndoManager(UndoManager* undoManager) { _undoManager = undoManager; }
    UndoManager* undoManager() const override;
    // Inside a block (the canvas of a loop or fade block): the animator of that block's root container;
    // otherwise this container's own, made on first use.
    PTAnimator* animator() override;

    // The drag placeholder currently shown, or null; the subview list owns it.
    PTDummyBlock* dummyBlock() const { return _dummyBlock.data(); }
    void setDummyBlockReference(PTDummyBlock* dummy) { _dummyBlock = dummy; }

    // --- Layout ---------------------------------------------------------------------------------------
    // Lays out and asks for redisplay, unless layout is held off (then nothing at all).
    void layoutBlocksAndSetNeedsDisplay() override;
    // Lays out without animation; while the animator runs (animated operations lay out themselves),
    // once it has stopped.
    void layoutBlocks();
    // The layout pass: places every visible block by layoutRectForBlock() and sizes the container.
    void layoutBlocksWithAnimation(bool animate) override;
    bool preventLayouting() const { return _preventLayouting; }
    void setPreventLayouting(bool prevent) { _preventLayouting = prevent; }
    void setFrameSizeWithBlockBounds(const Rect& bounds, bool animate);

    // --- Hooks --------------------------------------------------------------------------------------
    // The frame of block, given the layout rectangle of the previous block that took room (the zero
    // rectangle for the first). Only origin and width are applied; an empty result takes no room.
    virtual Rect layoutRectForBlock(const PTBlock* block, const Rect& rectOfPreviousBlock) const;
    // The container's frame size for the union of the non-empty layout rectangles.
    virtual Size containerSizeForBlockBounds(const Rect& blockBounds) const;
    virtual bool allowsContinuousSelection() const { return false; }
    // What kind of destination the container is to the placement rule (model/PTPlacement.h), which
    // every way of putting blocks here asks: drops, pastes, the keys. The base takes no blocks.
    virtual PTDestination destination() const { return PTDestination::of(PTDestination::Kind::Palette); }
    // The same with a drag's pointer at p (container coordinates): a canvas adds the half under it.
    virtual PTDestination destinationAt(const Point&) const { return destination(); }
    // The position block takes when it is put here as wanted (a drop's placeholder position, or its
    // own); the pointer plays no part.
    int32_t placedPosition(const PTBlock& block, int32_t wanted) const {
        return PTPlacement::positionFor(destination(), block.model(), wanted);
    }
    // The rule at p: whether the block may go here, and the position the placeholder takes.
    virtual bool acceptsBlock(const PTBlock* block, const Point& droppedAt) const;
    virtual unsigned proposedIndexOfBlock(const PTBlock* block, const Point& droppedAt) const;
    virtual int32_t proposedPositionOfBlock(const PTBlock* block, const Point& droppedAt) const;
    virtual void concludeDrop(const PTBlockArray& blocks);
    // The operations offered for a block dragged out of this container.
    virtual unsigned dragOperationForSubBlock() const { return DragOperationMove | DragOperationDelete; }
    // dragOperationForSubBlock(); inside a loop or fade block, only what the root container offers
    // as well: a palette's blocks hand out copies of what is inside them, as of themselves.
    unsigned dragOperationMaskForBlock(const PTBlock* block) const override;
    // Whether the loop and fade blocks standing here (and those inside them) take dropped blocks.
    // A palette's do not: what it offers never changes.
    virtual bool acceptsDropsIntoBlocks() const { return true; }

    // --- Drag destination ------------------------------------------------------------------------------
    // Over the source block in its own container, the dragged blocks are replaced on the spot by one
    // placeholder; then as draggingUpdated().
    unsigned draggingEntered(const DraggingInfo& info) override;
    // Autoscrolls (answering the offered mask), or moves the placeholder to the proposed index (only
    // its position when the index is right beside it; it stays put while it opens), hides the
    // dragged blocks of a move or shows them again for a copy. Answers move, copy or 0 (refused) by
    // the place and the rule alone, never by what an animation has reached, so the answer given at
    // a move is final for a release there (Wayland compositors ask nothing later).
    unsigned draggingUpdated(const DraggingInfo& info) override;
    // Takes the placeholder away, unless this container lies inside the source block.
    void draggingExited(const DraggingInfo& info) override;
    // A placeholder still shown once the drag is over goes.
    void draggingSessionEnded() override;
    // Whether a placeholder is shown or the rule takes the block at the pointer (or the loop or fade
    // block the drag was handed to takes it).
    bool prepareForDragOperation(const DraggingInfo& info) override;
    // Moves or copies the dragged blocks to the placeholder's index and position as one undo step
    // named "PTMoveUndoActionName" or "PTCopyUndoActionName", then concludeDrop(). Released before
    // the placeholder has opened, or with none yet, the animations end at once and the blocks go
    // where the pointer is, as after a rest.
    bool performDragOperation(const DraggingInfo& info) override;
    // After a drop handed to a loop or fade block (below), tells it the drag is over.
    void concludeDragOperation(const DraggingInfo& info) override;
    bool wantsPeriodicDraggingUpdates() const override { return true; }
    // Whether a drop of info would move (mask has move and the source is of this document), copy, or
    // neither (0).
    unsigned dragOperationForInfo(const DraggingInfo& info) const;

    // The loop or fade block a drop at p goes into although the pointer is not over it: p lies over
    // the placeholder that stands right before that block (where its left bar stood before the gap
    // opened), unless the placeholder marks the dragged blocks' own place. Null otherwise.
    PTContainerBlock* containerBlockTakingDrop(const PTBlock* source, const Point& p) const;

    // Replaces the shown placeholder by dummy (null: none) at index, animated where something must
    // slide.
    virtual void setDummy(std::shared_ptr<PTDummyBlock> dummy, unsigned index, bool animate);
    // Whether a placeholder at index needs animating: while the animator runs, inside a block, or
    // when visible blocks follow it.
    virtual bool needsToAnimateDummyAtIndex(unsigned index);
    // One autoscroll step towards p (container coordinates) when it lies within 30 points of the
    // visible part's edge: 2 points, never past the bounds. Answers whether it scrolled.
    virtual bool scrollIfNeeded(const Point& p);

    // --- Selection with the mouse, deletion with the keyboard ----------------------------------------
    // A left press on the background starts a rubber band: dragging selects the blocks the rectangle
    // touches, live, scrolling near the edges (also while the pointer rests there). Modifiers, taken
    // at the press: Ctrl or Shift without Alt or Meta extend (toggle against) this container's
    // selection; Shift alone on a canvas also fills the gap (continuous). Otherwise the press first
    // deselects every block of the document's window. A click without dragging clears this
    // container's selection.
    static bool extendsSelection(Qt::KeyboardModifiers modifiers);
    bool continuousSelection(Qt::KeyboardModifiers modifiers) const;
    // One rubber-band step: the selection becomes initial with touched added (when one of them is
    // empty) or toggled; continuous also selects the blocks between the two groups.
    void extendSelection(const PTBlockArray& initial, const PTBlockArray& touched, bool continuous);
    // The rubber band shown while dragging one, or null.
    PTSelectionRectangle* selectionRectangle() const;
    // Whether Delete would ask to delete blocks now: blocks may leave, some are selected, and no
    // rubber band or deletion sheet is under way.
    bool canDeleteSelection() const;
    // The deletion sheet on screen, or null.
    QMessageBox* deletionSheet() const { return _deletionSheet.data(); }
    // The end of the deletion sheet: return code 1 (the delete button) removes the selected blocks,
    // each recording its re-insertion; anything else does nothing.
    void deleteConfirmationPanelDidEnd(int returnCode);

    // --- The keyboard -------------------------------------------------------------------------------
    // The block the arrow keys have reached, or null; a frame shows it while the container has the
    // keyboard focus. Left and Up go to the previous block, Right and Down to the next one, and the
    // selection becomes that block alone; with Shift the selection runs from where the arrows
    // started to the block reached. Alt+Left and Alt+Right move the container's selected blocks one
    // place as one undo step ("PTMoveUndoActionName"). F2 or Return on a loop block edits its count.
    // The container shows a focus frame while it has the keyboard focus.
    PTBlock* focusMark() const { return _focusMark.data(); }
    void setFocusMark(PTBlock* block);
    // Moves the selected blocks that stand in this container by one place (-1 left, +1 right), as
    // one undo step; answers whether anything moved.
    bool moveSelectedBlocks(int step);

    // --- The enclosing scroll view ------------------------------------------------------------------
    // The scroll area this container is the scrolled widget of, or null.
    QAbstractScrollArea* enclosingScrollArea() const;
    // The part of the container the scroll area shows, in the container's coordinates (the viewport's
    // whole size, also where the container is smaller); the bounds when not in a scroll area.
    Rect documentVisibleRect() const override;
    // Scrolls so that point (container coordinates) becomes the visible rectangle's origin.
    void scrollPoint(const Point& point) override;

    // The background's outline: a rectangle inset by half a point with corners rounded by tangent
    // arcs of radius cornerWidth.
    QPainterPath backgroundPath() const;
    // With true, the container also paints the window's colour around its rounded face and tells Qt
    // that it covers its whole rectangle: the window is then not painted first behind it (a
    // container in a scroll view of the window; not one inside a block).
    void setPaintsWindowBehindCorners(bool paints);

    // The blocks as the deletion sheet names them: "Sine block: rising from 0 to 1, …" for one,
    // "3 blocks: Sine block, Line block and Loop block" for several (the first three and "n more"
    // past four).
    static QString namesOfBlocks(const PTBlockArray& blocks);

signals:
    // A real block (not the placeholder) was inserted or has left.
    void blockCountDidChange();

protected:
    void drawRect(QPainter& painter, const Rect& dirtyRect) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The arrows, F2 and Return as "The keyboard" above says. With a selection in a container whose
    // blocks may be moved out, Delete or Backspace opens the window-modal deletion sheet; other keys
    // go on to the parent.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void frameDidChange();
    void layoutAfterAnimations();
    // Whether moving these blocks to index and position would leave everything as it is.
    bool movesNothing(const PTBlockArray& moved, unsigned index, int32_t position) const;
    void deselectAllInDocument();

    void watchScrollArea();
    // The arrow keys, Alt+arrows, F2 and Return; answers whether the key was taken.
    bool handleKeyboardNavigation(QKeyEvent* event);
    void placeFocusMark();

    // Where the list model takes a block that has just come in: after the listed blocks before it.
    void listInsertedBlock(PTBlock* block);
    std::unique_ptr<PTBlockListModel> _ownList = std::make_unique<PTBlockListModel>();
    PTBlockListModel* _list = _ownList.get();
    std::shared_ptr<void> _listOwner;
    QColor _blockColor;
    float _cornerWidth = 10.0f;
    bool _paintsWindowBehindCorners = false;
    QPointer<PTDummyBlock> _dummyBlock;
    // The loop or fade block the current drag is handed to, and where its left edge stands once the
    // gap before it has closed.
    QPointer<PTContainerBlock> _dropInto;
    float _dropIntoLeft = 0;
    bool _dragInside = false; // between entering and leaving or the drop
    Point _lastDragLocation;  // window coordinates of the latest update
    bool _preventLayouting = false;
    bool _inDealoc = false;
    QPointer<UndoManager> _undoManager;
    std::unique_ptr<PTAnimator> _animator;
    QPointer<QWidget> _watchedViewport;

    std::unique_ptr<PTRubberBand> _rubberBand;
    QPointer<QMessageBox> _deletionSheet;
    // Assistive technology: the count and places after blocks came or went; the focus mark once Qt
    // has told of the container's focus; an Alt+arrow move, said through the window's announcer.
    void tellBlockCount();
    void tellFocusMark();
    void announceMove(const PTBlockArray& moved);
    QPointer<PTBlock> _focusMark;
    QPointer<PTBlock> _selectionAnchor; // where Shift+arrows started
    QPointer<QWidget> _focusMarkFrame;
};
