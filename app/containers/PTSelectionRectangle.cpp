/*
 * Paints a see-through dark film with a light outline, letting mouse events through to what lies
 * beneath.
 */
#include "containers/PTSelectionRectangle.h"

#include <QPainter>

#include "platform/Drawing.h"

PTSelectionRectangle::PTSelectionRectangle(const Rect& frame) : View(frame) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PTSelectionRectangle::drawRect(QPainter& painter, const Rect& dirtyRect) {
    painter.fillRect(toQRectF(dirtyRect), QColor::fromRgbF(0, 0, 0, 0.15f));
    Rect b = bounds();
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9f), 1.0));
    painter.setBrush(Qt::NoBrush);
    // The half-point inset keeps the stroke inside the bounds: at width 100 it runs from 0.5 to
    // 99.5.
    painter.drawRect(QRectF(b.minX() + 0.5, b.minY() + 0.5, b.width() - 1.0, b.height() - 1.0));
}
