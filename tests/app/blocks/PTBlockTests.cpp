// The block model: construction, setters with their undo and no-op cases, removal and its undo,
// surroundings, copying, description and the operations on arrays of blocks.
#include <QApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "BlockTestSupport.h"

namespace {

// Single blocks, arrays of blocks and animated changes are checked against two kinds of
// surroundings: a BlockTestWindow, whose document supplies an undo manager, and a bare
// TestContainer or no container, where nothing can be recorded. Changes made without handling
// events in between fall into one undo step, so tests that must tell two steps apart call
// processEvents between them. Animated requests go to the container's animator and move nothing
// until the test passes it a date.
TEST(PTBlock, StartsAsTheDefaultBlock) {
    auto b = std::make_shared<PTBlock>();
    EXPECT_EQ(b->frame(), Rect(0, 0, 50, 50));
    EXPECT_EQ(b->minWidth(), 20.0f);
    EXPECT_TRUE(b->resizable());
    EXPECT_EQ(b->position(), PTBlockPositionUpper);
    EXPECT_EQ(b->opacity(), 1.0f);
    EXPECT_FALSE(b->flipped());
    EXPECT_FALSE(b->selected());
    EXPECT_FALSE(b->color().isValid());
    EXPECT_EQ(b->synthesizerWithSampleCount(100), nullptr); // the base makes no sound
    try {
        // Called on the class, without an object: the inherited way of construction is closed and
        // has to say so in the exception.
        PTBlock::initWithFrame(Rect(0, 0, 10, 10));
        FAIL() << "initWithFrame must throw";
    } catch (const PTBlockException& e) {
        EXPECT_EQ(e.name(), "PTBlockException");
        EXPECT_EQ(e.reason(), "initWithFrame: is hidden. Use init instead.");
    }
}

// Each undoable setter: change, undo, redo; the same value registers nothing and lays nothing out.
TEST(PTBlock, SettersRecordTheirUndoAndIgnoreTheCurrentValue) {
    // The calls change and repeat are the same, and changed has to be false for a fresh block, or
    // the check after undo could not succeed.
    struct Case {
        const char* name;
        std::function<void(PTBlock&)> change, repeat;
        std::function<bool(const PTBlock&)> changed;
    } cases[] = {
        {"width", [](PTBlock& b) { b.setWidth(80); }, [](PTBlock& b) { b.setWidth(80); },
         [](const PTBlock& b) { return b.width() == 80; }},
        {"position", [](PTBlock& b) { b.setPosition(PTBlockPositionLower); },
         [](PTBlock& b) { b.setPosition(PTBlockPositionLower); },
         [](const PTBlock& b) { return b.position() == PTBlockPositionLower; }},
        {"flipped", [](PTBlock& b) { b.setFlipped(true); }, [](PTBlock& b) { b.setFlipped(true); },
         [](const PTBlock& b) { return b.flipped(); }},
    };
    for (const auto& c : cases) {
        // A new window for each case starts with an empty undo history and its own layout count.
        BlockTestWindow w;
        auto b = w.add(std::make_shared<PTBlock>());
        c.change(*b);
        ASSERT_TRUE(c.changed(*b)) << c.name;
        // Handling events here ends the first undo step before the repeated call. Otherwise a
        // wrongly registered repeat would merge into that step, and canUndo after a single undo
        // would not reveal it.
        QApplication::processEvents();
        int layouts = w.container->layoutRequests;
        c.repeat(*b);
        QApplication::processEvents();
        EXPECT_EQ(w.container->layoutRequests, layouts) << c.name;
        w.undo().undo();
        EXPECT_FALSE(c.changed(*b)) << c.name;
        EXPECT_FALSE(w.undo().canUndo()) << c.name << ": the repeated value must not have registered";
        w.undo().redo();
        EXPECT_TRUE(c.changed(*b)) << c.name;
    }
}

TEST(PTBlock, SelectionColourOpacityAndResizingAreNotUndoable) {
    BlockTestWindow w;
    // The block sits in a document window, so an undo manager is there to record; the empty
    // history is due to the setters alone.
    auto b = w.add(std::make_shared<PTBlock>());
    b->setSelected(true);
    b->setColor(Qt::red);
    b->setOpacity(0.5f);
    b->setResizable(false);
    b->setHidden(true);
    EXPECT_FALSE(w.undo().canUndo());
}

TEST(PTBlock, WidthIsClampedAtTheMinimumAndTheMinimumWidens) {
    BlockTestWindow w;
    auto b = w.add(std::make_shared<PTBlock>());
    // The width goes from 50 to 20 instead of 5, then up to 70 with the new minimum. No events are
    // handled in between, so a single undo leads back to 50.
    b->setWidth(5);
    EXPECT_EQ(b->width(), 20.0f);
    b->setMinWidth(70);
    EXPECT_EQ(b->width(), 70.0f);
    b->setMinWidth(10); // a lower minimum leaves the width
    EXPECT_EQ(b->width(), 70.0f);
    w.undo().undo(); // both widenings were one event's step
    EXPECT_EQ(b->width(), 50.0f);
    // The unchecked setter accepts 3, below the minimum, and also registers nothing: after the
    // undo above the history is still empty.
    b->setWidthWithoutMinValueCheck(3);
    EXPECT_EQ(b->width(), 3.0f);
    EXPECT_FALSE(w.undo().canUndo());
}

TEST(PTBlock, PositionSetsTheHeightAndBothNeedsDoubleSize) {
    auto d = std::make_shared<DoubleBlock>();
    // An origin other than zero shows that a change of position touches the height alone: 50
    // becomes 100 and then 50 again, while 7, 3 and the width stay.
    d->setFrameOrigin(Point{7, 3});
    d->setPosition(PTBlockPositionBoth);
    EXPECT_EQ(d->frame(), Rect(7, 3, 50, 100));
    d->setPosition(PTBlockPositionUpper);
    EXPECT_EQ(d->frame(), Rect(7, 3, 50, 50));

    auto plain = std::make_shared<PTBlock>();
    try {
        plain->setPosition(PTBlockPositionBoth);
        FAIL();
    } catch (const PTBlockException& e) {
        EXPECT_EQ(e.reason(), "couldn't set the position to both");
    }
    // The refusal has to come before any change, so that a caller who catches the exception still
    // has a block whose position and height agree.
    EXPECT_EQ(plain->position(), PTBlockPositionUpper);
    EXPECT_EQ(plain->frame().size.height, 50.0f);
}

TEST(PTBlock, SettersMarkTheCacheStaleExceptColourAndOpacity) {
    auto b = std::make_shared<DoubleBlock>();
    std::pair<const char*, std::function<void()>> stale[] = {
        {"width", [&] { b->setWidth(90); }},
        {"position", [&] { b->setPosition(PTBlockPositionBoth); }},
        {"flipped", [&] { b->setFlipped(true); }},
        {"selected", [&] { b->setSelected(true); }},
        {"cache on", [&] { b->setUsesCachedImage(true); }},
    };
    for (auto& [name, change] : stale) {
        // Reset before each change, because the previous case left the flag set and would hide a
        // setter that fails to mark the cache.
        b->setNeedsToUpdateCachedImage(false);
        change();
        EXPECT_TRUE(b->needsToUpdateCachedImage()) << name;
    }
    b->setNeedsToUpdateCachedImage(false);
    b->setColor(Qt::blue);
    b->setOpacity(0.3f);
    // Only switching the cache on makes it stale. It was switched on by the last case above, so
    // this is a real change and not a repeated value.
    b->setUsesCachedImage(false);
    EXPECT_FALSE(b->needsToUpdateCachedImage());
}

TEST(PTBlock, RemovalIsUndoneAtTheSameIndexAndKeepsTheBlockAlive) {
    BlockTestWindow w;
    auto a = w.add(std::make_shared<PTBlock>());
    // Held weakly so that the test itself does not keep the block alive; each lock() below gives a
    // temporary owner that is gone at the end of its statement.
    std::weak_ptr<PTBlock> middle = w.add(std::make_shared<PTBlock>());
    auto c = w.add(std::make_shared<PTBlock>());
    middle.lock()->removeFromSuperview();
    EXPECT_FALSE(middle.expired()); // only the undo step and the document hold it now
    EXPECT_TRUE(w.document.retainsBlockForUndo(middle.lock().get()));
    // The container notes plain pointers, so this record adds no owner.
    EXPECT_EQ(w.container->removed, (std::vector<PTBlock*>{middle.lock().get()}));
    // With the middle block gone, c moves from x = 100 to x = 50.
    EXPECT_EQ(c->frame().origin.x, 50.0f); // the container laid out after the removal
    w.undo().undo();
    ASSERT_EQ(w.container->blocks().size(), 3u);
    EXPECT_EQ(w.container->blocks()[1], middle.lock());
    // Once the block is back in its container, the document no longer has to hold it.
    EXPECT_FALSE(w.document.retainsBlockForUndo(middle.lock().get()));
    w.undo().redo();
    EXPECT_EQ(w.container->blocks(), (PTBlockArray{a, c}));
    // The redo took the block out again, so the undo history and the document may both hold it.
    // Both must let go before the weak pointer expires; the temporary from lock() keeps the
    // pointer valid during the release call.
    w.undo().removeAllActions();
    w.document.releaseBlockRetainedForUndo(middle.lock().get());
    EXPECT_TRUE(middle.expired());
}

TEST(PTBlock, ABlockInNoWindowRecordsNothing) {
    TestContainer container; // not in a document window
    auto b = std::make_shared<PTBlock>();
    container.addBlock(b);
    EXPECT_EQ(b->undoManager(), nullptr);
    b->setWidth(90); // must not crash for want of an undo manager
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    // The container is still told of the removal, although there is no undo manager to register it
    // with.
    EXPECT_EQ(container.removed.size(), 1u);
}

TEST(PTBlock, ContainerIsTheSuperviewAndRootContainerTheOutermost) {
    TestContainer canvas;
    auto outer = std::make_shared<DoubleBlock>();
    canvas.addBlock(outer);
    auto inner = std::make_shared<TestContainer>(Rect(0, 0, 40, 40));
    outer->addSubview(inner);
    auto b = std::make_shared<PTBlock>();
    inner->addBlock(b);
    // The tree is canvas, outer, inner, b. The nearest container is inner, while the search for
    // the root passes through the block outer and ends at canvas.
    EXPECT_EQ(b->container(), inner.get());
    EXPECT_EQ(b->rootContainer(), &canvas);
    EXPECT_EQ(b->animator(), canvas.animator()); // one animator for the whole tree
    auto loose = std::make_shared<PTBlock>();
    EXPECT_EQ(loose->container(), nullptr);
    EXPECT_EQ(loose->rootContainer(), nullptr);
    EXPECT_EQ(loose->animator(), nullptr);
}

TEST(PTBlock, CopyTakesTheUserVisibleStateButNotMinimumOpacityOrAnchor) {
    BlockTestWindow w;
    auto source = w.add(std::make_shared<DoubleBlock>());
    // The width is set before the minimum: 120 already satisfies the later minimum of 100, so the
    // minimum does not alter it.
    source->setWidth(120);
    source->setFlipped(true);
    source->setSelected(true);
    source->setPosition(PTBlockPositionLower);
    source->setColor(QColor(10, 20, 30));
    source->setMinWidth(100);
    source->setOpacity(0.4f);
    source->setHelpAnchor("Anchor");
    source->setResizable(false);
    // Closes the undo step of the source's changes. Anything the copy registered would then be a
    // second step and would leave canUndo true after the one undo at the end.
    QApplication::processEvents();

    auto copy = source->copy();
    ASSERT_TRUE(std::dynamic_pointer_cast<DoubleBlock>(copy));
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->width(), 120.0f);
    EXPECT_TRUE(copy->flipped());
    EXPECT_TRUE(copy->selected());
    EXPECT_FALSE(copy->resizable());
    EXPECT_EQ(copy->position(), PTBlockPositionLower);
    EXPECT_EQ(copy->color(), QColor(10, 20, 30));
    EXPECT_EQ(copy->minWidth(), 30.0f); // its class's own
    EXPECT_EQ(copy->opacity(), 1.0f);
    EXPECT_TRUE(copy->helpAnchor().isEmpty());
    EXPECT_EQ(copy->superview(), nullptr);
    w.undo().undo(); // the source's changes were one step; the copy added none
    EXPECT_FALSE(w.undo().canUndo());
}

