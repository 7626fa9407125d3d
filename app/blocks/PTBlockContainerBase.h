#pragma once
// PTBlockContainerBase: what a block asks of the view that holds it. The block container
// (PTBlockContainer) derives from it; blocks find their container as a superview of this type.
// Its blocks are its subviews that are blocks, in subview order. Main thread only.

#include <memory>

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

    // Lays the blocks out and asks for redisplay, unless layout is held off.
    virtual void layoutBlocksAndSetNeedsDisplay() = 0;
    virtual void layoutBlocksWithAnimation(bool animate) = 0;
    // The block's index among the blocks that will still be visible after their animations.
    virtual unsigned indexOfBlock(const PTBlock* block) const = 0;
    // Inserts a block (recording its removal for undo).
    virtual void addBlock(std::shared_ptr<PTBlock> block, unsigned index) = 0;
    // Called by a block right after it has left this container.
    virtual void didRemoveBlock(PTBlock* block) = 0;
    // The animator shared by this container's whole tree of containers.
    virtual PTAnimator* animator() = 0;
};
