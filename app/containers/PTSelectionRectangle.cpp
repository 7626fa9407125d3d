#include "containers/PTSelectionRectangle.h"

#include <QPainter>

#include "platform/Drawing.h"

PTSelectionRectangle::PTSelectionRectangle(const Rect& frame) : View(frame) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PTSelectionRectangle::drawRect(QPainter& painter, const Rect& dirtyRect) {
    // The desktop's selection colour, translucent inside and solid at the edge: it shows on the
    // canvas and over the blocks, light or dark.
    const QColor highlight = palette().color(QPalette::Highlight);
    QColor fill = highlight;
    fill.setAlphaF(0.25f);
    painter.fillRect(toQRectF(dirtyRect), fill);
    Rect b = bounds();
    painter.setPen(QPen(highlight, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(b.minX() + 0.5, b.minY() + 0.5, b.width() - 1.0, b.height() - 1.0));
}