TEST(PTBlock, DescriptionNamesClassAddressWidthAndHidden) {
    auto b = std::make_shared<DoubleBlock>();
    QString text = b->description();
    QString address = QString::asprintf("%p", static_cast<const void*>(b.get()));
    EXPECT_TRUE(text.contains(address)) << text.toStdString();
    // The class name may carry namespaces joined by "::", as a test class can; the width is
    // printed with six decimals and the hidden flag as 0 or 1.
    QRegularExpression generic(QStringLiteral("^<[^:]+(::[^:]+)*: 0x[0-9a-f]+ width=50\\.000000 hidden=0$"));
    EXPECT_TRUE(generic.match(text).hasMatch()) << text.toStdString();
    EXPECT_TRUE(std::make_shared<PTBlock>()->description().startsWith("<PTBlock: 0x"));
}

TEST(PTBlockArray, WidthOperations) {
    struct Case {
        std::vector<float> widths;
        float target;
        std::vector<float> expected;
    } cases[] = {
        {{40, 60}, 200, {80, 120}},
        {{20, 80}, 50, {20, 40}}, // 10 is clamped to the minimum 20: total 60
        {{}, 100, {}},
    };
    for (const auto& c : cases) {
        PTBlockArray blocks;
        for (float wdt : c.widths) {
            blocks.push_back(std::make_shared<PTBlock>());
            blocks.back()->setWidth(wdt);
        }
        // Widths are scaled by the target over the total: 40 and 60 for a target of 200 are
        // doubled. For 20 and 80 with a target of 50 the factor is 0.5, and what the clamp adds to
        // the first block is not taken from the second, which still gets 40.
        blocks.setWidth(c.target);
        std::vector<float> got;
        for (auto& b : blocks) got.push_back(b->width());
        EXPECT_EQ(got, c.expected);
    }
    PTBlockArray two{std::make_shared<PTBlock>(), std::make_shared<DoubleBlock>()};
    EXPECT_EQ(two.width(), 100.0f);
    // The sum of the members' own minimums: 20 for the plain block and 30 for the double one.
    EXPECT_EQ(two.minWidth(), 50.0f);
    EXPECT_EQ(PTBlockArray().width(), 0.0f);
}

