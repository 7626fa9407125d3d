// The animator and view animations: linear steps, one animation per target, end effects in order,
// late ticks, and the timer that runs exactly while animations are registered.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "animation/PTAnimator.h"
#include "animation/PTViewAnimation.h"

namespace {

// A view that logs the end effects applied to it.
class LoggingView : public View {
public:
    using View::View;
    // Null until a test sets it, so frame changes made while the view is built and added go
    // unrecorded. The view only borrows the vector, which must outlive it.
    std::vector<std::string>* log = nullptr;
    void setFrameSize(const Size& s) override {
        View::setFrameSize(s);
        if (log) log->push_back("size");
    }
    // Logs before the base call, unlike the other two overrides: leaving the superview can release
    // the view's last owner, and log is a member of the view.
    void removeFromSuperview() override {
        if (log) log->push_back("remove");
        View::removeFromSuperview();
    }
    void setHidden(bool h) override {
        View::setHidden(h);
        if (log) log->push_back(h ? "hide" : "show");
    }
};

// The smallest request a test can make: a target and nothing else, so the duration falls back to
// its default and no end value or end effect is set. The target goes in as a plain pointer, so the
// dictionary does not keep the view alive.
PTAnimationDictionary dictionaryFor(View* v) {
    PTAnimationDictionary d;
    d.insert(PTAnimationTargetKey, ptVariant(v));
    return d;
}

std::shared_ptr<PTViewAnimation> animation(const PTAnimationDictionary& d) {
    return std::make_shared<PTViewAnimation>(d);
}

TEST(PTAnimation, DurationDefaultsToAFifthOfASecond) {
    View v;
    EXPECT_EQ(PTAnimation(dictionaryFor(&v)).duration(), 0.2f);
    auto d = dictionaryFor(&v);
    d.insert(PTAnimationDurationKey, 0.5f);
    EXPECT_EQ(PTAnimation(d).duration(), 0.5f);
    EXPECT_EQ(PTAnimation(d).target(), &v);
}

TEST(PTAnimator, StepsLinearlyAndEndsExactlyOnTheGoal) {
    View v(Rect(0, 0, 10, 10));
    auto d = dictionaryFor(&v);
    d.insert(PTViewAnimationEndOriginKey, ptVariant(Point{100, 50}));
    d.insert(PTViewAnimationEndSizeKey, ptVariant(Size{30, 20}));
    PTAnimator animator;
    animator.setAnimation(animation(d));
    EXPECT_TRUE(animator.running());
    const double t0 = 1000.0;
    // Elapsed time counts from the first tick an animation receives, not from setAnimation, so t0
    // can be any number.
    animator.animateWithCurrentDate(t0); // the first step is at elapsed time 0
    EXPECT_EQ(v.frame(), Rect(0, 0, 10, 10));
    animator.animateWithCurrentDate(t0 + 0.05);
    // A quarter of the default 0.2 s has passed: x = 100 * 0.25 = 25, y = 50 * 0.25 = 12.5, and
    // the width has gone from 10 towards 30 by 20 * 0.25, giving 15.
    EXPECT_NEAR(v.frame().origin.x, 25, 1e-3);
    EXPECT_NEAR(v.frame().origin.y, 12.5, 1e-3);
    EXPECT_NEAR(v.frame().size.width, 15, 1e-3);
    animator.animateWithCurrentDate(t0 + 0.1);
    EXPECT_NEAR(v.frame().size.height, 15, 1e-3);
    EXPECT_TRUE(animator.running());
    // 0.21 s is past the duration. The comparison that follows is exact rather than near, so the
    // last step has to set the goal itself and not a rounded interpolation.
    animator.animateWithCurrentDate(t0 + 0.21);
    EXPECT_EQ(v.frame(), Rect(100, 50, 30, 20));
    EXPECT_FALSE(animator.running());
    EXPECT_TRUE(animator.animations().empty());
}

TEST(PTAnimator, ALateTickGoesStraightToTheEnd) {
    View v(Rect(0, 0, 10, 10));
    auto d = dictionaryFor(&v);
    d.insert(PTViewAnimationEndOriginKey, ptVariant(Point{40, 0}));
    PTAnimator animator;
    animator.setAnimation(animation(d));
    animator.animateWithCurrentDate(5.0);
    // Four seconds into a 0.2 s animation is 20 times its length. Without a limit on the progress,
    // x would run on to 800 instead of stopping at 40.
    animator.animateWithCurrentDate(9.0);
    EXPECT_EQ(v.frame().origin, (Point{40, 0}));
    EXPECT_FALSE(animator.running());
}

TEST(PTAnimator, ANewAnimationReplacesTheOldOneForTheSameTarget) {
    View parent(Rect(0, 0, 200, 100));
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    parent.addSubview(v);
    PTAnimator animator;
    auto first = dictionaryFor(v.get());
    first.insert(PTViewAnimationEndOriginKey, ptVariant(Point{100, 0}));
    first.insert(PTViewAnimationHiddenStatusAtEndKey, true);
    auto firstAnimation = animation(first);
    animator.setAnimation(firstAnimation);
    animator.animateWithCurrentDate(0.0);
    animator.animateWithCurrentDate(0.1); // halfway: x = 50

    // The caller extends the running request: the end origin carries over, the size is new.
    auto second = animator.animationWithTarget(v.get())->animationDictionary();
    second.insert(PTViewAnimationEndSizeKey, ptVariant(Size{20, 10}));
    // The copied dictionary still asks for hiding at the end. With the key taken out, a hidden
    // view in the last checks could only come from the replaced animation.
    second.remove(PTViewAnimationHiddenStatusAtEndKey);
    animator.setAnimation(animation(second));
    // Registration is keyed by target: the second request takes the place of the first rather than
    // joining it, so two animations never pull one view towards different goals here.
    ASSERT_EQ(animator.animations().size(), 1u);
    EXPECT_NE(animator.animationWithTarget(v.get()), firstAnimation);
    animator.animateWithCurrentDate(0.2);  // the new one starts from where the view is now
    EXPECT_NEAR(v->frame().origin.x, 50, 1e-3);
    // 0.25 s after the new animation's first tick at 0.2, so its own 0.2 s are over. The origin
    // reaches 100 because that goal was carried over in the dictionary.
    animator.animateWithCurrentDate(0.45);
    EXPECT_EQ(v->frame(), Rect(100, 0, 20, 10));
    EXPECT_FALSE(v->isHidden()); // the replaced animation's end effect never applied
    EXPECT_FALSE(animator.running());
}

TEST(PTAnimator, EndEffectsApplyInOrderAndAloneAtTheFirstTick) {
    std::vector<std::string> log;
    View parent(Rect(0, 0, 200, 100));
    auto v = std::make_shared<LoggingView>(Rect(0, 0, 10, 10));
    parent.addSubview(v);
    // Attached only after the view has been added, so the log starts with the animation's effects.
    v->log = &log;
    auto d = dictionaryFor(v.get());
    // The keys go in as hide, remove, size, while the log expects size, remove, hide: the order
    // belongs to the animation and does not follow the order of insertion.
    d.insert(PTViewAnimationHiddenStatusAtEndKey, true);
    d.insert(PTViewAnimationRemoveAtEndKey, true);
    d.insert(PTViewAnimationFinalSizeKey, ptVariant(Size{33, 10}));
    PTAnimator animator;
    animator.setAnimation(animation(d));
    // Watches the view without owning it, so the test can tell whether anything still holds it
    // after the tick.
    std::weak_ptr<View> weak = v;
    v.reset(); // the superview holds it; removal at the end drops it while the animation works on it
    animator.animateWithCurrentDate(0.0); // no end origin or size: ends at once
    // "hide" is logged after "remove", so the view must still exist once its superview has let go
    // of it. Something has to hold it until the last effect is done, and must release it by the
    // end of the tick, as the expired pointer shows.
    EXPECT_EQ(log, (std::vector<std::string>{"size", "remove", "hide"}));
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(parent.subviews().empty());
    EXPECT_FALSE(animator.running());
}

// An animation whose end starts another (of another view).
class ChainingAnimation : public PTViewAnimation {
public:
    // Both pointers are borrowed: the animator and the next view must outlive this animation. A
    // null next ends the chain.
    ChainingAnimation(const PTAnimationDictionary& d, PTAnimator* a, View* next)
        : PTViewAnimation(d), _animator(a), _next(next) {}
    void concludeAnimation() override {
        // The base call comes first, so this view's own end values are in place before the next
        // animation is registered.
        PTViewAnimation::concludeAnimation();
        if (!_next) return;
        PTAnimationDictionary d = dictionaryFor(_next);
        d.insert(PTViewAnimationEndSizeKey, ptVariant(Size{40, 10}));
        // Registers an animation while the animator is still busy ending this one, so its list of
        // animations changes in the middle of that work.
        _animator->setAnimation(animation(d));
    }

private:
    PTAnimator* _animator;
    View* _next;
};

TEST(PTAnimator, FinishingAllEndsEveryAnimationAndThoseTheirEndsStartAndLeavesTheClockAlone) {
    View parent(Rect(0, 0, 200, 100));
    auto a = std::make_shared<View>(Rect(0, 0, 10, 10)), b = std::make_shared<View>(Rect(0, 0, 10, 10));
    parent.addSubview(a), parent.addSubview(b);
    PTAnimator animator;
    PTAnimationDictionary d = dictionaryFor(a.get());
    d.insert(PTViewAnimationEndSizeKey, ptVariant(Size{30, 10}));
    animator.setAnimation(std::make_shared<ChainingAnimation>(d, &animator, b.get()));
    animator.animateWithCurrentDate(PTAnimator::currentDate()); // started, half-way at most
    // One pass over the animations registered at the start would not be enough: b's is added only
    // when a's ends, and b would stay 10 wide.
    animator.finishAll();
    EXPECT_EQ(a->frame().size, (Size{30, 10}));
    EXPECT_EQ(b->frame().size, (Size{40, 10})); // started by the first one's end, never stepped
    EXPECT_FALSE(animator.running());

    // An animation begun afterwards runs on the real clock from its first tick.
    PTAnimationDictionary later = dictionaryFor(a.get());
    later.insert(PTViewAnimationEndSizeKey, ptVariant(Size{50, 10}));
    animator.setAnimation(animation(later));
    // If finishing had pushed the animator's own time ahead, ticks at the real date could seem to
    // lie before the start and the animation would not end within this second.
    const double now = PTAnimator::currentDate();
    animator.animateWithCurrentDate(now);
    animator.animateWithCurrentDate(now + 1.0);
    EXPECT_EQ(a->frame().size, (Size{50, 10}));
    EXPECT_FALSE(animator.running());
}

TEST(PTAnimator, AnimationsOfDifferentTargetsRunSideBySide) {
    View a(Rect(0, 0, 10, 10)), b(Rect(0, 0, 10, 10));
    PTAnimator animator;
    auto da = dictionaryFor(&a);
    da.insert(PTViewAnimationEndOriginKey, ptVariant(Point{10, 0}));
    auto db = dictionaryFor(&b);
    db.insert(PTViewAnimationEndOriginKey, ptVariant(Point{0, 10}));
    db.insert(PTAnimationDurationKey, 0.4f);
    animator.setAnimation(animation(da));
    animator.setAnimation(animation(db));
    animator.animateWithCurrentDate(0.0);
    // One tick, two outcomes: 0.25 s is past a's default 0.2 s, while b has done 0.25 / 0.4 =
    // 0.625 of its way, so y = 6.25. Dropping a's animation during the tick must not skip or end
    // b's.
    animator.animateWithCurrentDate(0.25);
    EXPECT_EQ(a.frame().origin, (Point{10, 0}));
    EXPECT_NEAR(b.frame().origin.y, 6.25, 1e-3);
    ASSERT_EQ(animator.animations().size(), 1u); // a's ended; b's goes on
    EXPECT_EQ(animator.animations()[0]->target(), &b);
}

TEST(PTAnimator, TheTimerRunsOnlyWhileAnimationsAreRegistered) {
    View v(Rect(0, 0, 10, 10));
    PTAnimator animator;
    EXPECT_FALSE(animator.running());
    // The second round shows that the timer starts again after it has stopped. Each round has a
    // goal of its own, x = 10 and then 20, so the view has to move both times.
    for (int round = 0; round < 2; ++round) {
        auto d = dictionaryFor(&v);
        d.insert(PTViewAnimationEndOriginKey, ptVariant(Point{float(10 * (round + 1)), 0}));
        d.insert(PTAnimationDurationKey, 0.05f);
        animator.setAnimation(animation(d));
        EXPECT_TRUE(animator.running());
        // No tick is given by hand here: waiting runs the event loop, which lets the animator's
        // own timer fire. The 5000 ms are only an upper limit for an animation of 0.05 s.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !animator.running(); }, 5000));
        EXPECT_EQ(v.frame().origin.x, float(10 * (round + 1)));
    }
}

TEST(PTAnimator, ADestroyedTargetEndsItsAnimationQuietly) {
    PTAnimator animator;
    auto v = std::make_unique<View>(Rect(0, 0, 10, 10));
    auto d = dictionaryFor(v.get());
    d.insert(PTViewAnimationEndOriginKey, ptVariant(Point{10, 0}));
    // Gives the animation an end effect as well, so that both the last step and the conclusion
    // meet the missing view.
    d.insert(PTViewAnimationFinalSizeKey, ptVariant(Size{1, 1}));
    animator.setAnimation(animation(d));
    // Starts the animation while the view still exists, so the target disappears between two ticks
    // and not before the first.
    animator.animateWithCurrentDate(0.0);
    v.reset();
    animator.animateWithCurrentDate(1.0);
    EXPECT_FALSE(animator.running());
}

} // namespace
