// Loop and fade blocks: the inner canvas and the block following it, the loop count field, the fade
// values and flip, selection and rubber bands reaching inside, drags over a block that is itself
// dragged, copies to any depth and the sound they make.
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "ContainerBlockTestSupport.h"
#include "blocks/PTCurveBlock.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "platform/DragSession.h"
#include "platform/WidgetView.h"
#include "synthesis/PTFade.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTSynthesizerArray.h"

namespace {

// Two inner line blocks, 50 and 70 wide.
template <class B> std::shared_ptr<B> filled(CanvasWindow& w) {
    auto block = w.add(std::make_shared<B>());
    w.undo().disableUndoRegistration();
    block->canvas()->addBlock(std::make_shared<PTLineBlock>(0.2, 0.9));
    auto second = std::make_shared<PTSineBlock>(1.0, 0.3);
    second->setWidth(70);
    block->canvas()->addBlock(second);
    w.undo().enableUndoRegistration();
    return block;
}

} // namespace

TEST(PTContainerBlock, NewBlocksAreAsWideAsTheirBarsAndFollowTheirCanvas) {
    CanvasWindow w;
    auto loop = w.add(std::make_shared<PTLoopBlock>());
    auto fade = w.add(std::make_shared<PTFadeBlock>());
    EXPECT_EQ(loop->frame().size, (Size{50, 50}));
    EXPECT_EQ(loop->canvas()->frame(), Rect(40, 0, 0, 50));
    EXPECT_FALSE(loop->resizable());
    EXPECT_EQ(loop->loopCount(), 2u);
    EXPECT_EQ(loop->loopCountField()->text(), "2");
    EXPECT_EQ(fade->frame().size, (Size{65, 50}));
    EXPECT_EQ(fade->leftValue(), 0.0);
    EXPECT_EQ(fade->rightValue(), 1.0);
    EXPECT_EQ(fade->leftSlider()->value(), fade->leftSlider()->minimum());
    EXPECT_EQ(fade->rightSlider()->value(), fade->rightSlider()->maximum());

    loop->canvas()->addBlock(plainBlock(50));
    EXPECT_EQ(loop->canvas()->frame().size.width, 50.0f);
    EXPECT_EQ(loop->width(), 100.0f);
    fade->canvas()->addBlock(plainBlock(60));
    EXPECT_EQ(fade->width(), 125.0f);
    // The right bar's slider moved with the right edge.
    EXPECT_EQ(fade->rightSliderView()->frame().origin, (Point{110, 5}));
    // The outer canvas laid the blocks out at their new widths.
    EXPECT_EQ(fade->frame().origin.x, w.canvas->cornerWidth() + 100);

    // Growing the inner canvases is undone with the insertions, and the blocks follow back.
    w.endEvent();
    w.undo().undo();
    EXPECT_EQ(fade->width(), 65.0f);
    EXPECT_EQ(loop->width(), 50.0f);
    EXPECT_EQ(fade->frame().origin.x, w.canvas->cornerWidth() + 50);
}

TEST(PTContainerBlock, SizeAfterAnimationIncludesTheCanvasGrowing) {
    CanvasWindow w;
    auto loop = w.add(std::make_shared<PTLoopBlock>());
    loop->canvas()->addBlock(plainBlock(50), 0, true);
    ASSERT_TRUE(w.canvas->animator()->running());
    EXPECT_EQ(loop->frameSizeAfterAnimation(), (Size{100, 50}));
    runAnimations(w.canvas->animator());
    EXPECT_EQ(loop->frame().size, (Size{100, 50}));
    EXPECT_EQ(loop->frameSizeAfterAnimation(), (Size{100, 50}));
}

// An entry taken as it stands, the count it already has or a new one, is shown as the count.
TEST(PTLoopBlock, AnEntryWithSpacesOrZerosIsShownAsTheCountOnceTaken) {
    CanvasWindow w;
    auto loop = w.add(std::make_shared<PTLoopBlock>());
    QLineEdit* field = loop->loopCountField();
    for (const auto& [typed, shown] : {std::pair{" 2", "2"}, std::pair{"02", "2"}, std::pair{" 5", "5"}}) {
        SCOPED_TRACE(typed);
        field->setText(typed);
        EXPECT_TRUE(loop->controlTextDidEndEditing());
        EXPECT_EQ(field->text(), shown);
        EXPECT_EQ(QString::number(loop->loopCount()), shown);
    }
}