TEST(PTBlockArray, PositionBothOnlyWhereAllowed) {
    auto line = std::make_shared<PTBlock>();
    auto random = std::make_shared<DoubleBlock>();
    PTBlockArray blocks{line, random};
    // One block that can take both halves is enough; an empty array has none and answers false.
    EXPECT_TRUE(blocks.allowsDoubleSize());
    EXPECT_FALSE(PTBlockArray{line}.allowsDoubleSize());
    EXPECT_FALSE(PTBlockArray().allowsDoubleSize());
    // The plain block is passed over and keeps its position. Called on it directly, the same
    // setter would throw.
    blocks.setPosition(PTBlockPositionBoth);
    EXPECT_EQ(line->position(), PTBlockPositionUpper);
    EXPECT_EQ(random->position(), PTBlockPositionBoth);
    blocks.setPosition(PTBlockPositionLower);
    EXPECT_EQ(line->position(), PTBlockPositionLower);
    EXPECT_EQ(random->position(), PTBlockPositionLower);
}

TEST(PTBlockArray, FlagsColourCopiesAndRemoval) {
    BlockTestWindow w;
    auto a = w.add(std::make_shared<PTBlock>());
    auto b = w.add(std::make_shared<PTBlock>());
    PTBlockArray blocks{a, b};
    blocks.setSelected(true);
    blocks.setColor(Qt::green);
    EXPECT_TRUE(a->selected() && b->selected());
    EXPECT_EQ(b->color(), QColor(Qt::green));
    PTBlockArray copies = blocks.deepCopy();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NE(copies[0], a);
    EXPECT_TRUE(copies[1]->selected());
    blocks.setHidden(true);
    EXPECT_TRUE(a->isHidden() && b->isHidden());
    blocks.setHidden(false);
    // Both removals fall into one event, so the single undo below brings back both blocks, the
    // same objects in the same order.
    blocks.removeFromSuperview();
    EXPECT_TRUE(w.container->blocks().empty());
    w.undo().undo();
    EXPECT_EQ(w.container->blocks(), blocks);
}

