// The block's keys in project files. Subclasses call these first, then write and read their own.
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "blocks/PTBlock.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

std::optional<ArchiveColor> archiveColor(const QColor& color) {
    if (!color.isValid()) return std::nullopt;
    QColor rgb = color.toRgb();
    return ArchiveColor{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QColor qColor(const std::optional<ArchiveColor>& color) {
    if (!color) return QColor();
    auto unit = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(color->red), unit(color->green), unit(color->blue), unit(color->alpha));
}

} // namespace

QStringList PTBlock::archiveClassNames() const { return {"PTBlock", "NSView", "NSResponder", "NSObject"}; }

void PTBlock::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeFloat(width(), "width");
    coder.encodeFloat(_minWidth, "minWidth");
    coder.encodeBool(_flipped, "flipped");
    coder.encodeBool(_resizable, "resizable");
    coder.encodeInt(_position, "position");
    coder.encodeColor(archiveColor(_color), "color");
}

void PTBlock::initWithCoder(KeyedUnarchiver& coder) {
    const float width = coder.decodeFloatForKey("width");
    const float minWidth = coder.decodeFloatForKey("minWidth");
    // Widths become widget geometry: refuse what no widget can be.
    for (float w : {width, minWidth})
        if (w < 0 || w > QWIDGETSIZE_MAX) coder.refuse(QStringLiteral("a block width of %1 points").arg(w));
    setWidth(width);
    setMinWidth(minWidth);
    setFlipped(coder.decodeBoolForKey("flipped"));
    setResizable(coder.decodeBoolForKey("resizable"));
    const int32_t position = coder.decodeIntForKey("position");
    if (position < 0 || position > PTBlockPositionLower)
        coder.refuse(QStringLiteral("%1 is not a block position").arg(position));
    if (position == PTBlockPositionBoth && !allowsDoubleSize())
        coder.refuse(QStringLiteral("this block cannot take both halves of the canvas"));
    setPosition(position);
    setColor(qColor(coder.decodeColorForKey("color")));
}
