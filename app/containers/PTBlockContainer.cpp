#include "containers/PTBlockContainer.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>

#include "animation/PTAnimator.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTBlockAccessible.h"
#include "containers/PTRubberBand.h"
#include "platform/DragSession.h"
#include "platform/Drawing.h"
#include "platform/UndoManager.h"

PTBlockContainer::PTBlockContainer(const Rect& frame)
    : PTBlockContainerBase(frame), _rubberBand(std::make_unique<PTRubberBand>(*this)) {
    setAutoresizesSubviews(false);
    setFocusPolicy(Qt::StrongFocus);
    _cornerWidth = 10.0f;
    connect(this, &View::frameChanged, this, &PTBlockContainer::frameDidChange);
    DragSession::registerForDraggedTypes(this);
    installBlockAccessibility();
    connect(this, &PTBlockContainer::blockCountDidChange, this, &PTBlockContainer::tellBlockCount);
}

void PTBlockContainer::tellBlockCount() {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent counted(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&counted);
    // Places shift for the blocks behind; a loop or fade block counts what it holds.
    for (const auto& b : blocks())
        b->spokenDescriptionMayHaveChanged();
    if (auto* holder = qobject_cast<PTBlock*>(parentWidget())) holder->spokenDescriptionMayHaveChanged();
}

void PTBlockContainer::tellFocusMark() {
    PTBlock* mark = _focusMark.data();
    if (!hasFocus() || !mark || mark->container() != this) return;
    QAccessibleEvent focused(mark, QAccessible::Focus);
    QAccessible::updateAccessibility(&focused);
}

PTBlockContainer::~PTBlockContainer() {
    disconnect(this, nullptr, this, nullptr);
    // The sheet is a child of the window and can outlive this container, while its finished
    // handler calls back into it.
    if (_deletionSheet) _deletionSheet->disconnect(this);
    if (_watchedViewport) _watchedViewport->removeEventFilter(this);
    // didRemoveBlock returns at once when this is set.
    _inDealoc = true;
    _animator.reset();
    // The subviews go with the view base, neither laying out nor notifying.
}

// ---- Blocks ----------------------------------------------------------------------------------------

PTBlockArray PTBlockContainer::blocksIncludingHidden() const {
    // Subviews that are not blocks, such as the rubber band's rectangle, fall out through the
    // cast, so callers may treat the result as the plain block order.
    PTBlockArray result;
    for (const auto& v : subviews())
        if (auto b = std::dynamic_pointer_cast<PTBlock>(v)) result.push_back(std::move(b));
    return result;
}

PTBlockArray PTBlockContainer::blocks() const {
    PTBlockArray result;
    for (const auto& v : subviews())
        if (auto b = std::dynamic_pointer_cast<PTBlock>(v); b && !b->isHidden()) result.push_back(std::move(b));
    return result;
}

// Counts the blocks ahead of the given one that will be visible once animations end. The block
// itself may be hidden: with A, a hidden H and B, the index of A is 0, and H and B both get 1. A
// block that is not a direct subview gives NotFound.
unsigned PTBlockContainer::indexOfBlock(const PTBlock* block) const {
    unsigned index = 0;
    for (const auto& b : blocksIncludingHidden()) {
        if (b.get() == block) return index;
        if (b->visibleAfterAnimation()) ++index;
    }
    return NotFound;
}

PTBlockArray PTBlockContainer::blocksInRect(const Rect& rect) const {
    PTBlockArray result;
    for (const auto& b : blocks()) {
        if (!intersectsRect(b->frame(), rect)) continue;
        // A holder answers for itself: whatever it returns for the rectangle, converted to its own
        // coordinates, is taken in its place. The selection made by a rubber band can so reach
        // into loops and fades.
        if (auto* holder = dynamic_cast<const PTBlockHolder*>(b.get())) {
            PTBlockArray inner = holder->blocksInRect(b->convertRectFromView(rect, this));
            result.insert(result.end(), inner.begin(), inner.end());
        } else {
            result.push_back(b);
        }
    }
    return result;
}

Rect PTBlockContainer::boundingRectOfBlocks(const PTBlockArray& blocks) const {
    Rect r;
    for (const auto& b : blocks) r = unionRect(r, b->convertRectToView(b->bounds(), this));
    return r;
}

