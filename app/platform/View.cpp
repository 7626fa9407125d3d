/*
 * Lays a tree of views with fractional frames, whose y axis may run up or down, over Qt child
 * widgets with whole-pixel geometry. The frame is the source, and applyGeometry() derives the
 * widget's rectangle from it whenever a frame, a bounds origin or the superview's height changes.
 * Subviews are owned through shared pointers, and changes to the tree keep that list, the
 * superview pointer and Qt's parent and stacking order in step. Points are converted by climbing
 * to the topmost view, and through window coordinates when two views have different ones. Painting
 * maps the same bounds onto the widget.
 */
#include "platform/View.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

#include "platform/Document.h"

namespace {

// Halves go up on both sides of zero (2.5 gives 3, -2.5 gives -2), so an edge rounds the same way
// wherever it lies.
int roundEdge(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Shares a change of the superview's length among the flexible parts of one axis.
void resizeAxis(float& origin, float& length, float delta, bool minFlexible, bool sizeFlexible,
                bool maxFlexible) {
    int parts = int(minFlexible) + int(sizeFlexible) + int(maxFlexible);
    if (parts == 0 || delta == 0.0f) return;
    float share = delta / float(parts);
    if (minFlexible) origin += share;
    // The clamp loses what it cuts off: length 10 with a share of -15 becomes 0, and growing back
    // by 15 gives 15, not 10.
    if (sizeFlexible) length = std::max(0.0f, length + share);
}

} // namespace

// Without a superview only the widget's size is set; the origin takes effect once the view is
// inserted in another.
View::View(const Rect& frame) : _frame(frame) {
    applyGeometry();
}

View::~View() {
    // Qt would delete child widgets; subviews belong to their shared references instead.
    std::vector<std::shared_ptr<View>> subviews;
    // Emptying the member first means nothing reached during the loop finds a half-detached child
    // in the list.
    subviews.swap(_subviews);
    for (auto& view : subviews) {
        // setParent() can hide the widget through the virtual setVisible(), which would overwrite
        // the view's own flag, so the flag is saved and put back.
        bool hidden = view->_hidden;
        view->_superview = nullptr;
        view->setParent(nullptr);
        view->_hidden = hidden;
    }
}

// ---- Frame -------------------------------------------------------------------------------------

void View::setFrame(const Rect& frame) {
    // Origin and size are applied separately, so a change of both emits frameChanged() twice, the
    // first time with the old size.
    setFrameOrigin(frame.origin);
    setFrameSize(frame.size);
}

void View::setFrameOrigin(const Point& origin) {
    if (origin == _frame.origin) return;
    _frame.origin = origin;
    applyGeometry();
    emit frameChanged();
}

void View::setFrameSize(const Size& size) {
    if (size == _frame.size) return;
    Size old = _frame.size;
    _frame.size = size;
    // The widget is resized before the subviews are handled, because their applyGeometry()
    // measures from this widget's height().
    applyGeometry();
    if (_autoresizesSubviews) resizeSubviewsWithOldSize(old);
    // A y-up view places its children from its bottom edge, so every child moves with the height.
    for (auto& view : _subviews) view->applyGeometry();
    update();
    emit frameChanged();
}

// Moves the content without touching any frame: a subview at x 30 with a bounds origin of 10 lands
// at widget x 20. frameChanged() is not sent.
void View::setBoundsOrigin(const Point& origin) {
    if (origin == _boundsOrigin) return;
    _boundsOrigin = origin;
    for (auto& view : _subviews) view->applyGeometry();
    update();
}

void View::applyGeometry() {
    QRect geometry;
    if (_superview) {
        const View* s = _superview;
        double x0 = double(_frame.origin.x) - s->_boundsOrigin.x;
        double x1 = x0 + _frame.size.width;
        double y0 = double(_frame.origin.y) - s->_boundsOrigin.y;
        double top, bottom;
        // Qt counts y downwards from the top. In a y-up superview 100 high, a frame at y 10 with
        // height 20 gets top 70 and bottom 90.
        if (s->isFlipped()) {
            top = y0;
            bottom = y0 + _frame.size.height;
        } else {
            double h = s->height();
            top = h - (y0 + _frame.size.height);
            bottom = h - y0;
        }
        // Edges are rounded rather than sizes, so neighbours share an edge: a frame from 0.4 to
        // 10.6 covers pixels 0 to 11, and one starting at 10.6 begins at 11.
        int l = roundEdge(x0), r = roundEdge(x1), t = roundEdge(top), b = roundEdge(bottom);
        geometry = QRect(l, t, std::max(0, r - l), std::max(0, b - t));
    } else {
        // A plain Qt parent (or none) places this view; only the size is ours.
        geometry = QRect(pos(), QSize(std::max(0, roundEdge(_frame.size.width)),
                                      std::max(0, roundEdge(_frame.size.height))));
    }
    int oldHeight = height();
    // Must be set before the resize below, since resizeEvent() compares with it. Otherwise a
    // topmost view 100.4 wide would have its frame cut to the widget's 100.
    _appliedGeometry = geometry;
    if (_superview) {
        if (geometry != QWidget::geometry()) QWidget::setGeometry(geometry);
    } else if (geometry.size() != QWidget::size()) {
        QWidget::resize(geometry.size());
    }
    if (height() != oldHeight)
        for (auto& view : _subviews) view->applyGeometry();
}

void View::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a topmost view is resized from outside (scroll area, layout); take that size over.
    if (!_superview && event->size() != _appliedGeometry.size()) {
        // Going through setFrameSize() resizes the subviews and reports the change. The size is
        // already whole and equal to the widget's, so no second resize follows.
        setFrameSize(Size{float(event->size().width()), float(event->size().height())});
    }
}

