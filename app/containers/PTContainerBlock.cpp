/*
 * Lets a block hold other blocks by wrapping a canvas set in from its edges by fixed insets. The
 * canvas owns the inner block views and keeps their models in this block's model, while selection,
 * rectangle lookups, copying and description pass through to it. Size runs both ways: a change of
 * position gives the canvas a new frame, and the inner blocks' extent gives the block its width.
 * Drags arrive at the block, which for each message decides whether its canvas or a view further
 * out should have it, so that nothing is dropped into itself.
 */
#include "blocks/PTDummyBlock.h"
#include "containers/PTBlockViews.h"
#include "containers/PTContainerBlock.h"

#include <QPainter>

#include "animation/PTAnimator.h"
#include "animation/PTViewAnimation.h"
#include "containers/PTWaveCanvas.h"
#include "platform/DragSession.h"
#include "platform/Drawing.h"
#include "platform/UndoManager.h"

namespace {

// Without the first test, rectangles that do not meet would give a negative size. Spans 0 to 10
// and 6 to 20 give 6 to 10, a width of 4.
Rect intersectionRect(const Rect& a, const Rect& b) {
    if (!intersectsRect(a, b)) return Rect();
    float x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    float x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Whether inner lies wholly inside outer (an empty inner one lies nowhere).
bool containsRect(const Rect& outer, const Rect& inner) {
    return !inner.isEmpty() && outer.minX() <= inner.minX() && inner.maxX() <= outer.maxX() &&
           outer.minY() <= inner.minY() && inner.maxY() <= outer.maxY();
}

} // namespace

PTContainerBlock::PTContainerBlock(std::shared_ptr<PTContainerBlockModel> model, const PTCanvasInsets& insets)
    : PTBlock(std::move(model)), _insets(insets) {
    // The narrowest block is its two side insets with a canvas of no width between them: insets of
    // 10 and 10 give 20.
    setMinWidth(_insets.left + _insets.right);
    setResizable(false);
    createCanvas();
}

PTContainerBlock::~PTContainerBlock() {
    // An undo step may keep the canvas alive after the block: it must not call back into it.
    if (_canvas) disconnect(_canvas.get(), nullptr, this, nullptr);
}

void PTContainerBlock::createCanvas() {
    DragSession::registerForDraggedTypes(this);
    _canvas = std::make_shared<PTWaveCanvas>(canvasRect());
    _canvas->setCornerWidth(0.0f);
    connect(_canvas.get(), &View::frameChanged, this, [this] { canvasFrameChanged(); });
    // Drags reach the block, which forwards them to the canvas.
    DragSession::unregisterDraggedTypes(_canvas.get());
    addSubview(_canvas);
    // The canvas keeps the inner blocks in this block's model.
    auto model = std::static_pointer_cast<PTContainerBlockModel>(sharedModel());
    // The inner list is a part of the model, so the canvas is handed a share in the model as well.
    // A canvas that outlives this block in an undo step then still has a living list to write to.
    _canvas->setListModel(&model->innerList(), model);
}

// The bounds less the insets, with y starting at the bottom one: bounds of 200 x 60 with 10 at
// each side and 5 above and below give (10, 5) and 180 x 50.
Rect PTContainerBlock::canvasRect() const {
    Rect b = bounds();
    return Rect(_insets.left, _insets.bottom, b.width() - _insets.left - _insets.right,
                b.height() - _insets.bottom - _insets.top);
}

// Autoresizing is off during the change, or the new width would stretch the very canvas it was
// taken from. The earlier setting is put back, whichever it was.
void PTContainerBlock::setWidthFollowingCanvas(float width) {
    bool autoresizes = autoresizesSubviews();
    setAutoresizesSubviews(false);
    // The width follows the inner blocks (growing and shrinking with their animations): it is no
    // step of the user's own, and undoing what changed the inner blocks brings it back.
    UndoRegistrationPause pause(undoManager());
    setWidth(width);
    setAutoresizesSubviews(autoresizes);
}

// ---- Inner blocks ---------------------------------------------------------------------------------

PTBlockArray PTContainerBlock::blocks() const { return _canvas->blocks(); }

// The canvas registers the undo step for the exchange.
void PTContainerBlock::setBlocks(const PTBlockArray& blocks) { _canvas->setBlocks(blocks); }

void PTContainerBlock::updateModel() const {
    PTBlock::updateModel();
    // The inner blocks are in the model already (the canvas keeps them there); each brings what it
    // holds up to date, as this block does.
    if (_canvas)
        for (const auto& block : _canvas->blocksIncludingHidden()) block->sharedModel();
}

// The model must be a container block's, as the cast is not checked; makeBlockView() sees to that
// by choosing the view from the model's kind. Inner container blocks are filled the same way,
// level by level, through makeBlockViews().
void PTContainerBlock::applyModel(const PTBlockModel& m) {
    PTBlock::applyModel(m);
    setBlocks(makeBlockViews(static_cast<const PTContainerBlockModel&>(m).blocks()));
}

// Lists inner blocks only; whether this block is itself selected is for its container to ask.
PTBlockArray PTContainerBlock::selectedBlocks() const { return _canvas->selectedBlocks(); }

// Takes a rectangle in this block's coordinates. If the part within the block lies wholly on the
// canvas, the inner blocks it meets are returned; if it touches an inset, the block itself is.
// With a canvas from 10 to 190, a span of 20 to 60 asks the canvas, while 5 to 60 gives this
// block.
PTBlockArray PTContainerBlock::blocksInRect(const Rect& rect) const {
    Rect b = bounds();
    if (!intersectsRect(b, rect)) return {};
    Rect inside = intersectionRect(b, rect);
    if (containsRect(_canvas->frame(), inside))
        return _canvas->blocksInRect(_canvas->convertRectFromView(rect, this));
    return {const_cast<PTContainerBlock*>(this)->sharedBlock()};
}

void PTContainerBlock::setSelected(bool selected) {
    PTBlock::setSelected(selected);
    for (const auto& b : _canvas->blocks()) b->setSelected(selected);
}

void PTContainerBlock::setColor(const QColor& color) {
    _canvas->setBlockColor(color);
    PTBlock::setColor(color);
}

void PTContainerBlock::setPosition(int32_t position) {
    if (position == this->position()) return;
    PTBlock::setPosition(position);
    _canvas->setAllowsMinusValue(position == PTBlockPositionBoth);
    // Comes after the base class has taken the position, because canvasRect() works from the
    // bounds as they are then.
    _canvas->setFrame(canvasRect());
}

// Double size is for blocks at the outermost level, or on a canvas that itself has room for minus
// values, which setPosition() grants only to PTBlockPositionBoth.
bool PTContainerBlock::allowsDoubleSize() const {
    PTBlockContainerBase* c = container();
    if (c == rootContainer()) return true;
    if (auto* canvas = qobject_cast<PTWaveCanvas*>(c)) return canvas->allowsMinusValue();
    return false;
}

// An animation of the block itself decides first. Otherwise a running canvas animation tells where
// the block is heading: a canvas going to 300 x 40 with insets of 10 at the sides and 5 above and
// below gives 320 x 50. A layout comparing widths meanwhile thus sees the final one.
Size PTContainerBlock::frameSizeAfterAnimation() const {
    Size s = PTBlock::frameSizeAfterAnimation();
    if (s != frame().size) return s;
    if (PTAnimator* a = animator())
        if (auto running = a->animationWithTarget(_canvas.get())) {
            const auto& d = running->animationDictionary();
            auto it = d.constFind(PTViewAnimationEndSizeKey);
            if (it != d.constEnd()) {
                Size e = it->value<Size>();
                return Size{e.width + _insets.left + _insets.right, e.height + _insets.bottom + _insets.top};
            }
        }
    return frame().size;
}

// ---- Drags ------------------------------------------------------------------------------------------

View* PTContainerBlock::draggingResponderForSource(const PTBlock* source) {
    auto* root = qobject_cast<const PTBlockContainer*>(rootContainer());
    const bool takesDrops = !root || root->acceptsDropsIntoBlocks();
    // Every dragged block counts, not only the one the drag started on: a selection dragged over
    // one of its own loop blocks would otherwise go into it, and that block into itself.
    bool dragged = false;
    // Without a source block nothing here can be part of what is dragged.
    if (source) {
        dragged = source == this || isDescendantOf(source);
        for (const auto& b : source->draggingBlocks())
            dragged = dragged || b.get() == this || isDescendantOf(b.get());
    }
    if (!takesDrops || dragged) {
        for (View* v = superview(); v; v = v->superview())
            if (DragSession::isRegisteredForDraggedTypes(v)) return v;
        return nullptr;
    }
    return this;
}

// Gives the view a drop would finally land in. Each step goes to a view further out, so the
// recursion ends.
View* PTContainerBlock::dragDestinationForSource(const PTBlock* source) {
    View* responder = draggingResponderForSource(source);
    if (responder == this) return _canvas.get();
    // A dragged container block around this one hands the drag on in turn.
    if (auto* outer = qobject_cast<PTContainerBlock*>(responder)) return outer->dragDestinationForSource(source);
    return responder;
}

// Makes the same choice for passing on messages. An outer container block is returned as it is,
// since its own handlers choose again; null makes the callers answer with no operation or false.
DraggingDestination* PTContainerBlock::messageTarget(const DraggingInfo& info) {
    View* responder = draggingResponderForSource(sourceBlock(info));
    if (responder == this) return _canvas.get();
    return dynamic_cast<DraggingDestination*>(responder);
}

unsigned PTContainerBlock::draggingEntered(const DraggingInfo& info) {
    DraggingDestination* target = messageTarget(info);
    return target ? target->draggingEntered(info) : DragOperationNone;
}

unsigned PTContainerBlock::draggingUpdated(const DraggingInfo& info) {
    DraggingDestination* target = messageTarget(info);
    return target ? target->draggingUpdated(info) : DragOperationNone;
}

void PTContainerBlock::draggingExited(const DraggingInfo& info) {
    // A drag that was handed outwards never entered this canvas, so there is nothing to tell it.
    if (draggingResponderForSource(sourceBlock(info)) == this) _canvas->draggingExited(info);
}

void PTContainerBlock::draggingSessionEnded() {
    // Passed on whatever the source, as the end of a session names none.
    _canvas->draggingSessionEnded();
}

bool PTContainerBlock::prepareForDragOperation(const DraggingInfo& info) {
    DraggingDestination* target = messageTarget(info);
    return target && target->prepareForDragOperation(info);
}

bool PTContainerBlock::performDragOperation(const DraggingInfo& info) {
    DraggingDestination* target = messageTarget(info);
    return target && target->performDragOperation(info);
}

void PTContainerBlock::concludeDragOperation(const DraggingInfo& info) {
    if (DraggingDestination* target = messageTarget(info)) target->concludeDragOperation(info);
}

bool PTContainerBlock::wantsPeriodicDraggingUpdates() const { return _canvas->wantsPeriodicDraggingUpdates(); }

// ---- Identity and copying ----------------------------------------------------------------------

QString PTContainerBlock::description() const {
    QStringList inner;
    for (const auto& b : _canvas->blocks()) inner << b->description();
    return PTBlock::description() + QStringLiteral(" subblocks=(") + inner.join(QStringLiteral(", ")) +
           QStringLiteral(")");
}

void PTContainerBlock::copyStateTo(PTBlock& copy) const {
    PTBlock::copyStateTo(copy);
    // The copy needs inner blocks of its own: a view has one superview, so sharing them would take
    // them out of this block. The copy must already be a container block.
    static_cast<PTContainerBlock&>(copy).setBlocks(_canvas->blocks().deepCopy());
}

// ---- Drawing ------------------------------------------------------------------------------------

void PTContainerBlock::drawSideBars(QPainter& painter, const Rect& dirtyRect, const QColor& color) {
    Rect b = bounds();
    Rect left(0, 0, _insets.left, b.height());
    Rect right(b.width() - _insets.right, 0, _insets.right, b.height());
    painter.fillRect(toQRectF(left), color);
    painter.fillRect(toQRectF(right), color);
    frameRect(painter, left);
    frameRect(painter, right);
    // Drawn last, so that the shade darkens the bars and their frames too.
    if (selected()) painter.fillRect(toQRectF(dirtyRect), QColor::fromRgbF(0, 0, 0, 0.3f));
}
