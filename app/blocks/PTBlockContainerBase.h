#pragma once
// PTBlockContainerBase: what a block asks of the view that holds it, and all that it asks: blocks
// never know the concrete containers (app/containers sits above app/blocks). The block container
// (PTBlockContainer) derives from it; blocks find their container as a superview of this type, and
// their root container as the outermost such ancestor. Its blocks are its subviews that are blocks,
// in subview order.
//
// The pure functions are what every holder of blocks must answer. The others have answers for a
// plain holder (a test's row of blocks, a screenshot's canvas): no place to speak, no selection, no
// drags out, no scrolling; the block container gives its own.
//
// Ownership: the container owns its blocks as subviews; it is owned as any view is.
// Threads: main thread only.

#include <memory>
#include <utility>

#include "blocks/PTBlockArray.h"
#include "platform/View.h"

class PTAnimator;
class PTBlock;

class PTBlockContainerBase : public View {
    Q_OBJECT

public:
    using View::View;
    ~PTBlockContainerBase() override;

    // The index answered for a block that is not in the container.
    static constexpr unsigned NotFound = 2147483647u;

    // --- Layout, insertion and removal -------------------------------------------------------------
    // Lays the blocks out and asks for redisplay, unless layout is held off.
    virtual void layoutBlocksAndSetNeedsDisplay() = 0;
    virtual void layoutBlocksWithAnimation(bool animate) = 0;
    // The block's index among the blocks that will still be visible after their animations.
    virtual unsigned indexOfBlock(const PTBlock* block) const = 0;
    // Inserts a block (recording its removal for undo).
    virtual void addBlock(std::shared_ptr<PTBlock> block, unsigned index) = 0;
    // Called by a block right after it has left this container.
    virtual void didRemoveBlock(PTBlock* block) = 0;

    // --- Animation ---------------------------------------------------------------------------------
    // The animator shared by this container's whole tree of containers.
    virtual PTAnimator* animator() = 0;

    // --- What assistive technology says of a block ---------------------------------------------------
    // The block's place among the real, visible blocks and their number ({2, 5} for "2 of 5"); a place
    // of 0 says nothing. A plain holder answers {0, 0}.
    virtual std::pair<int, int> spokenPlaceOfBlock(const PTBlock* block) const;

    // --- Selection (asked of the root container by a block's gestures) -------------------------------
    // The selected blocks, those inside blocks that hold blocks included; none for a plain holder.
    virtual PTBlockArray selectedBlocks() const;
    virtual void setAllBlocksSelected(bool selected);

    // --- Drags out ---------------------------------------------------------------------------------
    // The operations a drag of block (one of this container's) offers inside the program; none for a
    // plain holder.
    virtual unsigned dragOperationMaskForBlock(const PTBlock* block) const;

    // --- Scrolling (the root container keeps its visible part still while a block resizes) ---------
    // The part of the container on screen, in its coordinates; the bounds for a plain holder.
    virtual Rect documentVisibleRect() const;
    // Scrolls so that point (container coordinates) becomes the visible part's origin; a plain holder
    // does not scroll.
    virtual void scrollPoint(const Point& point);
};
