#include "containers/PTBlockContainer.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "animation/PTAnimator.h"
#include "animation/PTViewAnimation.h"
#include "blocks/PTBlockDescription.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTBlockAccessible.h"
#include "containers/PTContainerBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTSelectionRectangle.h"
#include "platform/Announcer.h"
#include "platform/Document.h"
#include "platform/DragSession.h"
#include "platform/Drawing.h"
#include "platform/ErrorReporting.h"
#include "platform/LocalizedStrings.h"
#include "platform/UndoManager.h"

PTBlockContainer::PTBlockContainer(const Rect& frame) : PTBlockContainerBase(frame) {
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
    if (_deletionSheet) _deletionSheet->disconnect(this);
    if (_watchedViewport) _watchedViewport->removeEventFilter(this);
    _inDealoc = true;
    _animator.reset();
    // The subviews go with the view base, neither laying out nor notifying.
}

// ---- Blocks ----------------------------------------------------------------------------------------

PTBlockArray PTBlockContainer::blocksIncludingHidden() const {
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

bool PTBlockContainer::index(unsigned index, const PTBlock* onBlock, const PTBlockArray& inBlocks) {
    if (inBlocks.empty()) return false;
    if (index >= inBlocks.size()) return inBlocks.back().get() == onBlock;
    if (inBlocks[index].get() == onBlock) return true;
    return index > 0 && inBlocks[index - 1].get() == onBlock;
}

void PTBlockContainer::setAllBlocksSelected(bool selected) { blocks().setSelected(selected); }

PTBlockArray PTBlockContainer::selectedBlocks() const {
    PTBlockArray result;
    for (const auto& b : blocks()) {
        if (b->selected()) {
            result.push_back(b);
        } else if (auto* holder = dynamic_cast<const PTBlockHolder*>(b.get())) {
            PTBlockArray inner = holder->selectedBlocks();
            result.insert(result.end(), inner.begin(), inner.end());
        }
    }
    return result;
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

unsigned PTBlockContainer::dragOperationMaskForBlock(const PTBlock* block) const {
    auto* root = qobject_cast<PTBlockContainer*>(block->rootContainer());
    return dragOperationForSubBlock() & (root && root != this ? root->dragOperationForSubBlock() : ~0u);
}

// ---- Insertion and removal -----------------------------------------------------------------------

void PTBlockContainer::addBlock(std::shared_ptr<PTBlock> block) {
    unsigned count = unsigned(blocks().size());
    addBlock(std::move(block), count);
}

void PTBlockContainer::addBlock(std::shared_ptr<PTBlock> block, unsigned index) {
    if (!block) return;
    bool placeholder = dynamic_cast<PTDummyBlock*>(block.get()) != nullptr;
    // The drag placeholder comes and goes with the drag: nothing to undo.
    if (UndoManager* um = undoManager(); um && !placeholder)
        um->registerUndo(this, [block] { block->removeFromSuperview(); });
    PTBlockArray visible = blocks();
    if (index == 0)
        addSubview(block, Ordering::Below, nullptr);
    else if (index > visible.size())
        addSubview(block, Ordering::Above, visible.empty() ? nullptr : visible.back().get());
    else
        addSubview(block, Ordering::Above, visible[index - 1].get());
    if (Document* d = document()) d->releaseBlockRetainedForUndo(block.get());
    block->setColor(_blockColor);
    if (!block->isHidden()) layoutBlocksAndSetNeedsDisplay();
    if (!placeholder) emit blockCountDidChange();
}

void PTBlockContainer::addBlock(std::shared_ptr<PTBlock> block, unsigned index, bool animate) {
    if (!animate || !block) {
        addBlock(std::move(block), index);
        return;
    }
    Rect previous;
    if (index != 0) {
        PTBlockArray visible = blocks();
        // An index past the end follows the last block, as the insertion does.
        if (!visible.empty()) previous = visible[std::min<size_t>(index, visible.size()) - 1]->frame();
    }
    Rect r = layoutRectForBlock(block.get(), previous);
    setPreventLayouting(true);
    block->setFrameOrigin(r.origin);
    block->setWidth(r.width());
    block->setHidden(true);
    addBlock(block, index);
    setPreventLayouting(false);
    block->setHidden(false, true);
}

void PTBlockContainer::addBlocks(const PTBlockArray& blocks, unsigned index) {
    unsigned i = std::min(index, unsigned(this->blocks().size()));
    for (const auto& b : blocks) addBlock(b, i++);
}

void PTBlockContainer::setBlocks(const PTBlockArray& newBlocks) {
    // What undo puts back: the blocks, hidden ones too (a dragged block is hidden while it is
    // away), but neither a drag's placeholder nor a block already on its way out.
    PTBlockArray old;
    for (const auto& b : blocksIncludingHidden())
        if (!dynamic_cast<PTDummyBlock*>(b.get()) && !b->leavesAfterAnimation()) old.push_back(b);
    UndoManager* um = undoManager();
    if (um) {
        QPointer<PTBlockContainer> self(this);
        std::shared_ptr<View> strong = sharedView(); // a canvas inside a block is a shared view
        um->registerUndo(this, [self, strong, old] {
            if (self) self->setBlocks(old);
        });
        um->disableUndoRegistration();
    }
    for (const auto& b : old) b->removeFromSuperview();
    for (const auto& b : newBlocks) addBlock(b);
    if (um) um->enableUndoRegistration();
}

void PTBlockContainer::didRemoveBlock(PTBlock* block) {
    if (_inDealoc) return;
    layoutBlocksAndSetNeedsDisplay();
    if (!dynamic_cast<PTDummyBlock*>(block)) emit blockCountDidChange();
}

// ---- Appearance, undo, animation -----------------------------------------------------------------

void PTBlockContainer::setBlockColor(const QColor& color) {
    _blockColor = color;
    blocks().setColor(color);
    setNeedsDisplay();
}

UndoManager* PTBlockContainer::undoManager() const {
    if (UndoManager* um = View::undoManager()) return um;
    return _undoManager.data();
}

PTAnimator* PTBlockContainer::animator() {
    if (auto* b = qobject_cast<PTBlock*>(superview())) {
        if (PTAnimator* a = b->animator()) return a;
    }
    if (!_animator) _animator = std::make_unique<PTAnimator>();
    return _animator.get();
}

// ---- Layout ------------------------------------------------------------------------------------------

void PTBlockContainer::layoutBlocksAndSetNeedsDisplay() {
    if (_preventLayouting) return;
    layoutBlocks();
    setNeedsDisplay();
}

void PTBlockContainer::layoutBlocks() {
    PTAnimator* a = animator();
    if (!a->running()) {
        layoutBlocksWithAnimation(false);
        return;
    }
    // Running animations place the blocks they move; a request made meanwhile (a block shown or
    // resized at once, a block removed at an animation's end) is kept for when they have ended, so
    // that the container always comes to rest laid out.
    connect(a, &PTAnimator::stopped, this, &PTBlockContainer::layoutAfterAnimations, Qt::UniqueConnection);
}

void PTBlockContainer::frameDidChange() {
    if (_preventLayouting) return;
    // While animations run, the frame changes with them (the container's own growing or shrinking,
    // which a layout asked for): nothing to lay out now or later.
    if (!animator()->running()) layoutBlocksWithAnimation(false);
    setNeedsDisplay();
}

void PTBlockContainer::layoutAfterAnimations() {
    if (auto* a = qobject_cast<PTAnimator*>(sender()))
        disconnect(a, &PTAnimator::stopped, this, &PTBlockContainer::layoutAfterAnimations);
    runReportingExceptions(this, tr("The blocks could not be laid out."), [&] { layoutBlocksAndSetNeedsDisplay(); });
}

void PTBlockContainer::layoutBlocksWithAnimation(bool animate) {
    if (_preventLayouting) return;
    _preventLayouting = true;
    Rect previous, bounds;
    UndoManager* um = undoManager();
    bool undoing = um && um->isUndoing();
    for (const auto& b : blocks()) {
        Rect r = layoutRectForBlock(b.get(), previous);
        b->setFrameOrigin(r.origin, animate);
        // A block that takes no room keeps its width: pushing 0 would clamp it to its minimum.
        // A width the layout gives is no user step of its own (the result area stretching its
        // sound block, say): it is not recorded.
        if (!r.isEmpty() && r.width() != b->frameSizeAfterAnimation().width && !undoing) {
            UndoRegistrationPause pause(um);
            b->setWidth(r.width());
        }
        if (r.width() != 0.0f && r.height() != 0.0f) {
            previous = r;
            bounds = unionRect(r, bounds);
        }
    }
    setFrameSizeWithBlockBounds(bounds, animate);
    _preventLayouting = false;
}

void PTBlockContainer::setFrameSizeWithBlockBounds(const Rect& blockBounds, bool animate) {
    Size size = containerSizeForBlockBounds(blockBounds);
    if (!animate) {
        if (size != frame().size) setFrameSize(size);
        return;
    }
    PTAnimator* a = animator();
    std::shared_ptr<PTAnimation> running = a->animationWithTarget(this);
    Size heading = frame().size;
    if (running) {
        auto it = running->animationDictionary().constFind(PTViewAnimationEndSizeKey);
        if (it != running->animationDictionary().constEnd()) heading = it->value<Size>();
    }
    if (heading == size) return;
    PTAnimationDictionary d;
    if (running)
        d = running->animationDictionary();
    else
        d.insert(PTAnimationTargetKey, ptVariant(static_cast<View*>(this)));
    d.insert(PTViewAnimationEndSizeKey, ptVariant(size));
    a->setAnimation(std::make_shared<PTViewAnimation>(d));
    if (auto* b = qobject_cast<PTBlock*>(superview()))
        if (PTBlockContainerBase* outer = b->container()) outer->layoutBlocksWithAnimation(true);
}

// ---- Hooks ----------------------------------------------------------------------------------------

Rect PTBlockContainer::layoutRectForBlock(const PTBlock*, const Rect&) const { return Rect(); }

Size PTBlockContainer::containerSizeForBlockBounds(const Rect&) const { return bounds().size; }

bool PTBlockContainer::acceptsBlock(const PTBlock*, const Point&) const { return false; }

unsigned PTBlockContainer::proposedIndexOfBlock(const PTBlock*, const Point&) const { return 0; }

int32_t PTBlockContainer::proposedPositionOfBlock(const PTBlock*, const Point&) const {
    return PTBlockPositionUpper;
}

void PTBlockContainer::concludeDrop(const PTBlockArray&) {}

// ---- Drag destination ----------------------------------------------------------------------------

unsigned PTBlockContainer::dragOperationForInfo(const DraggingInfo& info) const {
    PTBlock* source = sourceBlock(info);
    unsigned mask = info.draggingSourceOperationMask();
    if ((mask & DragOperationMove) && source && source->document() == document()) return DragOperationMove;
    if (mask & DragOperationCopy) return DragOperationCopy;
    return DragOperationNone;
}

unsigned PTBlockContainer::draggingEntered(const DraggingInfo& info) {
    _dropInto = nullptr; // a new visit
    _dragInside = true;
    PTBlock* source = sourceBlock(info);
    Point p = convertPointFromView(info.draggingLocation(), nullptr);
    if (source && source->container() == this && (info.draggingSourceOperationMask() & DragOperationMove) &&
        !source->isHidden() && pointInRect(p, source->convertRectToView(source->bounds(), this))) {
        // The drag has just begun on this very block: a placeholder takes the dragged blocks' place.
        PTBlockArray dragged(source->draggingBlocks());
        if (!dragged.empty()) {
            auto dummy = std::make_shared<PTDummyBlock>(dragged);
            unsigned index = indexOfBlock(dragged.front().get());
            setPreventLayouting(true);
            dragged.setHidden(true);
            setPreventLayouting(false);
            setDummy(dummy, index, false);
        }
    }
    return draggingUpdated(info);
}

PTContainerBlock* PTBlockContainer::containerBlockTakingDrop(const PTBlock* source, const Point& p) const {
    PTDummyBlock* dummy = dummyBlock();
    if (!dummy || !source || dummy->isHidden()) return nullptr;
    const Rect f = dummy->frame();
    const float width = dummy->frameSizeAfterAnimation().width;
    if (p.x < f.minX() || p.x >= f.minX() + width) return nullptr;
    const PTBlockArray all = blocksIncludingHidden();
    size_t i = 0;
    while (i < all.size() && all[i].get() != dummy)
        ++i;
    if (i == all.size()) return nullptr;
    // Beside the dragged blocks' own place, the placeholder stands for that place: a drop there
    // leaves them where they are.
    auto dragged = [&](size_t k) { return all[k]->isHidden() && (all[k].get() == source || all[k]->selected()); };
    if ((i > 0 && dragged(i - 1)) || (i + 1 < all.size() && dragged(i + 1))) return nullptr;
    size_t next = i + 1;
    while (next < all.size() && all[next]->isHidden())
        ++next;
    if (next == all.size()) return nullptr;
    auto* into = qobject_cast<PTContainerBlock*>(all[next].get());
    // A block never goes into itself, nor into another one of the dragged blocks.
    if (!into || into == source || into->isDescendantOf(source)) return nullptr;
    for (const auto& b : source->draggingBlocks())
        if (into == b.get() || into->isDescendantOf(b.get())) return nullptr;
    return into;
}

unsigned PTBlockContainer::draggingUpdated(const DraggingInfo& info) {
    _lastDragLocation = info.draggingLocation();
    PTBlock* source = sourceBlock(info);
    if (!source) return DragOperationNone; // the source is gone: nothing to drop
    Point p = convertPointFromView(info.draggingLocation(), nullptr);
    if (scrollIfNeeded(p)) return info.draggingSourceOperationMask();
    // The gap opened before a loop or fade block moved it away from a pointer heading into it: over
    // that gap, which is where the block's left bar stood, the drop goes inside the block. The gap
    // closes, the block comes back under the pointer, and the drag is handed to it until the pointer
    // leaves where it stands.
    if (_dropInto && (p.x < _dropIntoLeft || p.x >= _dropIntoLeft + _dropInto->frameSizeAfterAnimation().width)) {
        QPointer<PTContainerBlock> left = _dropInto;
        _dropInto = nullptr;
        if (left) left->draggingExited(info);
    }
    if (!_dropInto) {
        if (PTContainerBlock* into = containerBlockTakingDrop(source, p)) {
            _dropIntoLeft = dummyBlock()->frame().minX();
            setDummy(nullptr, 0, true);
            _dropInto = into;
            return into->draggingEntered(info);
        }
    }
    if (_dropInto) return _dropInto->draggingUpdated(info);
    if (!acceptsBlock(source, p)) return DragOperationNone;
    PTDummyBlock* shown = dummyBlock();
    PTBlockArray dragged(source->draggingBlocks());
    // While the placeholder opens it stays where it is, but the drop is taken all the same: a
    // release that comes before the animation ends lands there (a pointer released on arrival
    // must not depend on how fast the window draws).
    if (!(shown && animator()->animationWithTarget(shown))) {
        unsigned proposed = proposedIndexOfBlock(source, p);
        if (!PTBlockContainer::index(proposed, shown, blocks())) {
            auto dummy = std::make_shared<PTDummyBlock>(dragged);
            dummy->setPosition(proposedPositionOfBlock(dummy.get(), p));
            setDummy(dummy, proposed, true);
        } else if (shown) {
            shown->setPosition(proposedPositionOfBlock(shown, p));
        }
    }

    switch (dragOperationForInfo(info)) {
    case DragOperationMove:
        if (!source->isHidden()) dragged.setHidden(true, true);
        return DragOperationMove;
    case DragOperationCopy:
        if (source->isHidden()) dragged.setHidden(false, true);
        return DragOperationCopy;
    default:
        return DragOperationNone;
    }
}

void PTBlockContainer::draggingExited(const DraggingInfo& info) {
    _dragInside = false;
    if (QPointer<PTContainerBlock> into = std::exchange(_dropInto, nullptr)) into->draggingExited(info);
    PTBlock* source = sourceBlock(info);
    if (source && isDescendantOf(source)) return;
    setDummy(nullptr, 0, true);
}

void PTBlockContainer::draggingSessionEnded() {
    _dragInside = false;
    _dropInto = nullptr;
    if (dummyBlock()) setDummy(nullptr, 0, true);
}

bool PTBlockContainer::prepareForDragOperation(const DraggingInfo& info) {
    if (_dropInto) return _dropInto->prepareForDragOperation(info);
    if (dummyBlock()) return true;
    // No placeholder yet (the drop came at the first move, or while the view scrolled): the place
    // and the rule decide, as they would once a placeholder had opened.
    PTBlock* source = sourceBlock(info);
    return _dragInside && source &&
           acceptsBlock(source, convertPointFromView(info.draggingLocation(), nullptr)) &&
           dragOperationForInfo(info) != DragOperationNone;
}

void PTBlockContainer::concludeDragOperation(const DraggingInfo& info) {
    if (QPointer<PTContainerBlock> into = std::exchange(_dropInto, nullptr)) into->concludeDragOperation(info);
}

bool PTBlockContainer::performDragOperation(const DraggingInfo& info) {
    // The drop may come at a place no update has reached (X11 passes on only the positions the
    // target has answered; a quick release skips the rest): the place decides, so it is taken in
    // first, a hand-over to a loop or fade block included.
    if (_dragInside && sourceBlock(info) && info.draggingLocation() != _lastDragLocation)
        draggingUpdated(info);
    if (_dropInto) {
        QPointer<PTContainerBlock> into = _dropInto;
        const bool done = into->performDragOperation(info);
        if (!done) _dropInto = nullptr;
        _dragInside = false;
        return done;
    }
    _dragInside = false;
    PTBlock* source = sourceBlock(info);
    if (!source) {
        setDummy(nullptr, 0, false);
        return false;
    }
    PTDummyBlock* dummy = dummyBlock();
    if (!dummy || animator()->animationWithTarget(dummy)) {
        // Released before the placeholder has opened (or before there is one): the animations end
        // at once and the drop goes where the pointer is, by the same rule as at rest.
        animator()->finishAll();
        const Point p = convertPointFromView(info.draggingLocation(), nullptr);
        if (!acceptsBlock(source, p) && !dummyBlock()) return false;
        const unsigned proposed = proposedIndexOfBlock(source, p);
        if (!dummyBlock() || !PTBlockContainer::index(proposed, dummyBlock(), blocks())) {
            // A placeholder of its own at the proposed place; the dragged blocks that stand here and
            // would count before it leave with the move.
            auto at = std::make_shared<PTDummyBlock>(PTBlockArray(source->draggingBlocks()));
            unsigned index = proposed;
            if (dragOperationForInfo(info) == DragOperationMove) {
                const PTBlockArray visible = blocks();
                for (const auto& b : source->draggingBlocks()) {
                    auto it = std::find(visible.begin(), visible.end(), b);
                    if (it != visible.end() && unsigned(it - visible.begin()) < proposed) --index;
                }
                PTBlockArray(source->draggingBlocks()).setHidden(true);
            }
            setDummy(at, index, false);
        }
        dummy = dummyBlock();
        if (!dummy) return false;
        dummy->setPosition(proposedPositionOfBlock(dummy, p));
    }
    unsigned index = indexOfBlock(dummy);
    int32_t position = dummy->position();
    setDummy(nullptr, 0, false);

    UndoManager* um = undoManager();
    PTBlockArray blocks;
    switch (dragOperationForInfo(info)) {
    case DragOperationMove:
        blocks = PTBlockArray(source->draggingBlocks());
        if (movesNothing(blocks, index, position)) {
            // Dropped where they stand: they show again, and there is nothing to undo.
            blocks.setHidden(false);
            return true;
        }
        if (um) um->setActionName(localizedString("PTMoveUndoActionName"));
        blocks.removeFromSuperview();
        break;
    case DragOperationCopy:
        blocks = PTBlockArray(source->draggingBlocks()).deepCopy();
        blocks.setSelected(false);
        if (um) um->setActionName(localizedString("PTCopyUndoActionName"));
        break;
    default:
        return false;
    }
    blocks.setHidden(false);
    addBlocks(blocks, index);
    blocks.setPosition(position);
    concludeDrop(blocks);
    return true;
}

bool PTBlockContainer::movesNothing(const PTBlockArray& moved, unsigned index, int32_t position) const {
    if (moved.empty()) return false;
    for (const auto& b : moved) {
        if (b->container() != this) return false;
        // A position the block would take (both halves only where it allows double size).
        bool takes = position != PTBlockPositionBoth || b->allowsDoubleSize();
        if (takes && b->position() != position) return false;
    }
    // The order the drop would give: the blocks counted by index (those visible after animation)
    // with the moved ones taken out and put back at index, against the order now.
    auto isMoved = [&](const std::shared_ptr<PTBlock>& b) {
        return std::find(moved.begin(), moved.end(), b) != moved.end();
    };
    PTBlockArray now, rest;
    for (const auto& b : blocksIncludingHidden()) {
        bool counted = b->visibleAfterAnimation() || isMoved(b);
        if (!counted || dynamic_cast<PTDummyBlock*>(b.get())) continue;
        now.push_back(b);
        if (!isMoved(b)) rest.push_back(b);
    }
    if (index > rest.size()) index = unsigned(rest.size());
    PTBlockArray after(rest.begin(), rest.begin() + index);
    after.insert(after.end(), moved.begin(), moved.end());
    after.insert(after.end(), rest.begin() + index, rest.end());
    return after == now;
}

void PTBlockContainer::setDummy(std::shared_ptr<PTDummyBlock> dummy, unsigned index, bool animate) {
    if (PTDummyBlock* old = dummyBlock()) {
        unsigned oldIndex = indexOfBlock(old);
        setDummyBlockReference(nullptr);
        old->removeFromSuperviewWithAnimation(animate && needsToAnimateDummyAtIndex(oldIndex + 1));
        // Removed at once, the old placeholder no longer counts before the new index.
        if (!animate && oldIndex < index) --index;
    }
    if (dummy) addBlock(dummy, index, animate && needsToAnimateDummyAtIndex(index));
    setDummyBlockReference(dummy.get());
}

bool PTBlockContainer::needsToAnimateDummyAtIndex(unsigned index) {
    if (animator()->running()) return true;
    if (qobject_cast<PTBlock*>(superview())) return true;
    return index < blocks().size();
}

bool PTBlockContainer::scrollIfNeeded(const Point& p) {
    if (!enclosingScrollArea()) return false;
    // The visible part of the container (never more than its bounds, where it is smaller than the
    // view), so that a container that fits does not keep "scrolling" in place.
    Rect b = bounds();
    Rect shown = documentVisibleRect();
    float x0 = std::max(shown.minX(), b.minX()), y0 = std::max(shown.minY(), b.minY());
    Rect v(x0, y0, std::max(0.0f, std::min(shown.maxX(), b.maxX()) - x0),
           std::max(0.0f, std::min(shown.maxY(), b.maxY()) - y0));
    float x = v.minX(), y = v.minY();
    if (p.x > v.minX() + v.width() - 30) x = std::min(b.minX() + b.width(), v.minX() + v.width() + 2) - v.width();
    if (p.x < v.minX() + 30) x = std::max(0.0f, v.minX() - 2);
    if (p.y > v.minY() + v.height() - 30) y = std::min(b.minY() + b.height(), v.minY() + v.height() + 2) - v.height();
    if (p.y < v.minY() + 30) y = std::max(0.0f, v.minY() - 2);
    if (x == v.minX() && y == v.minY()) return false;
    scrollPoint(Point{x, y});
    return true;
}

// ---- Selection and deletion -----------------------------------------------------------------------
// Modifier keys on a Linux desktop: Ctrl stands where the Mac has Command, Alt for Option, Meta for
// Control; Shift is Shift.

bool PTBlockContainer::extendsSelection(Qt::KeyboardModifiers m) {
    return (m & (Qt::ControlModifier | Qt::ShiftModifier)) && !(m & (Qt::AltModifier | Qt::MetaModifier));
}

bool PTBlockContainer::continuousSelection(Qt::KeyboardModifiers m) const {
    // Exactly Shift: any other flag (keypad, group switch, ...) prevents the gap filling.
    return m == Qt::ShiftModifier && allowsContinuousSelection();
}

void PTBlockContainer::extendSelection(const PTBlockArray& initial, const PTBlockArray& touched, bool continuous) {
    setAllBlocksSelected(false);
    initial.setSelected(true);
    if (touched.empty() || initial.empty()) {
        touched.setSelected(true);
        return;
    }
    for (const auto& b : touched) b->setSelected(!b->selected());
    if (!continuous) return;
    Rect a = boundingRectOfBlocks(initial), t = boundingRectOfBlocks(touched);
    Rect gap;
    if (t.minX() > a.maxX())
        gap = unionRect(Rect(a.maxX() + 1, a.minY(), 1, a.height()), Rect(t.minX() - 1, t.minY(), 1, t.height()));
    else if (a.minX() > t.maxX())
        gap = unionRect(Rect(t.maxX() + 1, t.minY(), 1, t.height()), Rect(a.minX() - 1, a.minY(), 1, a.height()));
    blocksInRect(gap).setSelected(true);
}

void PTBlockContainer::deselectAllInDocument() {
    QWidget* top = document() && document()->window() ? document()->window() : window();
    for (PTBlockContainer* c : top->findChildren<PTBlockContainer*>()) c->setAllBlocksSelected(false);
    setAllBlocksSelected(false);
}

void PTBlockContainer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || _rubberBand.tracking) {
        PTBlockContainerBase::mousePressEvent(event);
        return;
    }
    event->accept();
    setFocus(Qt::MouseFocusReason);
    runReportingExceptions(this, tr("The blocks could not be selected."), [&] {
        RubberBand band;
        band.tracking = true;
        band.start = pointFromWidgetPosition(event->position());
        band.continuous = continuousSelection(event->modifiers());
        if (extendsSelection(event->modifiers()))
            band.initial = selectedBlocks();
        else
            deselectAllInDocument();
        _rubberBand = std::move(band);
    });
}