TEST(PTLoopBlock, FieldTakesCountsFromTwoToAThousandWhenEditingEnds) {
    CanvasWindow w;
    auto loop = w.add(std::make_shared<PTLoopBlock>());
    QLineEdit* field = loop->loopCountField();
    for (const char* refused : {"0", "1", "1001", "-3", "", "x", "7x", "99999999999"}) {
        SCOPED_TRACE(refused);
        field->setText(refused);
        EXPECT_FALSE(loop->controlTextDidEndEditing());
        EXPECT_EQ(loop->loopCount(), 2u);
        EXPECT_EQ(field->text(), "2");
    }
    w.endEvent();
    EXPECT_FALSE(w.undo().canUndo());

    field->setText(" 7 ");
    EXPECT_TRUE(loop->controlTextDidEndEditing());
    EXPECT_EQ(loop->loopCount(), 7u);
    w.endEvent();
    EXPECT_EQ(w.undo().undoStepNames(), QStringList{"Change Loop Count"});
    w.undo().undo();
    EXPECT_EQ(loop->loopCount(), 2u);
    EXPECT_EQ(field->text(), "2");
    w.undo().redo();
    EXPECT_EQ(loop->loopCount(), 7u);
    EXPECT_EQ(field->text(), "7");

    // Typing changes nothing until the user is done: an empty field on the way is no entry.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, "1000");
    EXPECT_EQ(field->text(), "1000");
    EXPECT_EQ(loop->loopCount(), 7u);
    EXPECT_TRUE(loop->controlTextDidEndEditing());
    EXPECT_EQ(loop->loopCount(), 1000u);
    // The same count again records nothing; a 0 from elsewhere is ignored.
    w.endEvent();
    const QStringList steps = w.undo().undoStepNames();
    EXPECT_TRUE(loop->controlTextDidEndEditing());
    w.endEvent();
    EXPECT_EQ(w.undo().undoStepNames(), steps);
    loop->setLoopCount(0);
    EXPECT_EQ(loop->loopCount(), 1000u);
}

TEST(PTFadeBlock, SlidersAndValuesFollowEachOtherWithUndo) {
    CanvasWindow w;
    auto fade = w.add(std::make_shared<PTFadeBlock>());
    fade->leftSlider()->setValue(250); // as when the user lets go of the slider
    EXPECT_EQ(fade->leftValue(), 0.25);
    w.endEvent();
    EXPECT_EQ(w.undo().undoActionName(), "Change Fade");
    fade->setRightValue(0.5);
    EXPECT_EQ(fade->rightSlider()->value(), 500);
    w.endEvent();
    w.undo().undo();
    EXPECT_EQ(fade->rightValue(), 1.0);
    EXPECT_EQ(fade->rightSlider()->value(), 1000);
    w.undo().undo();
    EXPECT_EQ(fade->leftValue(), 0.0);
    EXPECT_EQ(fade->leftSlider()->value(), 0);
    // The current value records nothing.
    fade->setLeftValue(0.0);
    w.endEvent();
    EXPECT_FALSE(w.undo().canUndo());
}

TEST(PTFadeBlock, FlipSwapsTheValuesInOneUndoStep) {
    CanvasWindow w;
    auto fade = w.add(std::make_shared<PTFadeBlock>());
    w.undo().setActionName("Flip");
    fade->setFlipped(true);
    EXPECT_EQ(fade->leftValue(), 1.0);
    EXPECT_EQ(fade->rightValue(), 0.0);
    EXPECT_EQ(fade->leftSlider()->value(), 1000);
    w.endEvent();
    EXPECT_EQ(w.undo().undoActionName(), "Flip");
    w.undo().undo();
    EXPECT_FALSE(fade->flipped());
    EXPECT_EQ(fade->leftValue(), 0.0);
    EXPECT_EQ(fade->rightValue(), 1.0);
    EXPECT_FALSE(w.undo().canUndo());
    // Setting the same flag swaps nothing.
    fade->setFlipped(false);
    EXPECT_EQ(fade->leftValue(), 0.0);
}