// ---- Hierarchy ---------------------------------------------------------------------------------

int View::indexOfSubview(const View* view) const {
    for (size_t i = 0; i < _subviews.size(); ++i)
        if (_subviews[i].get() == view) return int(i);
    return -1;
}

bool View::isDescendantOf(const View* view) const {
    // The walk starts at the view itself, so a view counts as its own descendant.
    for (const View* v = this; v; v = v->_superview)
        if (v == view) return true;
    return false;
}

void View::addSubview(std::shared_ptr<View> view) { addSubview(std::move(view), Ordering::Above, nullptr); }

void View::addSubview(std::shared_ptr<View> view, Ordering where, const View* relativeTo) {
    // Putting a view inside itself or one of its own descendants would make a cycle that the
    // superview walks never leave.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    if (view->_superview == this) {
        // A move within the same superview skips the Qt reparenting, so the widget is only
        // restacked.
        _subviews.erase(_subviews.begin() + indexOfSubview(view.get()));
        view->_superview = nullptr;
    } else {
        view->detachFromSuperview();
    }
    // Looked up after the removal, so the index fits the shortened list: moving A above B in [A,
    // B, C] finds B at 0 and gives [B, A, C]. A neighbour that is not a subview here counts as
    // none.
    int neighbour = relativeTo ? indexOfSubview(relativeTo) : -1;
    size_t index;
    if (neighbour < 0)
        index = where == Ordering::Above ? _subviews.size() : 0;
    else
        index = where == Ordering::Above ? size_t(neighbour) + 1 : size_t(neighbour);
    insertSubview(std::move(view), index);
}

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
    View* v = view.get();
    _subviews.insert(_subviews.begin() + index, std::move(view));
    v->_superview = this;
    if (v->parentWidget() != this) {
        bool hidden = v->_hidden;
        v->setParent(this);
        v->_hidden = hidden;
    }
    // The list runs from back to front, and stackUnder() works only between siblings, so the
    // parent has to be set first.
    if (index + 1 < _subviews.size())
        v->stackUnder(_subviews[index + 1].get());
    else
        v->raise();
    v->applyGeometry();
    // Qt leaves a widget hidden after a change of parent, so a view not flagged hidden has to be
    // shown again.
    v->applyVisibility();
}

void View::removeFromSuperview() { detachFromSuperview(); }