TEST(PTBlockArray, UnionOfBlockFramesIsInWindowCoordinates) {
    EXPECT_EQ(PTBlockArray().unionOfBlockFrames(), Rect());
    TestContainer container(Rect(0, 0, 300, 100)); // its own window
    auto a = std::make_shared<PTBlock>();
    auto b = std::make_shared<PTBlock>();
    container.addBlock(a);
    container.addBlock(b);
    b->setWidthWithoutMinValueCheck(0); // an empty frame widens nothing
    EXPECT_EQ((PTBlockArray{a, b}.unionOfBlockFrames()), Rect(0, 0, 50, 50));
    // b starts at x = 50, behind a, so a width of 30 stretches the union to 80.
    b->setWidth(30);
    EXPECT_EQ((PTBlockArray{a, b}.unionOfBlockFrames()), Rect(0, 0, 80, 50));
}

} // namespace

namespace {

// Animated frame changes go through the root container's animator; ticks are driven by hand.
struct AnimatedCanvas : ::testing::Test {
    BlockTestWindow w;
    std::shared_ptr<PTBlock> a, b;
    // The date given to the animator. It is advanced by hand, so the progress does not depend on
    // how fast the test runs.
    double now = 100.0;
    void SetUp() override {
        a = w.add(std::make_shared<PTBlock>());
        b = w.add(std::make_shared<PTBlock>());
    }
    PTAnimator& animator() { return *w.container->animator(); }
    void finish() {
        // Advances the date by 0.1 per tick and stops after ten, so an animation that does not end
        // fails the next check instead of hanging the test.
        for (int i = 0; i < 10 && animator().running(); ++i) animator().animateWithCurrentDate(now += 0.1);
    }
};

TEST_F(AnimatedCanvas, MovingAndResizingAnswerTheirGoalsUntilDone) {
    b->setFrameOrigin(Point{200, 0}, true);
    b->setFrameSize(Size{80, 50}, true); // adds to the running request
    ASSERT_EQ(animator().animations().size(), 1u);
    // No tick has run yet: the frame is still the old one, and only the AfterAnimation methods
    // give the goal.
    EXPECT_EQ(b->frame().origin.x, 50.0f);
    EXPECT_EQ(b->frameOriginAfterAnimation(), (Point{200, 0}));
    EXPECT_EQ(b->frameSizeAfterAnimation(), (Size{80, 50}));
    finish();
    EXPECT_EQ(b->frame(), Rect(200, 0, 80, 50));
    // With no animation left, the goal is simply the actual frame.
    EXPECT_EQ(b->frameOriginAfterAnimation(), (Point{200, 0}));
}

TEST_F(AnimatedCanvas, HidingTwiceHandsOverOneAnimationAndRestoresTheSize) {
    b->setHidden(true, true);
    auto first = animator().animationWithTarget(b.get());
    ASSERT_TRUE(first);
    EXPECT_FALSE(b->visibleAfterAnimation());
    // A block on its way out still has its own place, 1, behind a.
    EXPECT_EQ(w.container->indexOfBlock(b.get()), 1u);
    b->setHidden(true, true);
    EXPECT_EQ(animator().animationWithTarget(b.get()), first);
    // The first tick passes the unchanged date and the second one 0.1 more. By then half of the
    // width of 50 is gone, leaving 25; the tolerance allows for rounding.
    animator().animateWithCurrentDate(now);
    animator().animateWithCurrentDate(now += 0.1);
    EXPECT_NEAR(b->frame().size.width, 25, 0.01); // shrinking
    finish();
    EXPECT_TRUE(b->isHidden());
    EXPECT_EQ(b->frame().size, (Size{50, 50})); // its real size back for when it shows again

    b->setHidden(false, true); // shows at width 0 at once, then grows
    EXPECT_FALSE(b->isHidden());
    EXPECT_EQ(b->frame().size.width, 0.0f);
    EXPECT_TRUE(b->visibleAfterAnimation());
    finish();
    // Growing ends at the size put back when the hiding finished. Had the block kept its shrunken
    // width, there would be nothing to grow to.
    EXPECT_EQ(b->frame().size, (Size{50, 50}));
    EXPECT_FALSE(w.undo().canUndo()); // hiding is no user change
}

TEST_F(AnimatedCanvas, RemovalWithAnimationRemovesAtTheEndAndIsUndoable) {
    a->removeFromSuperviewWithAnimation(true);
    // The block stays in its container while it shrinks, so code that asks which blocks will
    // remain has to look at visibleAfterAnimation and not at the superview.
    EXPECT_EQ(a->superview(), w.container);
    EXPECT_FALSE(a->visibleAfterAnimation());
    EXPECT_EQ(w.container->indexOfBlock(b.get()), 0u); // a no longer counts
    EXPECT_EQ(b->frameOriginAfterAnimation(), (Point{0, 0})); // the container slid b aside
    finish();
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(b->frame().origin, (Point{0, 0}));
    // The full size is back although the block was shrunk for the animation; the undo below would
    // otherwise return a block without width.
    EXPECT_EQ(a->frame().size, (Size{50, 50}));
    w.undo().undo();
    EXPECT_EQ(w.container->blocks(), (PTBlockArray{a, b}));
}

TEST_F(AnimatedCanvas, WithoutAContainerAnimatedRequestsApplyAtOnce) {
    auto loose = std::make_shared<PTBlock>();
    loose->setFrameOrigin(Point{5, 5}, true);
    loose->setHidden(true, true);
    EXPECT_EQ(loose->frame().origin, (Point{5, 5}));
    EXPECT_TRUE(loose->isHidden());
    loose->setHidden(false, true);
    // Nothing was shrunk when the block was hidden, so its width is still 50, and showing it does
    // not pass through width 0.
    EXPECT_EQ(loose->frame().size.width, 50.0f);
    loose->removeFromSuperviewWithAnimation(true); // no root container: nothing happens
}

} // namespace
