// The result area: one sound block stretched across it in position 1, replaced as one undo step;
// only sound blocks accepted; a dropped sound replaces the former one and the document is told.
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "blocks/PTCurveBlock.h"
#include "containers/PTResultContainer.h"
#include "containers/PTSoundBlock.h"

namespace {

std::shared_ptr<PTSoundBlock> smallSound(double middleFrequency = 200) {
    return std::make_shared<PTSoundBlock>(PTBlockArray{std::make_shared<PTLineBlock>(0.0, 1.0)},
                                          PTBlockArray{std::make_shared<PTLineBlock>(1.0, 1.0)}, PTBlockArray{},
                                          middleFrequency, 44100.0, 500);
}

struct Controller : PTResultContainerController {
    std::vector<PTSoundBlock*> dropped;
    void resultContainerSoundBlockDropped(PTSoundBlock* block) override { dropped.push_back(block); }
};

using ResultWindow = ContainerWindow<PTResultContainer>;

} // namespace

TEST(PTResultContainer, ShowsOneSoundBlockStretchedWithUndo) {
    ResultWindow w(Rect(0, 0, 400, 120));
    auto first = smallSound();
    w.container->setSoundBlock(first);
    EXPECT_EQ(w.container->soundBlock(), first);
    EXPECT_EQ(first->position(), PTBlockPositionBoth);
    EXPECT_EQ(first->frame(), Rect(10, 10, 380, 100));
    w.endEvent();

    auto second = smallSound(300);
    w.container->setSoundBlock(second);
    EXPECT_EQ(w.container->blocks(), PTBlockArray{second});
    w.endEvent();
    w.undo().undo();
    EXPECT_EQ(w.container->blocks(), PTBlockArray{first});
    w.undo().redo();
    EXPECT_EQ(w.container->soundBlock(), second);

    // The block already shown changes nothing and records nothing.
    w.endEvent();
    w.undo().removeAllActions();
    w.container->setSoundBlock(second);
    w.endEvent();
    EXPECT_FALSE(w.undo().canUndo());

    // A new width stretches the block at the next layout, and is not a step to undo.
    w.container->setFrameSize(Size{250, 120});
    EXPECT_EQ(second->frame().size.width, 230.0f);
    w.endEvent();
    EXPECT_FALSE(w.undo().canUndo());

    w.container->setSoundBlock(nullptr);
    EXPECT_TRUE(w.container->blocks().empty());
    EXPECT_EQ(w.container->soundBlock(), nullptr);
}

TEST(PTResultContainer, TakesSoundBlocksOnly) {
    ResultWindow w(Rect(0, 0, 400, 120));
    auto line = std::make_shared<PTLineBlock>(0.0, 1.0);
    auto sound = smallSound();
    EXPECT_FALSE(w.container->acceptsBlock(line.get(), Point{50, 50}));
    EXPECT_TRUE(w.container->acceptsBlock(sound.get(), Point{50, 50}));
    EXPECT_EQ(w.container->proposedIndexOfBlock(sound.get(), Point{300, 50}), 0u);
    EXPECT_EQ(w.container->proposedPositionOfBlock(sound.get(), Point{300, 90}), PTBlockPositionBoth);
    EXPECT_EQ(w.container->dragOperationForSubBlock(), 49u);
    // Any block after the first is parked out of sight at its own width.
    w.container->setSoundBlock(sound);
    w.add(line);
    EXPECT_EQ(line->frame().origin, (Point{400, 10}));
    EXPECT_EQ(line->width(), 50.0f);
    EXPECT_EQ(w.container->soundBlock(), sound);
}

TEST(PTResultContainer, DroppedSoundReplacesTheFormerOneAndTellsTheDocument) {
    ResultWindow w(Rect(0, 0, 400, 120));
    Controller controller;
    w.container->setController(&controller);
    auto former = smallSound();
    w.undo().disableUndoRegistration();
    w.container->setSoundBlock(former);
    w.undo().enableUndoRegistration();

    // The drop inserts at index 0 in position 1, then concludes, in one event.
    auto dropped = smallSound(500);
    dropped->setPosition(PTBlockPositionBoth);
    w.container->addBlock(dropped, 0);
    w.container->concludeDrop(PTBlockArray{dropped});
    EXPECT_EQ(w.container->blocks(), PTBlockArray{dropped});
    EXPECT_EQ(dropped->frame(), Rect(10, 10, 380, 100));
    ASSERT_EQ(controller.dropped.size(), 1u);
    EXPECT_EQ(controller.dropped[0], dropped.get());
    EXPECT_FALSE(former->superview());

    w.endEvent();
    w.undo().undo();
    EXPECT_EQ(w.container->blocks(), PTBlockArray{former});
    EXPECT_EQ(former->frame(), Rect(10, 10, 380, 100));
}