// Tells whether inserting at the index would land right beside onBlock, on either side. With A, D,
// B and D as onBlock, indexes 1 and 2 say yes, 0 and 3 say no. An empty list says no, and so does
// a null block, which makes the drag code create its first placeholder.
bool PTBlockContainer::index(unsigned index, const PTBlock* onBlock, const PTBlockArray& inBlocks) {
    if (inBlocks.empty()) return false;
    if (index >= inBlocks.size()) return inBlocks.back().get() == onBlock;
    if (inBlocks[index].get() == onBlock) return true;
    return index > 0 && inBlocks[index - 1].get() == onBlock;
}

std::pair<int, int> PTBlockContainer::spokenPlaceOfBlock(const PTBlock* block) const {
    int place = 0, count = 0;
    for (const auto& b : blocks()) {
        if (dynamic_cast<PTDummyBlock*>(b.get()) || b->isHidden()) continue;
        ++count;
        if (b.get() == block) place = count;
    }
    return {place, count};
}

// ---- Appearance, undo, animation -----------------------------------------------------------------

void PTBlockContainer::setBlockColor(const QColor& color) {
    _blockColor = color;
    blocks().setColor(color);
    setNeedsDisplay();
}

// The view's own undo manager comes first and the one set on this container second. Both may be
// missing, so callers check for null.
UndoManager* PTBlockContainer::undoManager() const {
    if (UndoManager* um = View::undoManager()) return um;
    return _undoManager.data();
}

// An inner canvas uses the animator of the block around it if there is one, so a layout here also
// waits for animations started on that animator. Otherwise the container makes its own on first
// use.
PTAnimator* PTBlockContainer::animator() {
    if (auto* b = qobject_cast<PTBlock*>(superview())) {
        if (PTAnimator* a = b->animator()) return a;
    }
    if (!_animator) _animator = std::make_unique<PTAnimator>();
    return _animator.get();
}

// ---- Scroll view ----------------------------------------------------------------------------------

QAbstractScrollArea* PTBlockContainer::enclosingScrollArea() const {
    // A container inside another view does not scroll by itself. Otherwise the parent must be the
    // very viewport of its scroll area, because a scroll area has other children as well.
    if (superview()) return nullptr;
    QWidget* viewport = parentWidget();
    if (!viewport) return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(viewport->parentWidget());
    return area && area->viewport() == viewport ? area : nullptr;
}

Rect PTBlockContainer::documentVisibleRect() const {
    QAbstractScrollArea* area = enclosingScrollArea();
    if (!area) return bounds();
    // Scrolling moves the container to a negative position inside the viewport. At x = -40 the
    // visible part starts at 40.
    QRect visible(-pos(), area->viewport()->size());
    return rectFromWidgetRect(QRectF(visible));
}

void PTBlockContainer::scrollPoint(const Point& point) {
    QAbstractScrollArea* area = enclosingScrollArea();
    if (!area) return;
    // Where y points upwards, the given point is the lower corner of the wanted rectangle. A y of
    // 100 with a visible height of 300 puts the upper edge at 400.
    Rect visible = documentVisibleRect();
    // The top left corner of the wanted visible rectangle, in widget pixels.
    QPointF topLeft = widgetPositionFromPoint(isFlipped() ? point : Point{point.x, point.y + visible.height()});
    area->horizontalScrollBar()->setValue(int(std::lround(topLeft.x())));
    area->verticalScrollBar()->setValue(int(std::lround(topLeft.y())));
}

bool PTBlockContainer::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange) watchScrollArea();
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
        placeFocusMark();
        update();
    }
    // Qt tells of the container's own focus once this event is over; the block the keys had reached
    // is told of after it, so that a screen reader ends on the block.
    if (e->type() == QEvent::FocusIn)
        QMetaObject::invokeMethod(this, &PTBlockContainer::tellFocusMark, Qt::QueuedConnection);
    return PTBlockContainerBase::event(e);
}

// The container fills its scroll view: when the view changes size, the layout sizes it again.
void PTBlockContainer::watchScrollArea() {
    QWidget* viewport = enclosingScrollArea() ? parentWidget() : nullptr;
    if (viewport == _watchedViewport.data()) return;
    if (_watchedViewport) _watchedViewport->removeEventFilter(this);
    _watchedViewport = viewport;
    if (viewport) viewport->installEventFilter(this);
}