TEST(PTContainerBlock, DoubleHeightReachesTheInnerCanvas) {
    CanvasWindow w;
    w.canvas->setAllowsMinusValue(true);
    auto fade = filled<PTFadeBlock>(w);
    auto loop = std::make_shared<PTLoopBlock>();
    fade->canvas()->addBlock(loop);
    ASSERT_TRUE(fade->allowsDoubleSize());
    // Inside a canvas without minus values a container block cannot take both halves.
    EXPECT_FALSE(loop->allowsDoubleSize());

    fade->setPosition(PTBlockPositionBoth);
    EXPECT_EQ(fade->frame().size.height, 100.0f);
    EXPECT_TRUE(fade->canvas()->allowsMinusValue());
    EXPECT_EQ(fade->canvas()->frame().size.height, 100.0f);
    EXPECT_EQ(fade->rightSliderView()->frame().origin.y, 55.0f);
    EXPECT_TRUE(loop->allowsDoubleSize());
    loop->setPosition(PTBlockPositionBoth);
    fade->canvas()->blocks()[0]->setPosition(PTBlockPositionLower);

    fade->setPosition(PTBlockPositionUpper);
    EXPECT_EQ(fade->frame().size.height, 50.0f);
    EXPECT_FALSE(fade->canvas()->allowsMinusValue());
    EXPECT_EQ(fade->canvas()->frame().size.height, 50.0f);
    for (const auto& inner : fade->blocks()) EXPECT_EQ(inner->position(), PTBlockPositionUpper);
    EXPECT_EQ(loop->frame().size.height, 50.0f);
}

TEST(PTContainerBlock, SelectionAndColourReachTheInnerBlocks) {
    CanvasWindow w;
    auto loop = filled<PTLoopBlock>(w);
    loop->setSelected(true);
    for (const auto& b : loop->blocks()) EXPECT_TRUE(b->selected());
    EXPECT_EQ(loop->selectedBlocks().size(), 2u);
    loop->setSelected(false);
    loop->blocks()[1]->setSelected(true);
    // The outer canvas reaches into the unselected loop block.
    ASSERT_EQ(w.canvas->selectedBlocks().size(), 1u);
    EXPECT_EQ(w.canvas->selectedBlocks()[0], loop->blocks()[1]);

    w.canvas->setBlockColor(QColor(10, 200, 30));
    EXPECT_EQ(loop->color(), QColor(10, 200, 30));
    for (const auto& b : loop->blocks()) EXPECT_EQ(b->color(), QColor(10, 200, 30));
}

TEST(PTContainerBlock, RubberBandInsideTheCanvasSelectsInnerBlocks) {
    CanvasWindow w;
    auto loop = filled<PTLoopBlock>(w); // bars 0-40 and 160-170, inner blocks 40-90 and 90-160
    struct Case {
        Rect rect;
        std::vector<int> inner; // indices of inner blocks; -1 for the loop block itself
    };
    for (const Case& c : {Case{Rect(45, 10, 10, 10), {0}}, Case{Rect(80, 10, 30, 10), {0, 1}},
                          Case{Rect(100, 0, 60, 50), {1}}, Case{Rect(30, 10, 20, 10), {-1}},
                          Case{Rect(150, 10, 100, 10), {-1}}, Case{Rect(200, 10, 10, 10), {}}}) {
        SCOPED_TRACE(testing::PrintToString(c.rect));
        PTBlockArray found = loop->blocksInRect(c.rect);
        ASSERT_EQ(found.size(), c.inner.size());
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(found[i], c.inner[i] < 0 ? std::shared_ptr<PTBlock>(loop) : loop->blocks()[c.inner[i]]);
    }
    // The same through the outer canvas, in its coordinates.
    Rect inCanvas = loop->convertRectToView(Rect(45, 10, 10, 10), w.canvas);
    EXPECT_EQ(w.canvas->blocksInRect(inCanvas), PTBlockArray{loop->blocks()[0]});
}