void PTBlockContainer::mouseMoveEvent(QMouseEvent* event) {
    if (!_rubberBand.tracking) {
        PTBlockContainerBase::mouseMoveEvent(event);
        return;
    }
    event->accept();
    _rubberBand.dragged = true;
    _rubberBand.lastDragged = convertPointToView(pointFromWidgetPosition(event->position()), nullptr);
    runReportingExceptions(this, tr("The blocks could not be selected."), [&] { rubberBandStep(); });
}

void PTBlockContainer::rubberBandStep() {
    if (!_rubberBand.tracking || !_rubberBand.dragged) return;
    Point current = convertPointFromView(_rubberBand.lastDragged, nullptr);
    Point start = _rubberBand.start;
    if (!_rubberBand.rectangle) {
        _rubberBand.rectangle = std::make_shared<PTSelectionRectangle>();
        addSubview(_rubberBand.rectangle);
    }
    Rect r(std::min(start.x, current.x), std::min(start.y, current.y), std::abs(current.x - start.x),
           std::abs(current.y - start.y));
    _rubberBand.rectangle->setFrame(r);
    extendSelection(_rubberBand.initial, blocksInRect(r), _rubberBand.continuous);
    bool scrolled = scrollIfNeeded(current);
    if (scrolled && !_periodic) {
        _periodic = new QTimer(this);
        _periodic->setInterval(1000 / 60);
        connect(_periodic, &QTimer::timeout, this, [this] {
            runReportingExceptions(this, tr("The blocks could not be selected."), [&] { rubberBandStep(); });
        });
        _periodic->start();
        QTimer::singleShot(0, this, [this] {
            if (_periodic) rubberBandStep(); // no delay before the first periodic step
        });
    } else if (!scrolled && _periodic) {
        delete _periodic;
        _periodic = nullptr;
    }
    setNeedsDisplay();
}