void View::detachFromSuperview() {
    View* s = _superview;
    if (!s) return;
    int index = s->indexOfSubview(this);
    // The list may hold the last reference; without this copy, erase() would destroy the view
    // while its own method runs.
    std::shared_ptr<View> keep = s->_subviews[index];
    s->_subviews.erase(s->_subviews.begin() + index);
    _superview = nullptr;
    bool hidden = _hidden;
    setParent(nullptr);
    _hidden = hidden;
    s->update(QWidget::geometry());
    // keep goes last: when it held the only reference, the view is destroyed here.
}

// ---- Hidden --------------------------------------------------------------------------------------

void View::setHidden(bool hidden) {
    if (hidden == _hidden) return;
    _hidden = hidden;
    applyVisibility();
}

// Qt's show() and hide() come here too, which keeps the flag in step with them. applyVisibility()
// calls the QWidget version directly and so leaves the flag alone.
void View::setVisible(bool visible) {
    _hidden = !visible;
    QWidget::setVisible(visible);
}

void View::applyVisibility() {
    // Showing a widget without a parent would open a window; a view's flag alone must not.
    if (parentWidget())
        QWidget::setVisible(!_hidden);
    else if (_hidden)
        QWidget::setVisible(false);
}

// Follows superviews only; a hidden plain Qt parent does not count.
bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->_superview)
        if (v->_hidden) return true;
    return false;
}

// ---- Autoresizing ------------------------------------------------------------------------------

void View::resizeWithOldSuperviewSize(const Size& oldSuperviewSize) {
    if (!_superview || _autoresizingMask == ViewNotSizable) return;
    // The superview's frame already holds the new size when this runs, so the difference from the
    // old one is the growth to share out.
    Size now = _superview->_frame.size;
    Rect f = _frame;
    unsigned m = _autoresizingMask;
    // If the superview widens from 200 to 230 and the left margin and width are flexible, x and
    // width each gain 15.
    resizeAxis(f.origin.x, f.size.width, now.width - oldSuperviewSize.width, m & ViewMinXMargin,
               m & ViewWidthSizable, m & ViewMaxXMargin);
    resizeAxis(f.origin.y, f.size.height, now.height - oldSuperviewSize.height, m & ViewMinYMargin,
               m & ViewHeightSizable, m & ViewMaxYMargin);
    // A changed size makes the view resize its own subviews in turn, which carries the change down
    // the tree.
    setFrame(f);
}

void View::resizeSubviewsWithOldSize(const Size& oldSize) {
    auto subviews = _subviews; // a frame-changed handler may change the list
    for (auto& view : subviews) view->resizeWithOldSuperviewSize(oldSize);
}

// ---- Coordinates -------------------------------------------------------------------------------

// The y axis turns over between a view and its superview when exactly one of them is flipped.
bool View::flippedRelativeToSuperview() const {
    return isFlipped() != (_superview ? _superview->isFlipped() : false);
}

// With frame y 10, height 20, a zero bounds origin and opposite y directions, y 5 becomes 10 + 20
// - 5 = 25.
Point View::toSuperview(const Point& p) const {
    float x = _frame.origin.x + (p.x - _boundsOrigin.x);
    float y = flippedRelativeToSuperview() ? _frame.origin.y + _frame.size.height - (p.y - _boundsOrigin.y)
                                           : _frame.origin.y + (p.y - _boundsOrigin.y);
    return Point{x, y};
}

// Exact inverse of toSuperview(): in the same example y 25 comes back as 10 + 20 - 25 = 5. A
// change to one needs the same change in the other.
Point View::fromSuperview(const Point& p) const {
    float x = p.x - _frame.origin.x + _boundsOrigin.x;
    float y = flippedRelativeToSuperview() ? _frame.origin.y + _frame.size.height - p.y + _boundsOrigin.y
                                           : p.y - _frame.origin.y + _boundsOrigin.y;
    return Point{x, y};
}

const View* View::topView() const {
    const View* v = this;
    while (v->_superview) v = v->_superview;
    return v;
}

// The result is in the bounds of the topmost view, whose own frame origin is not applied.
Point View::toTopBounds(Point p, const View** top) const {
    const View* v = this;
    while (v->_superview) {
        p = v->toSuperview(p);
        v = v->_superview;
    }
    *top = v;
    return p;
}

