// The block container as a drag source's holder and as a drag destination: the operations it offers
// for its blocks, its drop rules' defaults, the placeholder, sliding, autoscrolling, handing a drop
// to a loop or fade block, and the move or copy of the drop as one undo step.

#include "containers/PTBlockContainer.h"

#include "animation/PTAnimator.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTContainerBlock.h"
#include "platform/EditStep.h"
#include "platform/Document.h"
#include "platform/LocalizedStrings.h"
#include "platform/UndoManager.h"

unsigned PTBlockContainer::dragOperationMaskForBlock(const PTBlock* block) const {
    auto* root = qobject_cast<PTBlockContainer*>(block->rootContainer());
    return dragOperationForSubBlock() & (root && root != this ? root->dragOperationForSubBlock() : ~0u);
}

// ---- Drop hooks ----------------------------------------------------------------------------------

bool PTBlockContainer::acceptsBlock(const PTBlock* block, const Point& p) const {
    return block && PTPlacement::canHold(destinationAt(p), block->model());
}

unsigned PTBlockContainer::proposedIndexOfBlock(const PTBlock*, const Point&) const { return 0; }

int32_t PTBlockContainer::proposedPositionOfBlock(const PTBlock* block, const Point& p) const {
    return PTPlacement::positionFor(destinationAt(p), block->model(), block->position());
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

    // One step, named here, for all the drop does (a kept sound dropped on the result area also sets
    // the pitch and the duration); a failure on the way takes it all back.
    std::optional<EditStep> step;
    PTBlockArray blocks;
    switch (dragOperationForInfo(info)) {
    case DragOperationMove:
        blocks = PTBlockArray(source->draggingBlocks());
        if (movesNothing(blocks, index, position)) {
            // Dropped where they stand: they show again, and there is nothing to undo.
            blocks.setHidden(false);
            return true;
        }
        step.emplace(undoManager(), EditStepName::Move);
        blocks.removeFromSuperview();
        break;
    case DragOperationCopy:
        blocks = PTBlockArray(source->draggingBlocks()).deepCopy();
        blocks.setSelected(false);
        step.emplace(undoManager(), EditStepName::Copy);
        break;
    default:
        return false;
    }
    blocks.setHidden(false);
    addBlocks(blocks, index);
    for (const auto& b : blocks)
        b->setPosition(placedPosition(*b, position));
    concludeDrop(blocks);
    step->commit();
    return true;
}

bool PTBlockContainer::movesNothing(const PTBlockArray& moved, unsigned index, int32_t position) const {
    if (moved.empty()) return false;
    for (const auto& b : moved) {
        if (b->container() != this) return false;
        if (b->position() != placedPosition(*b, position)) return false;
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