void PTBlockContainer::mouseReleaseEvent(QMouseEvent* event) {
    if (!_rubberBand.tracking || event->button() != Qt::LeftButton) {
        PTBlockContainerBase::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    endRubberBand();
}

void PTBlockContainer::endRubberBand() {
    bool dragged = _rubberBand.dragged;
    std::shared_ptr<PTSelectionRectangle> rectangle = std::move(_rubberBand.rectangle);
    _rubberBand = RubberBand();
    delete _periodic;
    _periodic = nullptr;
    // A plain click on the background clears this container's selection, modifiers or not.
    if (!dragged) setAllBlocksSelected(false);
    if (rectangle) rectangle->removeFromSuperview();
    setNeedsDisplay();
}

void PTBlockContainer::keyPressEvent(QKeyEvent* event) {
    if (!_rubberBand.tracking && !_deletionSheet) {
        bool taken = false;
        runReportingExceptions(this, tr("The blocks could not be changed."),
                               [&] { taken = handleKeyboardNavigation(event); });
        if (taken) {
            event->accept();
            return;
        }
    }
    // Only the deleting keys ask, and never while a rubber band is being drawn: Escape, Return,
    // Tab, the arrows and the modifiers must not lead into deleting the selection.
    const bool deletingKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if (!deletingKey || !canDeleteSelection()) {
        PTBlockContainerBase::keyPressEvent(event);
        return;
    }
    event->accept();
    auto* sheet = new QMessageBox(QMessageBox::Warning, localizedString("PTDeleteSelectedBlocksTitle"),
                                  localizedString("PTDeleteSelectedBlocksTitle"), QMessageBox::NoButton, window());
    // Named, so that the question says what goes even to someone who cannot see the selection.
    sheet->setInformativeText(localizedString("PTDeleteSelectedBlocksMessage") + QStringLiteral("\n\n") +
                              namesOfBlocks(selectedBlocks()));
    QPushButton* remove = sheet->addButton(localizedString("PTDeleteSelectedBlocksDelete"), QMessageBox::AcceptRole);
    QPushButton* cancel = sheet->addButton(localizedString("PTCancel"), QMessageBox::RejectRole);
    sheet->setDefaultButton(remove);
    sheet->setEscapeButton(cancel);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QMessageBox::finished, this, [this, sheet, remove](int) {
        int code = sheet->clickedButton() == remove ? 1 : 0;
        runReportingExceptions(this, tr("The blocks could not be deleted."),
                               [&] { deleteConfirmationPanelDidEnd(code); });
    });
    _deletionSheet = sheet;
    sheet->open();
}

