/*
 * Applies one operation to a whole list of blocks, by calling it on the blocks or by combining
 * their answers into one sum, truth value or rectangle. The methods can be const because they
 * change the blocks pointed to, not the list itself. The picture builds on the union of the
 * frames, which gives both its size and the origin the blocks are placed against.
 */
#include "blocks/PTBlockArray.h"

#include <QGuiApplication>
#include <QPainter>
#include <cmath>

#include "blocks/PTDummyBlock.h"
#include "extensions/ArrayExtensions.h"
#include "extensions/ImageDrawing.h"

void PTBlockArray::setSelected(bool selected) const {
    makeObjectsPerformSelectorWithBool(*this, &PTBlock::setSelected, selected);
}

void PTBlockArray::setHidden(bool hidden) const {
    // The cast picks one of the two setHidden overloads; a bare member address would be ambiguous
    // here.
    makeObjectsPerformSelectorWithBool(*this, static_cast<void (PTBlock::*)(bool)>(&PTBlock::setHidden), hidden);
}

void PTBlockArray::setHidden(bool hidden, bool animate) const {
    makeObjectsPerformSelectorWithBool(*this, static_cast<void (PTBlock::*)(bool, bool)>(&PTBlock::setHidden),
                                       hidden, animate);
}

void PTBlockArray::setColor(const QColor& color) const {
    for (const auto& b : *this) b->setColor(color);
}

void PTBlockArray::removeFromSuperview() const {
    // The list's shared references keep a block alive once its superview has let go of it.
    for (const auto& b : *this) b->removeFromSuperview();
}

float PTBlockArray::width() const { return sumWithSelector(*this, &PTBlock::width); }

float PTBlockArray::minWidth() const { return sumWithSelector(*this, &PTBlock::minWidth); }

void PTBlockArray::setWidth(float w) const {
    float total = width();
    if (total == 0.0f) return; // no proportion to keep
    // Dividing by the total measured before the loop keeps the proportions: widths 30 and 60 set
    // to 180 become 60 and 120. A total measured again after the first change would be 120 and
    // give the second block 90.
    for (const auto& b : *this) b->setWidth(b->width() * w / total);
}

void PTBlockArray::setPosition(int32_t position) const {
    for (const auto& b : *this)
        if (position != PTBlockPositionBoth || b->allowsDoubleSize()) b->setPosition(position);
}

bool PTBlockArray::allowsDoubleSize() const { return logicalOrWithSelector(*this, &PTBlock::allowsDoubleSize); }

PTBlockArray PTBlockArray::deepCopy() const {
    PTBlockArray copies;
    copies.reserve(size());
    for (const auto& b : *this) copies.push_back(b->copy());
    return copies;
}

PTBlockModelList PTBlockArray::snapshots() const {
    PTBlockModelList list;
    list.reserve(size());
    for (const auto& b : *this)
        if (!dynamic_cast<const PTDummyBlock*>(b.get())) list.push_back(b->snapshot());
    return list;
}

Rect PTBlockArray::unionOfBlockFrames() const {
    Rect u;
    for (const auto& b : *this) u = unionRect(u, b->convertRectToView(b->bounds(), nullptr));
    return u;
}

QImage PTBlockArray::image() const {
    if (empty()) return QImage();
    // At the density of the screen the blocks are on, each block's picture drawn at it too.
    const qreal ratio = front()->devicePixelRatioF();
    if (size() == 1) return front()->image(ratio);
    Rect u = unionOfBlockFrames();
    // Rounding up keeps a partly covered last pixel: 100.5 points at ratio 1.5 need 150.75 pixels,
    // so 151.
    QImage picture(int(std::ceil(u.width() * ratio)), int(std::ceil(u.height() * ratio)),
                   QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // Window coordinates run y upwards.
    painter.translate(0, u.height());
    // With the shift above, y becomes height - y: in a union 40 high, 0 lands at 40, the bottom
    // edge.
    painter.scale(1, -1);
    for (const auto& b : *this) {
        Rect r = b->convertRectToView(b->bounds(), nullptr);
        drawImageInRect(painter, b->image(ratio), offsetRect(r, -u.origin.x, -u.origin.y));
    }
    painter.end();
    return picture;
}