bool PTBlockContainer::eventFilter(QObject* watched, QEvent* e) {
    if (watched == _watchedViewport.data() && e->type() == QEvent::Resize) layoutBlocksAndSetNeedsDisplay();
    // The frame around the marked block is a separate widget, so it has to be placed again when
    // the block moves, resizes, shows, hides or changes parent. The event itself is not held back
    // here.
    if (watched == _focusMark.data()) {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            placeFocusMark();
            break;
        default:
            break;
        }
    }
    return PTBlockContainerBase::eventFilter(watched, e);
}

// ---- Drawing -------------------------------------------------------------------------------------

QPainterPath PTBlockContainer::backgroundPath() const {
    // Straight edges stop short of the corners by the radius, and arcs join them. With a width of
    // 200 and a radius of 10, the first edge runs from 10 to 189.
    float W = bounds().width(), H = bounds().height(), k = _cornerWidth;
    QPainterPath path;
    path.moveTo(k, 0.5);
    path.lineTo(W - k - 1, 0.5);
    appendArcFromPoint(path, QPointF(W - 1, 0.5), QPointF(W - 1, 0.5 + k), k);
    path.lineTo(W - 1, H - k - 1);
    appendArcFromPoint(path, QPointF(W - 1, H - 1), QPointF(W - k - 1, H - 1), k);
    path.lineTo(0.5 + k, H - 1);
    appendArcFromPoint(path, QPointF(0.5, H - 1), QPointF(0.5, H - k - 1), k);
    path.lineTo(0.5, 0.5 + k);
    appendArcFromPoint(path, QPointF(0.5, 0.5), QPointF(0.5 + k, 0.5), k);
    return path;
}

void PTBlockContainer::setPaintsWindowBehindCorners(bool paints) {
    _paintsWindowBehindCorners = paints;
    setAttribute(Qt::WA_OpaquePaintEvent, paints);
    update();
}

void PTBlockContainer::drawRect(QPainter& painter, const Rect&) {
    QPainterPath path = backgroundPath();
    if (_paintsWindowBehindCorners) {
        // What the window would show around the face: the corners and the half point beyond the
        // outline at the right and top edges.
        const float W = bounds().width(), H = bounds().height(), c = _cornerWidth + 1;
        const QColor window = palette().color(QPalette::Window);
        for (const QRectF& r : {QRectF(0, 0, c, c), QRectF(W - c, 0, c, c), QRectF(0, H - c, c, c),
                                QRectF(W - c, H - c, c, c), QRectF(W - 1, 0, 1, H), QRectF(0, H - 1, W, 1),
                                QRectF(0, 0, 0.5, H), QRectF(0, 0, W, 0.5)})
            painter.fillRect(r, window);
    }
    // The desktop's colours for text fields: white with a grey edge on a light desktop, dark on a
    // dark one, where the blocks' pale faces stand out as they do on white.
    const QPalette& colours = palette();
    const QColor face = colours.color(QPalette::Base);
    // The face is a plain rectangle but for its rounded corners: two rectangles fill it, and only the
    // corners take the outline as a path, which on a large canvas at a high pixel density costs far
    // more. The corners reach a little into the rectangles so that no pixel between them is missed.
    const float W = bounds().width(), H = bounds().height(), k = _cornerWidth;
    painter.setRenderHint(QPainter::Antialiasing);
    if (W > 2 * k + 4 && H > 2 * k + 4) {
        painter.fillRect(QRectF(0.5 + k, 0.5, W - 1.5 - 2 * k, H - 1.5), face);
        painter.fillRect(QRectF(0.5, 0.5 + k, W - 1.5, H - 1.5 - 2 * k), face);
        const float c = k + 2;
        const QRectF corners[] = {QRectF(0, 0, c, c), QRectF(W - c, 0, c, c), QRectF(0, H - c, c, c),
                                  QRectF(W - c, H - c, c, c)};
        for (const QRectF& corner : corners) {
            painter.save();
            painter.setClipRect(corner, Qt::IntersectClip);
            painter.fillPath(path, face);
            painter.restore();
        }
    } else {
        painter.fillPath(path, face);
    }
    painter.strokePath(path,
                       QPen(mixColor(colours.color(QPalette::Base), colours.color(QPalette::Text), 1.0 / 3), 1.0));
    // The keyboard focus: a frame in the desktop's highlight colour just inside the outline.
    if (hasFocus()) {
        painter.save();
        painter.setClipPath(path);
        painter.strokePath(path, QPen(palette().color(QPalette::Highlight), 4.0));
        painter.restore();
    }
}