// top must be this view or one of its superviews, or the walk would run past the root to null.
Point View::fromTopBounds(Point p, const View* top) const {
    std::vector<const View*> chain;
    for (const View* v = this; v != top; v = v->_superview) chain.push_back(v);
    // fromSuperview() steps down one level at a time, so the chain, gathered from the inside out,
    // is run backwards.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
    return p;
}

// The widget's whole-pixel height, which can differ from the frame's height by rounding.
float View::pixelHeight() const { return float(height()); }

// Window coordinates here run upwards from the window's bottom edge. For a flipped view 50 below
// the top of a window 300 high, a point 20 down in the view gets y 300 - 70 = 230.
Point View::topBoundsToWindow(const Point& p) const {
    float dx = p.x - _boundsOrigin.x;
    float dy = p.y - _boundsOrigin.y;
    const QWidget* win = window();
    if (win == this) return Point{dx, isFlipped() ? _frame.size.height - dy : dy};
    QPoint offset = mapTo(win, QPoint(0, 0));
    float yDown = float(offset.y()) + (isFlipped() ? dy : pixelHeight() - dy);
    return Point{float(offset.x()) + dx, float(win->height()) - yDown};
}

// Undoes topBoundsToWindow(): y 230 in that example gives 300 - 230 - 50 = 20. Both functions need
// the same special case for a view that is itself the window.
Point View::windowToTopBounds(const Point& p) const {
    const QWidget* win = window();
    if (win == this)
        return Point{p.x + _boundsOrigin.x,
                     (isFlipped() ? _frame.size.height - p.y : p.y) + _boundsOrigin.y};
    QPoint offset = mapTo(win, QPoint(0, 0));
    float yDown = float(win->height()) - p.y - float(offset.y());
    float dy = isFlipped() ? yDown : pixelHeight() - yDown;
    return Point{p.x - float(offset.x()) + _boundsOrigin.x, dy + _boundsOrigin.y};
}

Point View::convertPointToView(const Point& point, const View* view) const {
    const View* top = nullptr;
    Point q = toTopBounds(point, &top);
    if (!view) return top->topBoundsToWindow(q);
    // Within one tree the window is left out, so whole-pixel widget offsets do not enter the
    // result.
    if (view->topView() == top) return view->fromTopBounds(q, top);
    // Two separate trees meet in window coordinates, which they share only when both are in the
    // same window.
    return view->convertPointFromView(top->topBoundsToWindow(q), nullptr);
}

Point View::convertPointFromView(const Point& point, const View* view) const {
    // A given view turns this into the opposite call. With null the work is done below, so the two
    // functions do not call each other without end.
    if (view) return view->convertPointToView(point, this);
    const View* top = topView();
    return fromTopBounds(top->windowToTopBounds(point), top);
}

namespace {
// A turned y axis swaps which corner is lower, so the corners are sorted: (0, 30) and (10, 5) give
// origin (0, 5) and size 10 by 25.
Rect rectFromCorners(const Point& a, const Point& b) {
    float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return Rect(x0, y0, std::max(a.x, b.x) - x0, std::max(a.y, b.y) - y0);
}
} // namespace

Rect View::convertRectToView(const Rect& rect, const View* view) const {
    return rectFromCorners(convertPointToView(rect.origin, view),
                           convertPointToView(Point{rect.maxX(), rect.maxY()}, view));
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
    return rectFromCorners(convertPointFromView(rect.origin, view),
                           convertPointFromView(Point{rect.maxX(), rect.maxY()}, view));
}

// In a y-up view 100 pixels high with a zero bounds origin, a position 30 from the top becomes y
// 70.
Point View::pointFromWidgetPosition(const QPointF& position) const {
    float x = float(position.x()) + _boundsOrigin.x;
    float y = isFlipped() ? float(position.y()) : pixelHeight() - float(position.y());
    return Point{x, y + _boundsOrigin.y};
}

