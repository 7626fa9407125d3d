/*
 * Flows blocks into wrapping rows and turns a drop point back into an index in that flow. Each
 * layout rect depends only on the block's size, the bounds and the previous rect, so blocks must
 * be laid out in order.
 */
#include "containers/PTToolbox.h"

PTToolbox::PTToolbox(const Rect& frame) : PTBlockContainer(frame) {}

Rect PTToolbox::layoutRectForBlock(const PTBlock* block, const Rect& previous) const {
    Size size = block->frameSizeAfterAnimation();
    bool first = previous == Rect();
    Point origin = first ? Point{margin, margin} : Point{previous.maxX() + margin, previous.minY()};
    Rect b = bounds();
    float innerX = b.minX() + margin;
    float right = innerX + (b.width() - 2 * margin);
    // With bounds 200 wide, right is 188. After a block ending at 130, one 60 wide would span 142
    // to 202, so it wraps to x 12.
    if (origin.x + size.width > right) {
        // The row's height is that of its last block.
        if (!first) origin.y += previous.height() + margin;
        origin.x = innerX;
        if (innerX + size.width > right) size.width = right - innerX;
    }
    return Rect(origin, size);
}

Size PTToolbox::containerSizeForBlockBounds(const Rect& blockBounds) const {
    if (!enclosingScrollArea()) return PTBlockContainer::containerSizeForBlockBounds(blockBounds);
    float needed = blockBounds.minY() + blockBounds.height() + margin;
    float visible = documentVisibleRect().height();
    return Size{bounds().width(), visible >= needed ? visible : needed};
}

unsigned PTToolbox::proposedIndexOfBlock(const PTBlock* block, const Point& p) const {
    PTBlockArray visible = blocks();
    float dragged = block ? block->frame().size.width : 0.0f;
    for (unsigned i = 0; i < visible.size(); ++i) {
        Rect f = visible[i]->frame();
        // Growing each frame by the margin covers the gaps; where grown frames overlap, the
        // earlier block wins.
        Rect r(f.minX() - margin, f.minY() - margin, f.width() + 2 * margin, f.height() + 2 * margin);
        if (pointInRect(p, r)) {
            // If this block and the dragged one cannot share a row, the upper or lower half
            // decides instead of the left or right.
            if (r.width() + dragged >= bounds().width()) return r.minY() + 0.5f * r.height() > p.y ? i : i + 1;
            return r.minX() + 0.5f * r.width() > p.x ? i : i + 1;
        }
        // The point lies above this block and hit no earlier one, so the drop goes in front of it.
        if (r.minY() > p.y) return i;
    }
    return unsigned(visible.size());
}

unsigned PTToolbox::dragOperationForSubBlock() const {
    if (_duplicateBlockWhenDragged) return DragOperationCopy;
    return DragOperationCopy | DragOperationMove | DragOperationDelete;
}