QString PTBlockContainer::namesOfBlocks(const PTBlockArray& blocks) {
    if (blocks.size() == 1)
        return tr("%1: %2").arg(blockKindName(blocks[0]->model()), blockValueDescription(blocks[0]->model()));
    QStringList names;
    const size_t shown = blocks.size() <= 4 ? blocks.size() : 3;
    for (size_t i = 0; i < shown; ++i)
        names << blockKindName(blocks[i]->model());
    if (shown < blocks.size()) names << tr("%n more", nullptr, int(blocks.size() - shown));
    const QString last = names.takeLast();
    return tr("%1 blocks: %2 and %3").arg(blocks.size()).arg(names.join(QStringLiteral(", ")), last);
}

void PTBlockContainer::announceMove(const PTBlockArray& moved) {
    int first = 0, last = 0, count = 0;
    for (const auto& b : blocks()) {
        if (dynamic_cast<PTDummyBlock*>(b.get())) continue;
        ++count;
        if (b->selected()) {
            if (!first) first = count;
            last = count;
        }
    }
    if (moved.size() == 1)
        Announcer::announce(
            this, tr("%1 moved to %2 of %3").arg(blockKindName(moved[0]->model())).arg(first).arg(count));
    else
        Announcer::announce(
            this, tr("%1 blocks moved to %2 to %3 of %4").arg(moved.size()).arg(first).arg(last).arg(count));
}

