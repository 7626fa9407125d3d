/*
 * Interpolates a view's frame between a start taken at construction and the end values in the
 * dictionary, while the base class supplies the clock and calls the hooks overridden here. Steps
 * compute from the stored start, not from the view's present frame, so a late or skipped tick
 * leaves no error behind. Once the target is destroyed, steps and end effects do nothing.
 */
#include "animation/PTViewAnimation.h"

PTViewAnimation::PTViewAnimation(const PTAnimationDictionary& dictionary) : PTAnimation(dictionary) {
    if (View* view = target()) _startFrame = view->frame();
}

bool PTViewAnimation::makeProgressWithCurrentDate(double now) {
    const auto& d = animationDictionary();
    // With neither end value there is nothing to interpolate, so the end effects apply at the
    // first step without waiting for the duration.
    if (!d.contains(PTViewAnimationEndOriginKey) && !d.contains(PTViewAnimationEndSizeKey)) {
        concludeAnimation();
        return false;
    }
    return PTAnimation::makeProgressWithCurrentDate(now);
}

void PTViewAnimation::animateWithTimeIndex(float timeIndex) {
    View* view = target();
    if (!view) return;
    float d = duration();
    // A duration of zero or less goes straight to the end state.
    float p = d > 0.0f ? timeIndex / d : 1.0f;
    const auto& dict = animationDictionary();
    if (auto it = dict.constFind(PTViewAnimationEndOriginKey); it != dict.constEnd()) {
        Point e = it->value<Point>();
        Point s = _startFrame.origin;
        // From x = 10 to 30 at p = 0.25 this gives 10 + 20 * 0.25 = 15.
        view->setFrameOrigin(Point{s.x + (e.x - s.x) * p, s.y + (e.y - s.y) * p});
    }
    if (auto it = dict.constFind(PTViewAnimationEndSizeKey); it != dict.constEnd()) {
        Size e = it->value<Size>();
        Size s = _startFrame.size;
        view->setFrameSize(Size{s.width + (e.width - s.width) * p, s.height + (e.height - s.height) * p});
    }
    if (View* superview = view->superview()) superview->setNeedsDisplay();
}

void PTViewAnimation::concludeAnimation() {
    View* view = target();
    if (!view) return;
    // Removal may drop the last reference other than ours.
    std::shared_ptr<View> keep = view->sharedView();
    const auto& dict = animationDictionary();
    if (auto it = dict.constFind(PTViewAnimationFinalSizeKey); it != dict.constEnd()) {
        view->setFrameSize(it->value<Size>());
        if (View* superview = view->superview()) superview->setNeedsDisplay();
    }
    if (auto it = dict.constFind(PTViewAnimationRemoveAtEndKey); it != dict.constEnd()) {
        // Read before the removal, because the parent must still be redrawn once the view has left
        // it.
        View* superview = view->superview();
        if (it->toBool()) view->removeFromSuperview();
        if (superview) superview->setNeedsDisplay();
    }
    if (auto it = dict.constFind(PTViewAnimationHiddenStatusAtEndKey); it != dict.constEnd()) {
        view->setHidden(it->toBool());
        if (View* superview = view->superview()) superview->setNeedsDisplay();
    }
}
