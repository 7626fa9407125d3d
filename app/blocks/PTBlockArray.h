#pragma once
// PTBlockArray: an ordered list of blocks (shared references) with the operations the program
// applies to several blocks at once: selection, hiding, colour, removal, total and minimum width,
// proportional resizing, position, copying, the union of their frames in window coordinates and a
// picture of them as they lie in the window. Main thread only.

#include <QColor>
#include <QImage>
#include <memory>
#include <vector>

#include "blocks/PTBlock.h"

class PTBlockArray : public std::vector<std::shared_ptr<PTBlock>> {
public:
    using std::vector<std::shared_ptr<PTBlock>>::vector;
    PTBlockArray() = default;
    PTBlockArray(std::vector<std::shared_ptr<PTBlock>> blocks)
        : std::vector<std::shared_ptr<PTBlock>>(std::move(blocks)) {}

    void setSelected(bool selected) const;
    void setHidden(bool hidden) const;
    void setHidden(bool hidden, bool animate) const;
    void setColor(const QColor& color) const;
    // Each block removes itself (recording its own re-insertion for undo).
    void removeFromSuperview() const;
    float width() const;
    float minWidth() const;
    // Scales every width by w / (total width measured first); each block clamps at its minimum, so
    // the new total can exceed w.
    void setWidth(float width) const;
    // Position 1 only for the blocks that allow it (the others keep theirs); any other for all.
    void setPosition(int32_t position) const;
    bool allowsDoubleSize() const;
    // A copy of each block, in order.
    PTBlockArray deepCopy() const;
    // Snapshots of the blocks' models, in order, without a drag's placeholder: it stands for no
    // block, so no model, sound, file or clipboard may hold it.
    PTBlockModelList snapshots() const;
    // The union of the blocks' bounds in window coordinates (the zero rectangle when empty).
    Rect unionOfBlockFrames() const;
    // One picture of all the blocks as they lie relative to each other; null when empty.
    QImage image() const;
};
