/*
 * Helpers for painting in coordinates whose y axis points up, while Qt's own painter and path
 * conventions assume y down. The arc helper works out tangent points and a centre from the path's
 * current position and appends to that path. The others work on the painter or colours they are
 * given, and no state is kept between calls.
 */
#include "platform/Drawing.h"

#include <QPaintEngine>
#include <QPainter>
#include <cmath>

void appendArcFromPoint(QPainterPath& path, const QPointF& corner, const QPointF& toward, qreal radius) {
    QPointF start = path.currentPosition();
    QPointF a = start - corner;
    QPointF b = toward - corner;
    qreal la = std::hypot(a.x(), a.y());
    qreal lb = std::hypot(b.x(), b.y());
    // A zero-length leg has no direction to normalise, so this must come before the divisions by
    // la and lb.
    if (radius <= 0 || la == 0 || lb == 0) {
        path.lineTo(corner);
        return;
    }
    QPointF ua = a / la, ub = b / lb;
    qreal cross = ua.x() * ub.y() - ua.y() * ub.x();
    qreal dot = ua.x() * ub.x() + ua.y() * ub.y();
    // Parallel legs leave no corner to round: angle / 2 would have a zero tangent, or the bisector
    // no length.
    if (std::abs(cross) < 1e-12) {
        path.lineTo(corner);
        return;
    }
    // Rounding can push dot just past 1, where acos gives NaN; hence the clamp.
    qreal angle = std::acos(std::clamp(dot, -1.0, 1.0)); // between the two legs
    // Legs from (0,0) to (10,0) to (10,10) with radius 2 meet at 90 degrees: the tangent points
    // are (8,0) and (10,2), the centre (8,2).
    qreal tangentDistance = radius / std::tan(angle / 2);
    QPointF t1 = corner + ua * tangentDistance;
    QPointF t2 = corner + ub * tangentDistance;
    QPointF bisector = ua + ub;
    bisector /= std::hypot(bisector.x(), bisector.y());
    QPointF centre = corner + bisector * (radius / std::sin(angle / 2));
    path.lineTo(t1);
    // QPainterPath measures angles counter-clockwise with y pointing up on the page, i.e. with the
    // y axis negated relative to the path's own coordinates.
    qreal startDeg = std::atan2(-(t1.y() - centre.y()), t1.x() - centre.x()) * 180.0 / M_PI;
    qreal endDeg = std::atan2(-(t2.y() - centre.y()), t2.x() - centre.x()) * 180.0 / M_PI;
    // The arc between the tangent points is the short way round: from 170 to -170 degrees the
    // difference is -340, which wraps to 20.
    qreal sweep = endDeg - startDeg;
    while (sweep > 180) sweep -= 360;
    while (sweep < -180) sweep += 360;
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), startDeg, sweep);
}

qreal devicePixelRatioOf(const QPainter& painter) {
    // Under QWidget::render() the painter's device can be the widget while the engine draws on the
    // image, so the engine is asked first.
    if (QPaintEngine* engine = painter.paintEngine())
        if (QPaintDevice* surface = engine->paintDevice()) return surface->devicePixelRatioF();
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

QColor mixColor(const QColor& a, const QColor& b, qreal t) {
    const QColor x = a.toRgb(), y = b.toRgb();
    auto mix = [t](float u, float v) { return float(u + (v - u) * t); };
    return QColor::fromRgbF(mix(x.redF(), y.redF()), mix(x.greenF(), y.greenF()), mix(x.blueF(), y.blueF()),
                            mix(x.alphaF(), y.alphaF()));
}

void frameRect(QPainter& painter, const Rect& r, const QColor& color) {
    if (r.isEmpty()) return;
    QRectF q = toQRectF(r);
    painter.fillRect(QRectF(q.left(), q.top(), q.width(), 1), color);
    // QRectF's bottom() is top plus height, so with y 0 and height 10 this strip covers 9 to 10.
    painter.fillRect(QRectF(q.left(), q.bottom() - 1, q.width(), 1), color);
    painter.fillRect(QRectF(q.left(), q.top(), 1, q.height()), color);
    painter.fillRect(QRectF(q.right() - 1, q.top(), 1, q.height()), color);
}

void drawUprightText(QPainter& painter, const Rect& r, int flags, const QString& text) {
    painter.save();
    // Mirror about the rectangle's middle line so the glyphs stand upright.
    qreal mid = r.origin.y + r.size.height / 2;
    // Together the three calls map y to 2 * mid - y, so the rectangle lands on itself: with y 20
    // and height 10, 20 and 30 swap.
    painter.translate(0, mid);
    painter.scale(1, -1);
    painter.translate(0, -mid);
    painter.drawText(toQRectF(r), flags, text);
    painter.restore();
}