TEST(PTContainerBlock, ABlockIsNeverDroppedIntoItself) {
    CanvasWindow w;
    auto outer = filled<PTLoopBlock>(w);
    auto inner = std::make_shared<PTFadeBlock>();
    outer->canvas()->addBlock(inner);
    auto other = w.add(plainBlock(50));

    // Another block dragged over a container block goes into its inner canvas.
    EXPECT_EQ(outer->dragDestinationForSource(other.get()), outer->canvas());
    EXPECT_EQ(inner->dragDestinationForSource(other.get()), inner->canvas());
    EXPECT_EQ(inner->dragDestinationForSource(outer->blocks()[0].get()), inner->canvas());
    // A block dragged over itself offers the drop to the canvas it lies on.
    EXPECT_EQ(outer->draggingResponderForSource(outer.get()), w.canvas);
    EXPECT_EQ(outer->dragDestinationForSource(outer.get()), w.canvas);
    // Inside a dragged block, the drop goes past the dragged one to the canvas below it.
    EXPECT_EQ(inner->draggingResponderForSource(outer.get()), outer.get());
    EXPECT_EQ(inner->dragDestinationForSource(outer.get()), w.canvas);
    // With no ancestor that takes drops, there is nowhere to drop.
    DragSession::unregisterDraggedTypes(w.canvas);
    EXPECT_EQ(outer->dragDestinationForSource(outer.get()), nullptr);
    outer->setDraggingBlocks({outer});
    DraggingInfo info = DraggingInfo::at(outer.get(), outer.get(), Point{60, 25}, DragOperationMove);
    EXPECT_EQ(outer->draggingEntered(info), unsigned(DragOperationNone));
    EXPECT_FALSE(outer->prepareForDragOperation(info));
    EXPECT_FALSE(outer->performDragOperation(info));
    outer->setDraggingBlocks({});
}

TEST(PTContainerBlock, ASelectionIsNeverDroppedIntoOneOfItsOwnBlocks) {
    // A plain block and a loop block selected together, dragged by the plain one over the loop
    // block: the loop block is one of the dragged blocks, so the drop goes to the canvas it stands
    // on, not into itself (which would put it inside itself), and no placeholder opens inside it.
    CanvasWindow w;
    auto other = w.add(plainBlock(50));
    auto loop = filled<PTLoopBlock>(w);
    const unsigned all = DragOperationCopy | DragOperationMove | DragOperationDelete;
    // Over the left bar, over the first inner block (40-90), between the inner blocks.
    for (Point at : {Point{5, 25}, Point{60, 25}, Point{90, 25}}) {
        EXPECT_EQ(loop->draggingResponderForSource(other.get()), loop.get()); // not dragged: it takes drops
        other->setDraggingBlocks({other, loop});
        DraggingInfo info = DraggingInfo::at(other.get(), loop.get(), at, all);
        EXPECT_EQ(loop->draggingResponderForSource(other.get()), w.canvas);
        EXPECT_EQ(loop->draggingEntered(info), unsigned(DragOperationMove));
        EXPECT_EQ(loop->canvas()->dummyBlock(), nullptr);
        EXPECT_NE(w.canvas->dummyBlock(), nullptr);
        runAnimations(w.canvas->animator());
        ASSERT_TRUE(loop->prepareForDragOperation(info));
        ASSERT_TRUE(loop->performDragOperation(info));
        other->setDraggingBlocks({});
        EXPECT_EQ(loop->container(), w.canvas);
        EXPECT_EQ(other->container(), w.canvas);
        EXPECT_EQ(loop->blocks().size(), 2u);
        EXPECT_EQ(w.canvas->blocks().size(), 2u);
    }
}

TEST(PTContainerBlock, ForwardsDragsToItsCanvasOrPastItself) {
    CanvasWindow w;
    auto loop = filled<PTLoopBlock>(w); // inner blocks at 40-90 and 90-160 of the loop
    auto other = w.add(plainBlock(50));
    EXPECT_TRUE(DragSession::isRegisteredForDraggedTypes(loop.get()));
    EXPECT_FALSE(DragSession::isRegisteredForDraggedTypes(loop->canvas()));
    EXPECT_TRUE(loop->wantsPeriodicDraggingUpdates());
    const unsigned all = DragOperationCopy | DragOperationMove | DragOperationDelete;

    // Another block dropped between the inner blocks lands there.
    other->setDraggingBlocks({other});
    DraggingInfo into = DraggingInfo::at(other.get(), loop.get(), Point{95, 25}, all);
    EXPECT_EQ(loop->draggingEntered(into), unsigned(DragOperationMove));
    EXPECT_NE(loop->canvas()->dummyBlock(), nullptr);
    EXPECT_EQ(w.canvas->dummyBlock(), nullptr);
    runAnimations(w.canvas->animator());
    ASSERT_TRUE(loop->prepareForDragOperation(into));
    ASSERT_TRUE(loop->performDragOperation(into));
    other->setDraggingBlocks({});
    ASSERT_EQ(loop->blocks().size(), 3u);
    EXPECT_EQ(loop->blocks()[1], other);
    EXPECT_EQ(loop->width(), 40 + 50 + 50 + 70 + 10.0f);

    // The loop block dragged over itself: the canvas it lies on shows where it would go.
    loop->setDraggingBlocks({loop});
    DraggingInfo over = DraggingInfo::at(loop.get(), loop.get(), Point{95, 25}, all);
    EXPECT_EQ(loop->draggingEntered(over), unsigned(DragOperationMove));
    EXPECT_NE(w.canvas->dummyBlock(), nullptr);
    EXPECT_EQ(loop->canvas()->dummyBlock(), nullptr);
    // Leaving goes nowhere: the placeholder is the outer canvas's to take away.
    loop->draggingExited(over);
    EXPECT_NE(w.canvas->dummyBlock(), nullptr);
    runAnimations(w.canvas->animator());
    ASSERT_TRUE(loop->prepareForDragOperation(over));
    ASSERT_TRUE(loop->performDragOperation(over));
    loop->setDraggingBlocks({});
    EXPECT_EQ(loop->container(), w.canvas);
    EXPECT_EQ(loop->blocks().size(), 3u);
    EXPECT_FALSE(loop->isHidden());
}

