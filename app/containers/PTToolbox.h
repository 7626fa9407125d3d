#pragma once
// PTToolbox: the container that offers blocks. Its coordinates run y downwards from the top edge;
// its blocks stand in rows, left to right and top to bottom, with 12-point margins and gaps, and in
// a scroll view it grows downwards when the rows do not fit. A palette toolbox hands out copies
// (duplicateBlockWhenDragged); the user's own toolbox accepts drops and lends its blocks.
//
// Threads: main thread only.

#include "containers/PTBlockContainer.h"

class PTToolbox : public PTBlockContainer {
    Q_OBJECT

public:
    // The margin on every side and the gap between blocks and rows.
    static constexpr float margin = 12.0f;

    explicit PTToolbox(const Rect& frame = Rect());

    bool duplicateBlockWhenDragged() const { return _duplicateBlockWhenDragged; }
    void setDuplicateBlockWhenDragged(bool duplicate) { _duplicateBlockWhenDragged = duplicate; }
    bool acceptsDrop() const { return _acceptsDrop; }
    void setAcceptsDrop(bool accepts) { _acceptsDrop = accepts; }

    bool isFlipped() const override { return true; }

    // To the right of the previous block in its row, or at the start of the next row when it does not
    // fit; a block wider than the inner width is narrowed to it.
    Rect layoutRectForBlock(const PTBlock* block, const Rect& rectOfPreviousBlock) const override;
    // In a scroll view: the current width, and at least the visible height, more when the rows need it.
    Size containerSizeForBlockBounds(const Rect& blockBounds) const override;
    // The user's toolbox when it accepts drops, otherwise a palette: no halves either way.
    PTDestination destination() const override {
        return PTDestination::of(_acceptsDrop ? PTDestination::Kind::Toolbox : PTDestination::Kind::Palette);
    }
    // By the pointer's place among the rows; block is the dragged block.
    unsigned proposedIndexOfBlock(const PTBlock* block, const Point& droppedAt) const override;
    unsigned dragOperationForSubBlock() const override;
    bool acceptsDropsIntoBlocks() const override { return PTPlacement::takesBlocks(destination()); }

private:
    bool _duplicateBlockWhenDragged = false;
    bool _acceptsDrop = false;
};