QPointF View::widgetPositionFromPoint(const Point& point) const {
    float y = point.y - _boundsOrigin.y;
    return QPointF(point.x - _boundsOrigin.x, isFlipped() ? y : pixelHeight() - y);
}

QRect View::widgetRectFromRect(const Rect& rect) const {
    QPointF a = widgetPositionFromPoint(rect.origin);
    QPointF b = widgetPositionFromPoint(Point{rect.maxX(), rect.maxY()});
    // Rounded outwards so that partly covered pixels are repainted as well: 1.2 to 3.4 becomes 1
    // to 4.
    int l = int(std::floor(std::min(a.x(), b.x()))), r = int(std::ceil(std::max(a.x(), b.x())));
    int t = int(std::floor(std::min(a.y(), b.y()))), btm = int(std::ceil(std::max(a.y(), b.y())));
    return QRect(l, t, r - l, btm - t);
}

Rect View::rectFromWidgetRect(const QRectF& rect) const {
    return rectFromCorners(pointFromWidgetPosition(rect.topLeft()),
                           pointFromWidgetPosition(rect.bottomRight()));
}

// ---- Drawing -----------------------------------------------------------------------------------

void View::setNeedsDisplayInRect(const Rect& rect) { update(widgetRectFromRect(rect)); }

void View::drawRect(QPainter&, const Rect&) {}

QSizeF View::drawingScale() const {
    // The widget's edges are the frame's edges rounded, so a view whose frame does not start and end
    // on whole pixels gets a widget up to a pixel wider or narrower than its bounds. Its drawing is
    // stretched onto the widget: neighbours then meet without a seam and no edge is cut off, which
    // matters once a fractional screen scale makes such frames common.
    const float w = _frame.size.width, h = _frame.size.height;
    const int pw = width(), ph = height();
    // A frame 10.2 wide on an 11-pixel widget gives about 1.078. An empty side answers 1, which
    // keeps both this division and the ones in paintEvent() from dividing by zero.
    return QSizeF(w > 0 && pw > 0 ? pw / double(w) : 1.0, h > 0 && ph > 0 ? ph / double(h) : 1.0);
}

void View::applyBoundsTransform(QPainter& painter) const {
    const QSizeF s = drawingScale();
    if (isFlipped()) {
        painter.scale(s.width(), s.height());
        painter.translate(-_boundsOrigin.x, -_boundsOrigin.y);
    } else {
        // The painter applies the last call to a point first: take off the bounds origin, scale
        // and turn y, then shift down by the height. At scale 1 and height 100, y 10 becomes -10
        // and then 90. Text and images come out mirrored unless the drawing code turns them back.
        painter.translate(0, pixelHeight());
        painter.scale(s.width(), -s.height());
        painter.translate(-_boundsOrigin.x, -_boundsOrigin.y);
    }
}

void View::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    applyBoundsTransform(painter);
    // The part to redraw in the bounds, through the same stretch as the drawing.
    const QSizeF s = drawingScale();
    const QRectF r(event->rect());
    const QRectF unscaled(r.x() / s.width(), r.y() / s.height(), r.width() / s.width(), r.height() / s.height());
    // The height in unscaled units, from which the y-up rectangle is measured. With 50 here, an
    // unscaled rectangle at y 10 with height 15 starts at 50 - 25 = 25.
    const float bottom = pixelHeight() / float(s.height());
    const Rect dirty = isFlipped() ? Rect(float(unscaled.x()), float(unscaled.y()), float(unscaled.width()),
                                          float(unscaled.height()))
                                   : Rect(float(unscaled.x()), bottom - float(unscaled.bottom()),
                                          float(unscaled.width()), float(unscaled.height()));
    // Up to here the rectangle counts from the view's corner; the bounds origin moves it into the
    // coordinates the painter now uses.
    drawRect(painter, offsetRect(dirty, _boundsOrigin.x, _boundsOrigin.y));
}

// ---- Document ----------------------------------------------------------------------------------

Document* View::document() const { return Document::forWindow(window()); }

// Null when the window has no document, so callers have to check the result.
UndoManager* View::undoManager() const {
    Document* d = document();
    return d ? d->undoManager() : nullptr;
}
