#pragma once
// Drawing helpers for views that draw in y-up coordinates. Main thread (or any thread that owns the
// painter).

#include <QColor>
#include <QPainterPath>
#include <QString>

#include "platform/Geometry.h"

class QPainter;

// Appends a tangent arc as PostScript's arct does: a line from the path's current point towards
// corner, rounded off by an arc of the given radius that is tangent to both the line from the current
// point to corner and the line from corner to toward. The path ends at the second tangent point.
// Degenerate cases (collinear points, zero radius) draw a straight line to corner.
void appendArcFromPoint(QPainterPath& path, const QPointF& corner, const QPointF& toward, qreal radius);

inline QRectF toQRectF(const Rect& r) { return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height); }
inline QPointF toQPointF(const Point& p) { return QPointF(p.x, p.y); }

// Pixels per point of the surface the painter draws on: the window's backing store, or the image a
// widget is rendered into (whose density may differ from the widget's screen).
qreal devicePixelRatioOf(const QPainter& painter);

// The colour a fraction t of the way from a to b (alpha included): shades of the desktop's palette that
// keep their contrast in light and dark colour schemes alike.
QColor mixColor(const QColor& a, const QColor& b, qreal t);

// Fills a one-point frame inside the rectangle (the platform's frame-rect).
void frameRect(QPainter& painter, const Rect& rect, const QColor& color = Qt::black);

// Draws text upright (not mirrored) in a y-up painter, inside rect, with Qt alignment flags.
void drawUprightText(QPainter& painter, const Rect& rect, int flags, const QString& text);
