#pragma once
// PTAnimator: runs animations, at most one per target view, on a 1/60-second timer of the main
// thread that exists exactly while an animation is registered. Each top-level block container owns
// one, shared by the containers nested in its blocks. Main thread only.

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

#include "animation/PTAnimation.h"

class PTAnimator : public QObject {
    Q_OBJECT

public:
    PTAnimator();
    ~PTAnimator() override;

    // Whether the timer runs (that is, whether any animation is registered).
    bool running() const { return _timer != nullptr; }
    // Registers the animation, replacing (without its end effects) the one for the same target, and
    // starts the timer if needed.
    void setAnimation(std::shared_ptr<PTAnimation> animation);
    // Removes the animation; when none is left, stops and drops the timer.
    void unsetAnimation(const PTAnimation* animation);
    // The first registered animation whose target is that very view, or null.
    std::shared_ptr<PTAnimation> animationWithTarget(const View* view) const;
    const std::vector<std::shared_ptr<PTAnimation>>& animations() const { return _animations; }

    // The timer's tick: one step of every animation at the current time.
    void animate();
    // One tick at the given time (monotonic seconds, as currentDate()).
    void animateWithCurrentDate(double now);
    // Ends every animation at once with its end effects, and those that their ends start in turn:
    // the state the animations were heading for. (Not a tick with a late date: an animation that
    // has not had its first step would take that date as its start.)
    void finishAll();
    // The monotonic clock the animator reads, in seconds.
    static double currentDate();

    // The timer's interval in milliseconds (one sixtieth of a second, rounded down).
    static constexpr int timerInterval = 1000 / 60;

signals:
    // The last animation has ended or gone: the animator is idle again (running() is false).
    void stopped();

private:
    std::vector<std::shared_ptr<PTAnimation>> _animations;
    QTimer* _timer = nullptr; // child of the animator
};
