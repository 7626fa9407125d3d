/*
 * Draws whole images through a QPainter. The shorter calls fill in a point or a size and end in
 * drawImageInRect, which sets the mode, opacity and orientation and puts the painter back as it
 * was.
 */
#include "extensions/ImageDrawing.h"

#include "platform/Drawing.h"

// Highlight has no counterpart in this mapping, so it draws as source-over, and so does a number
// outside the list.
QPainter::CompositionMode compositionModeForOperation(int operation) {
    switch (operation) {
    case CompositeClear: return QPainter::CompositionMode_Clear;
    case CompositeCopy: return QPainter::CompositionMode_Source;
    case CompositeSourceIn: return QPainter::CompositionMode_SourceIn;
    case CompositeSourceOut: return QPainter::CompositionMode_SourceOut;
    case CompositeSourceAtop: return QPainter::CompositionMode_SourceAtop;
    case CompositeDestinationOver: return QPainter::CompositionMode_DestinationOver;
    case CompositeDestinationIn: return QPainter::CompositionMode_DestinationIn;
    case CompositeDestinationOut: return QPainter::CompositionMode_DestinationOut;
    case CompositeDestinationAtop: return QPainter::CompositionMode_DestinationAtop;
    case CompositeXOR: return QPainter::CompositionMode_Xor;
    case CompositePlusDarker: return QPainter::CompositionMode_Darken;
    case CompositePlusLighter: return QPainter::CompositionMode_Plus;
    case CompositeSourceOver:
    case CompositeHighlight:
    default: return QPainter::CompositionMode_SourceOver;
    }
}

Size imageSize(const QImage& image) {
    // An image 200 pixels wide with a device pixel ratio of 2 is 100 points wide.
    QSizeF s = image.deviceIndependentSize();
    return Size{float(s.width()), float(s.height())};
}

void drawImage(QPainter& painter, const QImage& image) { drawImageAtPoint(painter, image, Point{0, 0}); }

void drawImageAtPoint(QPainter& painter, const QImage& image, const Point& point, int operation,
                      float fraction) {
    drawImageInRect(painter, image, Rect(point, imageSize(image)), operation, fraction);
}

void drawImageInRect(QPainter& painter, const QImage& image, const Rect& rect, int operation,
                     float fraction) {
    if (image.isNull() || rect.isEmpty()) return;
    painter.save();
    painter.setCompositionMode(compositionModeForOperation(operation));
    // The fraction multiplies the opacity already set: 0.5 within 0.5 draws at 0.25.
    painter.setOpacity(painter.opacity() * fraction);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF target = toQRectF(rect);
    if (painter.transform().m22() < 0) {
        // y points up: mirror about the rectangle's middle so the image stands upright.
        qreal mid = target.center().y();
        // Together the three steps turn y into 2 × mid − y. For a rectangle from 10 to 30, 10
        // becomes 30 and 30 becomes 10, so the image turns over but stays in place.
        painter.translate(0, mid);
        painter.scale(1, -1);
        painter.translate(0, -mid);
    }
    // The source rectangle is in pixels, unlike the target, so an image with a higher pixel ratio
    // is still drawn whole.
    painter.drawImage(target, image, QRectF(0, 0, image.width(), image.height()));
    painter.restore();
}