TEST(PTContainerBlock, CopiesAreIndependentToAnyDepth) {
    CanvasWindow w;
    auto loop = filled<PTLoopBlock>(w);
    auto fade = std::make_shared<PTFadeBlock>();
    fade->canvas()->addBlock(plainBlock(30));
    fade->setLeftValue(0.3);
    fade->setFlipped(true);
    fade->setRightValue(0.6);
    loop->canvas()->addBlock(fade);
    loop->setLoopCount(9);

    auto copy = std::dynamic_pointer_cast<PTLoopBlock>(loop->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->loopCount(), 9u);
    EXPECT_EQ(copy->loopCountField()->text(), "9");
    ASSERT_EQ(copy->blocks().size(), 3u);
    EXPECT_EQ(copy->width(), loop->width());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(copy->blocks()[i], loop->blocks()[i]);
        EXPECT_EQ(copy->blocks()[i]->width(), loop->blocks()[i]->width());
    }
    auto fadeCopy = std::dynamic_pointer_cast<PTFadeBlock>(copy->blocks()[2]);
    ASSERT_TRUE(fadeCopy);
    EXPECT_TRUE(fadeCopy->flipped());
    EXPECT_EQ(fadeCopy->leftValue(), fade->leftValue());
    EXPECT_EQ(fadeCopy->rightValue(), 0.6);
    ASSERT_EQ(fadeCopy->blocks().size(), 1u);
    EXPECT_NE(fadeCopy->blocks()[0], fade->blocks()[0]);
    // Changing the copy leaves the original alone.
    copy->blocks()[0]->removeFromSuperview();
    EXPECT_EQ(loop->blocks().size(), 3u);
    EXPECT_TRUE(loop->description().contains("subblocks=(<PTLineBlock"));
}

TEST(PTContainerBlock, SoundsLikeHandBuiltSynthesizers) {
    CanvasWindow w;
    auto loop = filled<PTLoopBlock>(w);
    loop->setLoopCount(3);
    auto fade = filled<PTFadeBlock>(w);
    fade->setLeftValue(0.2);
    fade->setRightValue(0.9);
    const uint32_t n = 5000;

    PTSynthesizableArray loopInner(loop->blocks().deepCopy());
    PTSynthesizableArray fadeInner(fade->blocks().deepCopy());
    PTOscillator loopByHand(loopInner, 3, n);
    PTFade fadeByHand(fadeInner, 0.2, 0.9, n);
    auto loopSound = loop->synthesizerWithSampleCount(n);
    auto fadeSound = fade->synthesizerWithSampleCount(n);
    double loudest = 0;
    for (uint32_t t = 0; t < n; ++t) {
        double l = loopSound->nextSample(), f = fadeSound->nextSample();
        ASSERT_EQ(l, loopByHand.nextSample()) << "loop sample " << t;
        ASSERT_EQ(f, fadeByHand.nextSample()) << "fade sample " << t;
        loudest = std::max({loudest, std::fabs(l), std::fabs(f)});
    }
    EXPECT_GT(loudest, 0.2);
    // An empty container block is silent.
    auto empty = std::make_shared<PTLoopBlock>()->synthesizerWithSampleCount(100);
    for (int t = 0; t < 100; ++t) ASSERT_EQ(empty->nextSample(), 0.0);
}