bool PTBlockContainer::canDeleteSelection() const {
    return !_rubberBand.tracking && !_deletionSheet && (dragOperationForSubBlock() & DragOperationMove) &&
           !selectedBlocks().empty();
}

void PTBlockContainer::deleteConfirmationPanelDidEnd(int returnCode) {
    if (returnCode != 1) return;
    selectedBlocks().removeFromSuperview();
}

// ---- Scroll view ----------------------------------------------------------------------------------

QAbstractScrollArea* PTBlockContainer::enclosingScrollArea() const {
    if (superview()) return nullptr;
    QWidget* viewport = parentWidget();
    if (!viewport) return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(viewport->parentWidget());
    return area && area->viewport() == viewport ? area : nullptr;
}

Rect PTBlockContainer::documentVisibleRect() const {
    QAbstractScrollArea* area = enclosingScrollArea();
    if (!area) return bounds();
    QRect visible(-pos(), area->viewport()->size());
    return rectFromWidgetRect(QRectF(visible));
}

void PTBlockContainer::scrollPoint(const Point& point) {
    QAbstractScrollArea* area = enclosingScrollArea();
    if (!area) return;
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

// ---- The keyboard ------------------------------------------------------------------------------

namespace {
// The frame drawn around the block the arrow keys have reached: above the blocks, never in the way
// of the pointer.
class FocusMarkFrame : public QWidget {
public:
    explicit FocusMarkFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Highlight), 2.0, Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
};

bool isRealBlock(const std::shared_ptr<PTBlock>& b) {
    return !dynamic_cast<PTDummyBlock*>(b.get());
}
} // namespace

