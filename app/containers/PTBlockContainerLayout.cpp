// The block container's layout: placing its blocks by the hooks of its kind, sizing itself to
// them (with animation where asked) and laying out again once animations have ended.

#include "containers/PTBlockContainer.h"

#include "animation/PTAnimator.h"
#include "animation/PTViewAnimation.h"
#include "platform/ErrorReporting.h"
#include "platform/UndoManager.h"

// ---- Layout --------------------------------------------------------------------------------------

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
