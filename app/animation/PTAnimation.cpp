/*
 * Keeps the clock of an animation: the first step records the start time, later ones pass the
 * elapsed seconds to a hook that subclasses override. The step that reaches the duration finishes
 * and clears the start, so a further step would begin afresh.
 */
#include "animation/PTAnimation.h"

PTAnimation::PTAnimation(const PTAnimationDictionary& dictionary) : _animationDictionary(dictionary) {
    _targetKey = dictionary.value(PTAnimationTargetKey).value<View*>();
    _target = const_cast<View*>(_targetKey);
}

PTAnimation::~PTAnimation() = default;

float PTAnimation::duration() const {
    auto it = _animationDictionary.constFind(PTAnimationDurationKey);
    return it == _animationDictionary.constEnd() ? PTAnimationDefaultDuration : it->toFloat();
}

bool PTAnimation::makeProgressWithCurrentDate(double now) {
    if (!_startDate) _startDate = now;
    double elapsed = now - *_startDate;
    float d = duration();
    // With a duration of 0.2, a step 0.25 seconds after the start ends at index 0.2.
    if (elapsed >= double(d)) {
        finish();
        return false;
    }
    animateWithTimeIndex(float(elapsed));
    return true;
}

void PTAnimation::finish() {
    animateWithTimeIndex(duration());
    concludeAnimation();
    _startDate.reset();
}

void PTAnimation::animateWithTimeIndex(float) {}

void PTAnimation::concludeAnimation() {}
