#include "containers/PTWaveCanvas.h"

#include <QPainter>

#include "blocks/PTBlock.h"
#include "platform/Drawing.h"
#include "synthesis/PTSynthesizerArray.h"

PTWaveCanvas::PTWaveCanvas(const Rect& frame) : PTBlockContainer(frame) {}

void PTWaveCanvas::setAllowsMinusValue(bool allows) {
    if (allows == _allowsMinusValue) return;
    _allowsMinusValue = allows;
    if (!allows)
        for (const auto& b : blocks())
            b->setPosition(placedPosition(*b, b->position()));
    layoutBlocks();
}

float PTWaveCanvas::middleLine() const {
    float H = bounds().height();
    // Without minus values the line drops by half a block height, which centres the row: height
    // 200 and blocks of 60 give 70, so blocks span 70 to 130.
    return _allowsMinusValue ? 0.5f * H : 0.5f * H - 0.5f * PTBlock::blockHeight();
}

Rect PTWaveCanvas::layoutRectForBlock(const PTBlock* block, const Rect& previous) const {
    float x = previous == Rect() ? cornerWidth() : previous.minX() + previous.width();
    Size size = block->frameSizeAfterAnimation();
    float m = middleLine();
    float y;
    // With the line at 100 and a block 60 high, y is 100 for upper, 40 for lower and 70 for both.
    switch (block->position()) {
    case PTBlockPositionUpper:
        y = m;
        break;
    case PTBlockPositionLower:
        y = m - block->frame().size.height;
        break;
    case PTBlockPositionBoth:
        y = m - 0.5f * block->frame().size.height;
        break;
    default:
        return Rect();
    }
    return Rect(Point{x, y}, size);
}

Size PTWaveCanvas::containerSizeForBlockBounds(const Rect& blockBounds) const {
    float width = 2 * cornerWidth() + blockBounds.width();
    if (enclosingScrollArea()) width = std::max(width, documentVisibleRect().width());
    return Size{width, frame().size.height};
}

unsigned PTWaveCanvas::proposedIndexOfBlock(const PTBlock*, const Point& p) const {
    if (p.x < cornerWidth()) return 0;
    float left = cornerWidth();
    PTBlockArray visible = blocks();
    // The layout the running animations lead to, not the one they have reached: a block shrinking
    // away takes no room and one growing takes all of its own, so the answer for a place does not
    // depend on how far an animation has got. The index still counts every visible block, as
    // insertion does.
    for (unsigned i = 0; i < visible.size(); ++i) {
        if (!visible[i]->visibleAfterAnimation()) continue;
        float w = visible[i]->frameSizeAfterAnimation().width;
        if (left <= p.x && p.x < left + w) return p.x < left + 0.5f * w ? i : i + 1;
        left += w;
    }
    return unsigned(visible.size());
}

PTDestination PTWaveCanvas::destination() const {
    auto* holder = qobject_cast<const PTBlock*>(superview());
    if (!holder) return PTDestination::canvas(_allowsMinusValue);
    auto* root = qobject_cast<const PTBlockContainer*>(holder->rootContainer());
    if (root && !root->acceptsDropsIntoBlocks()) return PTDestination::of(PTDestination::Kind::Palette);
    return PTDestination::innerCanvas(_allowsMinusValue);
}

PTDestination PTWaveCanvas::destinationAt(const Point& p) const {
    PTDestination d = destination();
    if (d.halves)
        d.pointerHalf = p.y >= 0.5f * bounds().height() ? PTBlockPositionUpper : PTBlockPositionLower;
    return d;
}

std::shared_ptr<PTSynthesizer> PTWaveCanvas::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return PTSynthesizerArray::synthesizerWithBlocks(blocks(), sampleCount);
}

void PTWaveCanvas::drawRect(QPainter& painter, const Rect& dirtyRect) {
    PTBlockContainer::drawRect(painter, dirtyRect);
    // Where zero lies: a faint line under the blocks, where blocks may stand on both sides of it.
    if (!_allowsMinusValue) return;
    float m = std::floor(middleLine()) + 0.5f;
    float k = cornerWidth();
    painter.setPen(QPen(mixColor(palette().color(QPalette::Base), palette().color(QPalette::Text), 0.2), 1.0));
    painter.drawLine(QPointF(k, m), QPointF(bounds().width() - k - 1, m));
}
