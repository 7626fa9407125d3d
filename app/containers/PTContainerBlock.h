#pragma once
// PTContainerBlock: a block with a small wave canvas inside it (loop and fade blocks). The user drops
// blocks into the inner canvas; the block makes and owns that canvas, follows its width, forwards
// drags to it (never letting a block be dropped into itself), passes selection and colour on to the
// inner blocks and lets a rubber band reach into it. Subclasses add their controls, their side bars
// and their synthesizers.
//
// The block is registered for block drags and its inner canvas is not, so drags over the canvas
// reach the block, which forwards them.
//
// Threads: main thread only.

#include <memory>

#include "blocks/PTBlock.h"
#include "blocks/PTBlockArray.h"
#include "containers/PTBlockContainer.h"
#include "platform/DraggingInfo.h"

class PTWaveCanvas;
class WidgetView;

// How far the inner canvas is inset from the block's bounds.
struct PTCanvasInsets {
    float left = 0, right = 0, top = 0, bottom = 0;
};

class PTContainerBlock : public PTBlock, public PTBlockHolder, public DraggingDestination {
    Q_OBJECT

public:
    ~PTContainerBlock() override;

    PTCanvasInsets canvasInsets() const { return _insets; }
    // The inner canvas's frame in block coordinates: the bounds less the insets.
    Rect canvasRect() const;
    PTWaveCanvas* canvas() const { return _canvas.get(); }

    // The inner canvas's visible blocks; replacing them is one undo step of the inner canvas.
    PTBlockArray blocks() const;
    void setBlocks(const PTBlockArray& blocks);
    PTBlockArray selectedBlocks() const override;
    // A rectangle (block coordinates) lying wholly inside the inner canvas selects inner blocks;
    // one that touches the block elsewhere selects the block itself.
    PTBlockArray blocksInRect(const Rect& rect) const override;

    void setSelected(bool selected) override;
    void setColor(const QColor& color) override;
    // Also tells the inner canvas whether minus values are allowed (position 1) and fits it in.
    void setPosition(int32_t position) override;
    // Directly in a top-level container (or in none): yes. Inside another container block's
    // canvas: whether that canvas allows minus values.
    bool allowsDoubleSize() const override;
    // The size the block will have once its own animation, or its inner canvas's, has run.
    Size frameSizeAfterAnimation() const override;

    // The drag responder: this block; or, when the block is one of the dragged blocks (the source or
    // another one of a dragged selection) or lies inside one, the nearest ancestor registered for block drags (null for none), so that a block can never be
    // dropped into itself. The same ancestor in a container whose blocks take no drops (a palette).
    View* draggingResponderForSource(const PTBlock* source);
    // Where a drag over this block ends up: the inner canvas when the responder is the block itself,
    // else the responder (followed on when that is a container block being dragged in turn).
    View* dragDestinationForSource(const PTBlock* source);

    // The drag messages go to the inner canvas when the responder is the block itself, else to the
    // responder, with its answers unchanged (none and NO without a responder). Leaving goes to the
    // inner canvas only when the responder is the block itself.
    unsigned draggingEntered(const DraggingInfo& info) override;
    unsigned draggingUpdated(const DraggingInfo& info) override;
    void draggingExited(const DraggingInfo& info) override;
    void draggingSessionEnded() override;
    bool prepareForDragOperation(const DraggingInfo& info) override;
    bool performDragOperation(const DraggingInfo& info) override;
    void concludeDragOperation(const DraggingInfo& info) override;
    bool wantsPeriodicDraggingUpdates() const override;

    // "<PTLoopBlock: 0x... width=100.000000 hidden=0 subblocks=(<PTLineBlock: ...>)"
    QString description() const override;

    // The base's values, then views of the inner blocks: the canvas widens to them and the block
    // follows it, so the stored width gives way.
    void applyModel(const PTBlockModel& model) override;

protected:
    // Makes the inner canvas; the minimum width is left + right inset and the block is not
    // resizable (its width follows the canvas).
    PTContainerBlock(std::shared_ptr<PTContainerBlockModel> model, const PTCanvasInsets& insets);
    // The width, and the models of the inner canvas's visible blocks.
    void updateModel() const override;
    // The inner canvas's frame changed: subclasses fit the block around it.
    virtual void canvasFrameChanged() {}
    // Sets the width with the subviews held where they are.
    void setWidthFollowingCanvas(float width);
    void copyStateTo(PTBlock& copy) const override;
    // Fills and frames the side bars in colour, and the selection veil.
    void drawSideBars(QPainter& painter, const Rect& dirtyRect, const QColor& color);

private:
    void createCanvas();
    // The destination that receives a drag message: the inner canvas, the responder, or null.
    DraggingDestination* messageTarget(const DraggingInfo& info);

    PTCanvasInsets _insets;
    std::shared_ptr<PTWaveCanvas> _canvas;
};
