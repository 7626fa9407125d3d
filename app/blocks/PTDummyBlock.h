#pragma once
// PTDummyBlock: the placeholder a container shows where dragged blocks would land. It is as wide as
// all the dragged blocks together and grey; in double height it shows the silhouette of each dragged
// block in the half that block takes. It records no undo of its own: it exists only while a drag
// runs. Main thread only.

#include "blocks/PTBlock.h"
#include "blocks/PTBlockArray.h"

class PTDummyBlock : public PTBlock {
    Q_OBJECT

public:
    // Width: the blocks' total width (clamped at the minimum, 20). Double size when the group goes in
    // across both halves (PTPlacement::groupSpansBothHalves: one of the blocks can span them, or two
    // neighbours in the list take different positions); then position 1, otherwise 2.
    explicit PTDummyBlock(PTBlockArray blocks);
    explicit PTDummyBlock(std::shared_ptr<PTBlock> block);

    const PTBlockArray& blocks() const { return _blocks; }
    bool allowsDoubleSize() const override { return placeholderModel().allowsDoubleSize(); }
    void setAllowsDoubleSize(bool allows) { placeholderModel().setAllowsDoubleSize(allows); }

    // A placeholder changes nothing a user could undo.
    UndoManager* undoManager() const override { return nullptr; }

    // The grey shapes of drawRect(), in bounds coordinates: the whole bounds, or in position 1 one
    // rectangle per dragged block, scaled to the current width.
    std::vector<Rect> silhouettes() const;

protected:
    void drawRect(QPainter& painter, const Rect& dirtyRect) override;

private:
    PTPlaceholderBlockModel& placeholderModel() const { return static_cast<PTPlaceholderBlockModel&>(mutableModel()); }
    PTBlockArray _blocks;
};
