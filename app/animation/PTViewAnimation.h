#pragma once
// PTViewAnimation: moves and resizes its target view linearly from the frame it had when the
// animation was made to the end origin and end size of the dictionary, then applies the end effects
// (final size, removal, hidden flag) in that order. Main thread only.

#include "animation/PTAnimation.h"

class PTViewAnimation : public PTAnimation {
public:
    explicit PTViewAnimation(const PTAnimationDictionary& dictionary);

    Rect startFrame() const { return _startFrame; }

    bool makeProgressWithCurrentDate(double now) override;
    void animateWithTimeIndex(float timeIndex) override;
    void concludeAnimation() override;

private:
    Rect _startFrame;
};
