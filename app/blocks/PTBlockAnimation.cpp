// A block's animated frame changes through its root container's animator: moving, resizing,
// hiding, showing and leaving, and where the running animation will leave the block.

#include "blocks/PTBlock.h"

#include "animation/PTAnimator.h"
#include "animation/PTViewAnimation.h"
#include "blocks/PTBlockContainerBase.h"

// ---- Animation ---------------------------------------------------------------------------------

PTAnimator* PTBlock::animator() const {
    PTBlockContainerBase* root = rootContainer();
    return root ? root->animator() : nullptr;
}

PTAnimationDictionary PTBlock::newAnimationDictionary() const {
    if (PTAnimator* a = animator())
        if (auto running = a->animationWithTarget(this)) return running->animationDictionary();
    PTAnimationDictionary d;
    d.insert(PTAnimationTargetKey, ptVariant(const_cast<PTBlock*>(this)));
    return d;
}

void PTBlock::handOver(const PTAnimationDictionary& dictionary) {
    if (PTAnimator* a = animator()) a->setAnimation(std::make_shared<PTViewAnimation>(dictionary));
}

void PTBlock::setFrameOrigin(const Point& origin, bool animate) {
    // Without an animator there is nothing to run the animation: the change applies at once.
    if (!animate || !animator()) {
        setFrameOrigin(origin);
        return;
    }
    PTAnimationDictionary d = newAnimationDictionary();
    d.insert(PTViewAnimationEndOriginKey, ptVariant(origin));
    handOver(d);
}

void PTBlock::setFrameSize(const Size& size, bool animate) {
    if (!animate || !animator()) {
        setFrameSize(size);
        return;
    }
    PTAnimationDictionary d = newAnimationDictionary();
    d.insert(PTViewAnimationEndSizeKey, ptVariant(size));
    handOver(d);
}

void PTBlock::removeFromSuperviewWithAnimation(bool animate) {
    if (!animate) {
        removeFromSuperview();
        return;
    }
    if (!rootContainer()) return;
    Size s = frame().size;
    PTAnimationDictionary d = newAnimationDictionary();
    d.insert(PTViewAnimationRemoveAtEndKey, true);
    d.insert(PTViewAnimationEndSizeKey, ptVariant(Size{0.0f, s.height}));
    d.insert(PTViewAnimationFinalSizeKey, ptVariant(s));
    handOver(d);
    if (PTBlockContainerBase* c = container()) c->layoutBlocksWithAnimation(true);
}

void PTBlock::setHidden(bool hide, bool animate) {
    // Without an animator, showing would leave the block at zero width: apply at once instead.
    if (!animate || !animator()) {
        // Said without animation, this is the last word: a running hide or show of the block would
        // otherwise undo it when it ends. The block takes the size it is heading for (its real size
        // for a shrinking block) and the animation stops without its end effects.
        if (PTAnimator* a = animator())
            if (auto running = a->animationWithTarget(this)) {
                const PTAnimationDictionary& d = running->animationDictionary();
                if (d.contains(PTViewAnimationHiddenStatusAtEndKey) && !d.contains(PTViewAnimationRemoveAtEndKey)) {
                    auto size = d.constFind(PTViewAnimationFinalSizeKey);
                    if (size == d.constEnd()) size = d.constFind(PTViewAnimationEndSizeKey);
                    a->unsetAnimation(running.get());
                    if (size != d.constEnd()) PTBlock::setFrameSize(size->value<Size>()); // the model takes its real width back too
                    askContainerToLayOut();
                }
            }
        setHidden(hide);
        return;
    }
    if (hide == !visibleAfterAnimation()) return;
    Size s = frame().size;
    PTAnimationDictionary d = newAnimationDictionary();
    if (hide) {
        d.insert(PTViewAnimationEndSizeKey, ptVariant(Size{0.0f, s.height}));
        d.insert(PTViewAnimationFinalSizeKey, ptVariant(s));
        d.insert(PTViewAnimationHiddenStatusAtEndKey, true);
    } else {
        View::setFrameSize(Size{0.0f, s.height});
        View::setHidden(false);
        d.insert(PTViewAnimationEndSizeKey, ptVariant(s));
        d.insert(PTViewAnimationHiddenStatusAtEndKey, false);
    }
    handOver(d);
    if (PTBlockContainerBase* c = container()) c->layoutBlocksWithAnimation(true);
}

Point PTBlock::frameOriginAfterAnimation() const {
    if (PTAnimator* a = animator())
        if (auto running = a->animationWithTarget(this)) {
            auto it = running->animationDictionary().constFind(PTViewAnimationEndOriginKey);
            if (it != running->animationDictionary().constEnd()) return it->value<Point>();
        }
    return frame().origin;
}

Size PTBlock::frameSizeAfterAnimation() const {
    if (PTAnimator* a = animator())
        if (auto running = a->animationWithTarget(this)) {
            auto it = running->animationDictionary().constFind(PTViewAnimationEndSizeKey);
            if (it != running->animationDictionary().constEnd()) return it->value<Size>();
        }
    return frame().size;
}

bool PTBlock::leavesAfterAnimation() const {
    if (PTAnimator* a = animator())
        if (auto running = a->animationWithTarget(this)) {
            const auto& d = running->animationDictionary();
            if (auto it = d.constFind(PTViewAnimationRemoveAtEndKey); it != d.constEnd()) return it->toBool();
        }
    return false;
}

bool PTBlock::visibleAfterAnimation() const {
    if (PTAnimator* a = animator())
        if (auto running = a->animationWithTarget(this)) {
            const auto& d = running->animationDictionary();
            if (auto it = d.constFind(PTViewAnimationRemoveAtEndKey); it != d.constEnd()) return !it->toBool();
            if (auto it = d.constFind(PTViewAnimationHiddenStatusAtEndKey); it != d.constEnd())
                return !it->toBool();
        }
    return superview() && !isHidden();
}
