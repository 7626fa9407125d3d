// A container's list model holds the models its blocks show, in their order, through insertion,
// removal, replacement, undo and redo, animated or not; a loop block's canvas keeps its blocks in
// the loop's own model; a drag's placeholder is never in a list; and a change made through a block
// inside a loop is told by the canvas's list.
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTWaveCanvas.h"

namespace {

// The models of the container's blocks (hidden ones too, no placeholder), and the same inside every
// block that holds blocks, each checked against its list.
void expectListsShowTheViews(const PTBlockContainer& container, const std::string& where) {
    PTBlockModelList shown;
    for (const auto& b : container.blocksIncludingHidden()) {
        if (dynamic_cast<PTDummyBlock*>(b.get())) continue;
        shown.push_back(b->sharedModel());
        if (auto* loop = dynamic_cast<PTContainerBlock*>(b.get())) {
            expectListsShowTheViews(*loop->canvas(), where + " > inner");
            EXPECT_EQ(&static_cast<const PTContainerBlockModel&>(*b->sharedModel()).innerList(),
                      &loop->canvas()->listModel())
                << where;
        }
    }
    EXPECT_EQ(container.listModel().blocks(), shown) << where;
}

TEST(ListModel, FollowsTheBlocksThroughEditsUndoAndRedo) {
    ContainerWindow<PTWaveCanvas> w(Rect(0, 0, 800, 100));
    auto a = w.add(std::make_shared<PTLineBlock>());
    auto loop = w.add(std::make_shared<PTLoopBlock>());
    auto inner = std::make_shared<PTSineBlock>();
    loop->canvas()->addBlock(inner);
    auto b = std::make_shared<PTSineBlock>();
    w.container->addBlock(b, 1); // between
    w.endEvent();
    expectListsShowTheViews(*w.container, "added");
    EXPECT_EQ(w.container->listModel().blocks().at(1), b->sharedModel());

    a->removeFromSuperview();
    inner->removeFromSuperview();
    w.endEvent();
    expectListsShowTheViews(*w.container, "removed");
    w.container->addBlock(std::make_shared<PTLineBlock>(), 0, true); // animated
    finishAnimations(w.container->animator());
    w.endEvent();
    expectListsShowTheViews(*w.container, "added with animation");
    w.container->setBlocks({std::make_shared<PTLineBlock>(), loop});
    w.endEvent();
    expectListsShowTheViews(*w.container, "replaced");

    for (int i = 0; i < 4; ++i) w.undo().undo();
    expectListsShowTheViews(*w.container, "undone");
    EXPECT_EQ(w.container->listModel().size(), 2u); // the line and the loop as set up
    for (int i = 0; i < 4; ++i) w.undo().redo();
    expectListsShowTheViews(*w.container, "redone");

    // A placeholder among the views is no block of the list.
    auto dummy = std::make_shared<PTDummyBlock>(PTBlockArray{b});
    w.container->setDummy(dummy, 1, false);
    expectListsShowTheViews(*w.container, "with a placeholder");
    w.container->setDummy(nullptr, 0, false);
}

TEST(ListModel, AChangeThroughABlockInsideALoopIsToldByTheCanvas) {
    ContainerWindow<PTWaveCanvas> w(Rect(0, 0, 800, 100));
    auto loop = w.add(std::make_shared<PTLoopBlock>());
    auto inner = std::make_shared<PTSineBlock>();
    loop->canvas()->addBlock(inner);
    int told = 0;
    QObject::connect(&w.container->listModel(), &PTBlockListModel::contentsChanged, [&] { ++told; });
    inner->setFlipped(true);
    EXPECT_GE(told, 1);
    const auto& loopModel = static_cast<const PTContainerBlockModel&>(*loop->sharedModel());
    ASSERT_EQ(loopModel.blocks().size(), 1u);
    EXPECT_TRUE(loopModel.blocks().front()->flipped());
}

} // namespace

namespace {
// A block inside a loop half-way through hiding, then shown again at once (a drag given up): the
// loop's model has it at the width it shows, not at the width the animation had reached.
TEST(ListModel, AnInnerBlockShownAgainMidAnimationIsSavedAtTheWidthItShows) {
    ContainerWindow<PTWaveCanvas> w(Rect(0, 0, 800, 100));
    auto loop = w.add(std::make_shared<PTLoopBlock>());
    auto inner = std::make_shared<PTLineBlock>();
    inner->setWidth(120);
    loop->canvas()->addBlock(inner);
    w.endEvent();
    inner->setHidden(true, true);
    PTAnimator* animator = w.container->animator();
    ASSERT_TRUE(animator->running());
    const double start = PTAnimator::currentDate();
    animator->animateWithCurrentDate(start);
    animator->animateWithCurrentDate(start + 0.05);
    ASSERT_LT(inner->frame().size.width, 120.0f);
    inner->setHidden(false, false);
    ASSERT_EQ(inner->frame().size.width, 120.0f);
    EXPECT_EQ(loop->canvas()->listModel().blocks().front()->width(), 120.0f); // the live model, unread
    const auto snapshot = loop->snapshot();
    const auto& blocks = static_cast<const PTContainerBlockModel&>(*snapshot).blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks.front()->width(), 120.0f);
}
} // namespace
