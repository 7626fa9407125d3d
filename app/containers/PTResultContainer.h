#pragma once
// PTResultContainer: the result area of the document window. It shows the sound block of the last
// created sound stretched across its width (less its corner margins), in position 1. Dropping a
// sound block on it (one kept on a canvas, say) makes that the current sound, and its controller
// (the document) restores the canvases, duration and pitch the sound was made from, all in the
// drop's undo step. Other blocks are refused.
//
// Threads: main thread only.

#include "containers/PTBlockContainer.h"

class PTSoundBlock;

// What the result area asks of its document.
class PTResultContainerController {
public:
    virtual ~PTResultContainerController() = default;
    // A sound block was dropped on the result area and is now its sound.
    virtual void resultContainerSoundBlockDropped(PTSoundBlock* soundBlock) = 0;
};

class PTResultContainer : public PTBlockContainer {
    Q_OBJECT

public:
    explicit PTResultContainer(const Rect& frame = Rect());

    // Not owned; set when the window is loaded. Must outlive the container or be cleared.
    PTResultContainerController* controller() const { return _controller; }
    void setController(PTResultContainerController* controller) { _controller = controller; }

    // The first visible sound block, or null.
    std::shared_ptr<PTSoundBlock> soundBlock() const;
    // The block itself does nothing. Null empties the container; another block is put in
    // position 1 and replaces all blocks, as one undo step.
    void setSoundBlock(std::shared_ptr<PTSoundBlock> soundBlock);

    // The first block spans the container less a corner width on each side; any later one is
    // parked just beyond the right edge.
    Rect layoutRectForBlock(const PTBlock* block, const Rect& rectOfPreviousBlock) const override;
    // Holds a sound block only, on both halves.
    PTDestination destination() const override { return PTDestination::of(PTDestination::Kind::ResultArea); }
    unsigned proposedIndexOfBlock(const PTBlock*, const Point&) const override { return 0; }
    // Removes every other sound block (each recording its way back) and tells the controller.
    void concludeDrop(const PTBlockArray& blocks) override;
    unsigned dragOperationForSubBlock() const override {
        return DragOperationCopy | DragOperationMove | DragOperationDelete;
    }

    // The sound block follows the new width; resizing the window is not a step to undo.
    void setFrameSize(const Size& size) override;

private:
    PTResultContainerController* _controller = nullptr;
};
