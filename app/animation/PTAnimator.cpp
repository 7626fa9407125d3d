#include "animation/PTAnimator.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>

PTAnimator::PTAnimator() = default;

PTAnimator::~PTAnimator() = default;

double PTAnimator::currentDate() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void PTAnimator::setAnimation(std::shared_ptr<PTAnimation> animation) {
    if (!animation) return;
    // The replaced animation stays alive as long as a caller (or a running tick) holds it.
    // Replaced in place of being unset: the animator does not stop in between.
    if (auto old = animationWithTarget(animation->targetKey()))
        std::erase(_animations, old);
    _animations.push_back(std::move(animation));
    if (!_timer) {
        _timer = new QTimer(this);
        _timer->setTimerType(Qt::PreciseTimer);
        _timer->setInterval(timerInterval);
        connect(_timer, &QTimer::timeout, this, &PTAnimator::animate);
        _timer->start();
    }
}

void PTAnimator::unsetAnimation(const PTAnimation* animation) {
    auto it = std::find_if(_animations.begin(), _animations.end(),
                           [animation](const auto& a) { return a.get() == animation; });
    if (it == _animations.end()) return;
    _animations.erase(it);
    if (_animations.empty() && _timer) {
        _timer->stop();
        // Dropped later: this may run inside the timer's own timeout.
        _timer->deleteLater();
        _timer = nullptr;
        emit stopped();
    }
}

std::shared_ptr<PTAnimation> PTAnimator::animationWithTarget(const View* view) const {
    for (const auto& a : _animations)
        if (a->targetKey() == view) return a;
    return nullptr;
}

void PTAnimator::animate() { animateWithCurrentDate(currentDate()); }

void PTAnimator::finishAll() {
    // Bounded, in case ends went on starting animations for ever.
    for (int left = 10000; left > 0 && !_animations.empty(); --left) {
        std::shared_ptr<PTAnimation> animation = _animations.front();
        animation->finish(); // registered while its end effects run, as at a tick
        unsetAnimation(animation.get());
    }
}

void PTAnimator::animateWithCurrentDate(double now) {
    // Animations registered during the tick are appended and stepped in the same tick.
    for (size_t i = 0; i < _animations.size();) {
        std::shared_ptr<PTAnimation> animation = _animations[i];
        if (!animation->makeProgressWithCurrentDate(now)) unsetAnimation(animation.get());
        // Advance unless the animation left its place (the next one moved into it).
        if (i < _animations.size() && _animations[i] == animation) ++i;
    }
}
