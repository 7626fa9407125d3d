#pragma once
// Drawing shorthands for images: the whole image, at a point or stretched into a rectangle, with a
// compositing operation (the platform's numbers; 2, source-over, by default) and an opacity fraction.
// In a y-up painter the image is drawn upright, as it is in a flipped one. Main thread (or the
// painter's thread).

#include <QImage>
#include <QPainter>

#include "platform/Geometry.h"

// The platform's compositing operations that drawing here understands.
enum CompositingOperation : int {
    CompositeClear = 0,
    CompositeCopy = 1,
    CompositeSourceOver = 2,
    CompositeSourceIn = 3,
    CompositeSourceOut = 4,
    CompositeSourceAtop = 5,
    CompositeDestinationOver = 6,
    CompositeDestinationIn = 7,
    CompositeDestinationOut = 8,
    CompositeDestinationAtop = 9,
    CompositeXOR = 10,
    CompositePlusDarker = 11,
    CompositeHighlight = 12,
    CompositePlusLighter = 13,
};

QPainter::CompositionMode compositionModeForOperation(int operation);

// The image's size in points (pixels over its device pixel ratio).
Size imageSize(const QImage& image);

// At (0, 0).
void drawImage(QPainter& painter, const QImage& image);
void drawImageAtPoint(QPainter& painter, const QImage& image, const Point& point,
                      int operation = CompositeSourceOver, float fraction = 1.0f);
void drawImageInRect(QPainter& painter, const QImage& image, const Rect& rect,
                     int operation = CompositeSourceOver, float fraction = 1.0f);
