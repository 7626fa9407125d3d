#include "blocks/PTDummyBlock.h"

#include <QPainter>

#include "model/PTPlacement.h"
#include "platform/Drawing.h"

PTDummyBlock::PTDummyBlock(PTBlockArray blocks)
    : PTBlock(std::make_shared<PTPlaceholderBlockModel>()), _blocks(std::move(blocks)) {
    setWidth(_blocks.width());
    // Whether the blocks go in on both halves is the placement rule's to say, as it says at the drop.
    PTBlockModelList models;
    models.reserve(_blocks.size());
    for (const auto& b : _blocks)
        models.push_back(b->sharedModel());
    const bool doubleSize = PTPlacement::groupSpansBothHalves(models);
    setAllowsDoubleSize(doubleSize);
    setPosition(doubleSize ? PTBlockPositionBoth : PTBlockPositionUpper);
}

PTDummyBlock::PTDummyBlock(std::shared_ptr<PTBlock> block) : PTDummyBlock(PTBlockArray{std::move(block)}) {}

std::vector<Rect> PTDummyBlock::silhouettes() const {
    Rect b = bounds();
    if (position() != PTBlockPositionBoth) return {b};
    std::vector<Rect> shapes;
    float total = _blocks.width();
    float w = b.width();
    // At zero width (the start of a growing animation) there is nothing to show.
    if (total <= 0.0f || w <= 0.0f) return shapes;
    float scale = total / w;
    float offset = 0.0f;
    for (const auto& block : _blocks) {
        float x = (offset + b.minX()) / scale;
        float width = block->width() / scale;
        if (block->model().allowsDoubleSize())
            shapes.emplace_back(x, b.minY(), width, b.height());
        else if (block->position() == PTBlockPositionUpper)
            shapes.emplace_back(x, b.minY() + b.height() * 0.5f, width, b.height() * 0.5f);
        else
            shapes.emplace_back(x, b.minY(), width, b.height() * 0.5f);
        offset += block->width();
    }
    return shapes;
}

void PTDummyBlock::drawRect(QPainter& painter, const Rect&) {
    // A quiet shade of the canvas (pale grey on white, a lighter grey on a dark canvas).
    const QColor grey = mixColor(palette().color(QPalette::Base), palette().color(QPalette::Text), 0.15);
    for (const Rect& r : silhouettes()) painter.fillRect(toQRectF(r), grey);
}
