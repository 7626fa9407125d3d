#pragma once
// PTWaveCanvas: the container whose blocks form one stretch of time, left to right without gaps.
// Each block stands on the middle line (upper position), hangs from it (lower position) or is
// centred on it (both halves). The canvas widens itself to its blocks (at least filling its scroll
// view), proposes where a dragged block would land, and as a synthesizer plays its visible blocks one
// after the other, each taking a share of the samples in proportion to its width.
//
// Without minus values every block stands in the upper position and the strip of blocks is centred
// vertically. Threads: main thread only.

#include "containers/PTBlockContainer.h"
#include "synthesis/PTSynthesizable.h"

class PTWaveCanvas : public PTBlockContainer, public PTSynthesizable {
    Q_OBJECT

public:
    explicit PTWaveCanvas(const Rect& frame = Rect());

    bool allowsMinusValue() const { return _allowsMinusValue; }
    // Turning minus values off moves every visible block into the upper position (each block records
    // its own undo); turning them on changes no block. Then lays out.
    void setAllowsMinusValue(bool allows);

    // The y of the middle line in bounds coordinates: half the height with minus values, otherwise
    // half a block lower, so that blocks standing on it are centred.
    float middleLine() const;

    // A corner width from the left edge for the first block, then each block after the previous one;
    // vertically by position; the zero rectangle (no room) for an unknown position.
    Rect layoutRectForBlock(const PTBlock* block, const Rect& rectOfPreviousBlock) const override;
    // As wide as the blocks plus a corner width on each side, at least as wide as the visible part of
    // its scroll view; the height stays.
    Size containerSizeForBlockBounds(const Rect& blockBounds) const override;
    bool allowsContinuousSelection() const override { return true; }
    // A canvas, with halves when it allows minus values; inside a loop or fade block its inner canvas,
    // or a palette when that block stands in one (what a palette offers never changes).
    PTDestination destination() const override;
    // With halves: the upper one from the middle of the height up, else the lower one.
    PTDestination destinationAt(const Point& p) const override;
    // By the horizontal drop position: before a block when in its left half, after it in its right half.
    unsigned proposedIndexOfBlock(const PTBlock* block, const Point& droppedAt) const override;
    unsigned dragOperationForSubBlock() const override {
        return DragOperationCopy | DragOperationMove | DragOperationDelete;
    }

    // The visible blocks in order as one sequence (silence for none).
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;

protected:
    void drawRect(QPainter& painter, const Rect& dirtyRect) override;

private:
    bool _allowsMinusValue = false;
};