void PTBlockContainer::setFocusMark(PTBlock* block) {
    if (block == _focusMark.data()) return;
    if (_focusMark) _focusMark->removeEventFilter(this);
    _focusMark = block;
    if (block) block->installEventFilter(this);
    placeFocusMark();
    // Assistive technology reads the block the keys have reached.
    if (block && hasFocus()) {
        QAccessibleEvent focused(block, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
}

void PTBlockContainer::placeFocusMark() {
    PTBlock* mark = _focusMark.data();
    const bool shown = mark && hasFocus() && mark->container() == this && !mark->isHidden();
    if (!shown) {
        if (_focusMarkFrame) _focusMarkFrame->hide();
        return;
    }
    if (!_focusMarkFrame) _focusMarkFrame = new FocusMarkFrame(this);
    _focusMarkFrame->setGeometry(mark->geometry().adjusted(-2, -2, 2, 2));
    _focusMarkFrame->raise();
    _focusMarkFrame->show();
    _focusMarkFrame->update();
}

bool PTBlockContainer::moveSelectedBlocks(int step) {
    if (step == 0 || !(dragOperationForSubBlock() & DragOperationMove)) return false;
    PTBlockArray all, moved, rest;
    for (const auto& b : blocks()) {
        if (!isRealBlock(b)) continue;
        all.push_back(b);
        (b->selected() ? moved : rest).push_back(b);
    }
    if (moved.empty() || rest.empty()) return false;
    // The group goes one place on from where its first block stands among the others.
    unsigned first = 0;
    while (first < all.size() && !all[first]->selected())
        ++first;
    const int target = int(first) + step;
    if (target < 0 || target > int(rest.size())) return false;
    PTBlockArray after(rest.begin(), rest.begin() + target);
    after.insert(after.end(), moved.begin(), moved.end());
    after.insert(after.end(), rest.begin() + target, rest.end());
    if (after == all) return false;
    if (UndoManager* um = undoManager()) um->setActionName(localizedString("PTMoveUndoActionName"));
    PTBlock* mark = _focusMark.data();
    moved.removeFromSuperview();
    addBlocks(moved, unsigned(target));
    moved.setSelected(true);
    setFocusMark(mark);
    announceMove(moved);
    return true;
}

bool PTBlockContainer::handleKeyboardNavigation(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool back = key == Qt::Key_Left || key == Qt::Key_Up;
    const bool forward = key == Qt::Key_Right || key == Qt::Key_Down;

    if ((key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        auto* loop = qobject_cast<PTLoopBlock*>(_focusMark.data());
        if (!loop || loop->container() != this || !loop->loopCountField()) return false;
        QLineEdit* field = loop->loopCountField();
        field->setFocus(Qt::TabFocusReason);
        field->selectAll();
        return true;
    }
    if (!back && !forward) return false;
    if (modifiers == Qt::AltModifier) {
        if (key == Qt::Key_Up || key == Qt::Key_Down) return false;
        moveSelectedBlocks(back ? -1 : 1);
        return true; // nothing to move is no reason to pass the key on
    }
    if (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier) return false;

    PTBlockArray list;
    for (const auto& b : blocks())
        if (isRealBlock(b)) list.push_back(b);
    if (list.empty()) return true;
    auto at = [&](PTBlock* block) -> int {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == block) return int(i);
        return -1;
    };
    int current = at(_focusMark.data());
    int next;
    if (current < 0)
        next = back ? int(list.size()) - 1 : 0;
    else
        next = std::clamp(current + (back ? -1 : 1), 0, int(list.size()) - 1);

    if (modifiers == Qt::ShiftModifier) {
        int anchor = at(_selectionAnchor.data());
        if (anchor < 0) anchor = current >= 0 ? current : next;
        _selectionAnchor = list[size_t(anchor)].get();
        const int lo = std::min(anchor, next), hi = std::max(anchor, next);
        for (int i = 0; i < int(list.size()); ++i)
            list[size_t(i)]->setSelected(i >= lo && i <= hi);
    } else {
        deselectAllInDocument();
        list[size_t(next)]->setSelected(true);
        _selectionAnchor = list[size_t(next)].get();
    }
    setFocusMark(list[size_t(next)].get());
    if (auto* area = qobject_cast<QScrollArea*>(enclosingScrollArea()))
        area->ensureWidgetVisible(list[size_t(next)].get(), 12, 12);
    return true;
}
