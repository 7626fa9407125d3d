// The block container: block lists and indices, insertion and its undo, the block-count signal,
// replacing all blocks, the layout pass and sizing, the shared animator and the background.
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "blocks/PTDummyBlock.h"
#include "platform/Drawing.h"
#include "platform/UndoManager.h"

namespace {

std::vector<float> widthsOf(const PTBlockArray& blocks) {
    std::vector<float> w;
    for (const auto& b : blocks) w.push_back(b->width());
    return w;
}

TEST(PTBlockContainer, InsertsAmongTheVisibleBlocksInChildOrder) {
    ContainerWindow<> w;
    auto a = w.add(blockOfWidth(30)), b = w.add(blockOfWidth(40));
    auto hidden = blockOfWidth(25);
    hidden->setHidden(true);
    w.add(hidden); // a hidden block lands after the last visible one: a, b, hidden
    w.container->addBlock(blockOfWidth(50), 0);
    w.container->addBlock(blockOfWidth(60), 2);  // just after the visible block at 1 (a)
    w.container->addBlock(blockOfWidth(70), 99); // past the end: after the last visible block
    EXPECT_EQ(widthsOf(w.container->blocks()), (std::vector<float>{50, 30, 60, 40, 70}));
    EXPECT_EQ(widthsOf(w.container->blocksIncludingHidden()), (std::vector<float>{50, 30, 60, 40, 70, 25}));
    // Laid out in a row in that order.
    EXPECT_EQ(w.container->blocks()[3]->frame(), Rect(140, 0, 40, 50));

    // Appending to an empty container, a null block and an index past the end for a list.
    ContainerWindow<> e;
    e.container->addBlock(nullptr, 0);
    e.container->addBlocks(PTBlockArray{blockOfWidth(21), blockOfWidth(22)}, 7);
    e.container->addBlocks(PTBlockArray{blockOfWidth(23)}, 1);
    EXPECT_EQ(widthsOf(e.container->blocks()), (std::vector<float>{21, 23, 22}));
}

TEST(PTBlockContainer, InsertionGivesTheColourAndIsUndoneByRemoval) {
    ContainerWindow<> w;
    w.container->setBlockColor(Qt::green);
    auto first = w.add(blockOfWidth(30));
    auto b = blockOfWidth(40);
    w.container->addBlock(b, 0);
    EXPECT_EQ(b->color(), QColor(Qt::green));
    w.endEvent();
    w.undo().undo();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(w.container->blocks().size(), 1u);
    EXPECT_TRUE(w.document.retainsBlockForUndo(b.get())); // kept for the redo
    w.undo().redo();
    EXPECT_EQ(w.container->indexOfBlock(b.get()), 0u);
    EXPECT_FALSE(w.document.retainsBlockForUndo(b.get()));

    w.container->setBlockColor(Qt::blue);
    EXPECT_EQ(first->color(), QColor(Qt::blue));
    EXPECT_EQ(b->color(), QColor(Qt::blue));
}

TEST(PTBlockContainer, CountSignalForRealBlocksOnlyAndLayoutForVisibleOnes) {
    ContainerWindow<> w;
    QSignalSpy spy(w.container, &PTBlockContainer::blockCountDidChange);
    auto hidden = blockOfWidth(30);
    hidden->setHidden(true);
    int passes = w.container->layoutPasses;
    w.container->addBlock(hidden);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(w.container->layoutPasses, passes); // a hidden block needs no layout

    auto dummy = std::make_shared<PTDummyBlock>(blockOfWidth(40));
    w.container->addBlock(dummy);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_GT(w.container->layoutPasses, passes);
    dummy->removeFromSuperview();
    EXPECT_EQ(spy.count(), 1);

    hidden->removeFromSuperview();
    EXPECT_EQ(spy.count(), 2);

    // Destroying a container with blocks emits nothing.
    auto* c = new RowContainer(Rect(0, 0, 100, 50));
    c->addBlock(blockOfWidth(30));
    QSignalSpy gone(c, &PTBlockContainer::blockCountDidChange);
    delete c;
    EXPECT_EQ(gone.count(), 0);
}

TEST(PTBlockContainer, IndexCountsBlocksThatStayVisible) {
    ContainerWindow<> w;
    auto a = w.add(blockOfWidth(30));
    auto hidden = w.add(blockOfWidth(30));
    hidden->setHidden(true);
    auto leaving = w.add(blockOfWidth(30));
    auto dummy = std::make_shared<PTDummyBlock>(blockOfWidth(30));
    w.container->addBlock(dummy);
    auto last = w.add(blockOfWidth(30));
    leaving->setHidden(true, true); // shrinking away: still a visible child, but not for indices
    ASSERT_FALSE(leaving->isHidden());
    EXPECT_EQ(w.container->indexOfBlock(a.get()), 0u);
    EXPECT_EQ(w.container->indexOfBlock(dummy.get()), 1u);
    EXPECT_EQ(w.container->indexOfBlock(last.get()), 2u);
    EXPECT_EQ(w.container->indexOfBlock(blockOfWidth(30).get()), 2147483647u);
    EXPECT_EQ(PTBlockContainer::NotFound, 2147483647u);
}

TEST(PTBlockContainer, IndexOnBlockInBlocks) {
    auto a = blockOfWidth(30), b = blockOfWidth(30), c = blockOfWidth(30);
    PTBlockArray list{a, b, c};
    struct Case {
        unsigned index;
        const PTBlock* block;
        const PTBlockArray* blocks;
        bool expected;
    };
    PTBlockArray empty;
    const Case cases[] = {
        {0, a.get(), &empty, false}, {0, a.get(), &list, true},  {1, a.get(), &list, true},
        {2, a.get(), &list, false},  {0, b.get(), &list, false}, {3, c.get(), &list, true},
        {9, c.get(), &list, true},   {3, b.get(), &list, false}, {2, b.get(), &list, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(PTBlockContainer::index(k.index, k.block, *k.blocks), k.expected) << "index " << k.index;
}

// A block that holds blocks of its own, answering from a fixed list.
class HolderBlock : public PTBlock, public PTBlockHolder {
public:
    PTBlockArray inner;
    mutable Rect askedRect;
    PTBlockArray blocksInRect(const Rect& rect) const override {
        askedRect = rect;
        return inner;
    }
    PTBlockArray selectedBlocks() const override {
        PTBlockArray s;
        for (const auto& b : inner)
            if (b->selected()) s.push_back(b);
        return s;
    }
};

TEST(PTBlockContainer, RectanglesAndSelectionReachIntoBlocksThatHoldBlocks) {
    ContainerWindow<> w;
    auto a = w.add(blockOfWidth(40));                        // x 0..40
    auto holder = w.add(std::make_shared<HolderBlock>());    // x 40..90
    auto c = w.add(blockOfWidth(40));                        // x 90..130
    auto hidden = w.add(blockOfWidth(40));
    hidden->setHidden(true);
    auto i1 = blockOfWidth(20), i2 = blockOfWidth(20);
    holder->inner = {i1, i2};

    PTBlockArray touched = w.container->blocksInRect(Rect(30, 10, 20, 5));
    ASSERT_EQ(touched.size(), 3u);
    EXPECT_EQ(touched[0], a);
    EXPECT_EQ(touched[1], i1);
    EXPECT_EQ(holder->askedRect, Rect(-10, 10, 20, 5)); // in the holder's coordinates
    EXPECT_TRUE(w.container->blocksInRect(Rect(130, 0, 10, 10)).empty()); // touching an edge is not enough

    EXPECT_EQ(w.container->boundingRectOfBlocks({}), Rect());
    EXPECT_EQ(w.container->boundingRectOfBlocks({c, a}), Rect(0, 0, 130, 50));

    w.container->setAllBlocksSelected(true);
    EXPECT_FALSE(hidden->selected());
    EXPECT_EQ(w.container->selectedBlocks().size(), 3u);
    holder->setSelected(false);
    i2->setSelected(true);
    EXPECT_EQ(w.container->selectedBlocks(), (PTBlockArray{a, i2, c}));
}

TEST(PTBlockContainer, SetBlocksIsOneUndoStepThatRestoresHiddenBlocks) {
    ContainerWindow<> w;
    auto a = w.add(blockOfWidth(30));
    auto hidden = w.add(blockOfWidth(40));
    hidden->setHidden(true);
    auto x = blockOfWidth(50), y = blockOfWidth(60);
    w.container->setBlocks({x, y});
    EXPECT_EQ(w.container->blocksIncludingHidden(), (PTBlockArray{x, y}));
    w.endEvent();
    w.undo().undo();
    EXPECT_EQ(w.container->blocksIncludingHidden(), (PTBlockArray{a, hidden}));
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_FALSE(w.undo().canUndo()); // the removals and insertions left no steps of their own
    w.undo().redo();
    EXPECT_EQ(w.container->blocksIncludingHidden(), (PTBlockArray{x, y}));
    w.undo().undo();
    EXPECT_EQ(w.container->blocks(), (PTBlockArray{a}));
}

TEST(PTBlockContainer, FallsBackToItsOwnUndoManagerOutsideADocument) {
    UndoManager own;
    RowContainer c(Rect(0, 0, 300, 60));
    EXPECT_EQ(c.undoManager(), nullptr);
    c.addBlock(blockOfWidth(30)); // nothing to record with, nothing breaks
    c.setUndoManager(&own);
    EXPECT_EQ(c.undoManager(), &own);
    auto b = blockOfWidth(30);
    c.addBlock(b, 0);
    own.undo();
    EXPECT_EQ(c.blocks().size(), 1u);
    EXPECT_EQ(b->superview(), nullptr);

    // In a document's window the document's manager wins.
    ContainerWindow<> w;
    w.container->setUndoManager(&own);
    EXPECT_EQ(w.container->undoManager(), w.document.undoManager());
}

TEST(PTBlockContainer, BlocksWithEmptyLayoutRectanglesTakeNoRoom) {
    // Empty: the bounds are the zero rectangle.
    ContainerWindow<> e;
    e.container->layoutBlocks();
    EXPECT_EQ(e.container->frame().size, (Size{5, 70}));

    ContainerWindow<> w;
    auto a = w.add(blockOfWidth(30));
    auto gone = w.add(blockOfWidth(40));
    auto c = w.add(blockOfWidth(50));
    w.container->collapsed.insert(gone.get());
    w.container->layoutBlocks();
    EXPECT_EQ(c->frame().origin, (Point{30, 0}));
    EXPECT_EQ(gone->width(), 40.0f); // keeps its width and its place in order
    EXPECT_EQ(w.container->indexOfBlock(c.get()), 2u);
    EXPECT_EQ(w.container->frame().size, (Size{85, 70}));
    EXPECT_FALSE(w.undo().canUndo());
}

// A container that narrows every block to 25 points.
class NarrowingContainer : public RowContainer {
public:
    using RowContainer::RowContainer;
    Rect layoutRectForBlock(const PTBlock* block, const Rect& previous) const override {
        Rect r = RowContainer::layoutRectForBlock(block, previous);
        r.size.width = 25;
        return r;
    }
};

TEST(PTBlockContainer, LayoutPushesWidthsExceptWhileUndoing) {
    ContainerWindow<NarrowingContainer> w;
    auto b = blockOfWidth(60);
    w.container->addBlock(b);
    EXPECT_EQ(b->width(), 25.0f);
    w.endEvent();
    // Undoing the width (as part of the insertion's step) does not fight the undo.
    auto other = w.add(blockOfWidth(60));
    w.undo().removeAllActions();
    w.undo().registerUndo(other.get(), [other] { other->setWidth(60); });
    w.endEvent();
    w.undo().undo();
    EXPECT_EQ(other->width(), 60.0f);
    w.container->layoutBlocks();
    EXPECT_EQ(other->width(), 25.0f);
}

TEST(PTBlockContainer, LayoutRequestsDuringAPassAreIgnored) {
    ContainerWindow<> w;
    w.add(blockOfWidth(30));
    int passes = w.container->layoutPasses;
    w.container->setPreventLayouting(true);
    w.container->layoutBlocksAndSetNeedsDisplay();
    w.container->setFrameSize(Size{200, 200}); // the frame-changed request is ignored too
    EXPECT_EQ(w.container->layoutPasses, passes);
    w.container->setPreventLayouting(false);
    w.container->setFrameSize(Size{300, 200}); // now it lays out (and sizes itself back)
    EXPECT_EQ(w.container->layoutPasses, passes + 1);
    EXPECT_EQ(w.container->frame().size, (Size{35, 70}));
}

TEST(PTBlockContainer, AnimatedInsertionGrowsTheBlockInPlace) {
    ContainerWindow<> w;
    auto a = w.add(blockOfWidth(30)), c = w.add(blockOfWidth(40));
    QSignalSpy spy(w.container, &PTBlockContainer::blockCountDidChange);
    auto b = blockOfWidth(50);
    w.container->addBlock(b, 1, true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(b->isHidden());
    EXPECT_EQ(b->width(), 0.0f); // starts at zero width in its place
    EXPECT_EQ(b->frame().origin, (Point{30, 0}));
    EXPECT_EQ(b->frameSizeAfterAnimation().width, 50.0f);
    EXPECT_EQ(c->frameOriginAfterAnimation(), (Point{80, 0})); // the next block slides aside
    PTAnimator* animator = w.container->animator();
    EXPECT_TRUE(animator->running());
    w.container->layoutBlocks(); // ignored while animating
    EXPECT_EQ(c->frame().origin, (Point{30, 0}));
    finishAnimations(animator);
    EXPECT_EQ(b->frame(), Rect(30, 0, 50, 50));
    EXPECT_EQ(c->frame(), Rect(80, 0, 40, 50));
    EXPECT_EQ(w.container->frame().size, (Size{125, 70}));
    w.endEvent();
    w.undo().undo();
    EXPECT_EQ(w.container->blocks(), (PTBlockArray{a, c}));
}

TEST(PTBlockContainer, AnimatedSizingHeadsForOneSizeOnce) {
    ContainerWindow<> w;
    PTAnimator* animator = w.container->animator();
    w.container->setFrameSizeWithBlockBounds(Rect(0, 0, 95, 50), true); // heads for 100 x 70
    auto first = animator->animationWithTarget(w.container);
    ASSERT_TRUE(first);
    w.container->setFrameSizeWithBlockBounds(Rect(0, 0, 95, 50), true);
    EXPECT_EQ(animator->animationWithTarget(w.container), first);
    w.container->setFrameSizeWithBlockBounds(Rect(0, 0, 195, 50), true);
    EXPECT_NE(animator->animationWithTarget(w.container), first);
    finishAnimations(animator);
    EXPECT_EQ(w.container->frame().size, (Size{200, 70}));
    // Heading for the current size starts nothing.
    w.container->setFrameSizeWithBlockBounds(Rect(0, 0, 195, 50), true);
    EXPECT_FALSE(animator->running());
}

// A block holding a container of its own, as loop and fade blocks do.
class BlockWithCanvas : public PTBlock {
public:
    std::shared_ptr<RowContainer> canvas = std::make_shared<RowContainer>(Rect(0, 0, 40, 40));
    BlockWithCanvas() { addSubview(canvas); }
};

TEST(PTBlockContainer, NestedContainersShareTheOutermostAnimator) {
    ContainerWindow<> w;
    auto outer = w.add(std::make_shared<BlockWithCanvas>());
    auto inner = std::make_shared<BlockWithCanvas>();
    outer->canvas->addBlock(inner);
    EXPECT_EQ(outer->canvas->animator(), w.container->animator());
    EXPECT_EQ(inner->canvas->animator(), w.container->animator());
    // An inner canvas that grows with animation makes the outer container lay out with animation.
    int passes = w.container->layoutPasses;
    outer->canvas->setFrameSizeWithBlockBounds(Rect(0, 0, 100, 40), true);
    EXPECT_EQ(w.container->layoutPasses, passes + 1);
    finishAnimations(w.container->animator());
    EXPECT_EQ(outer->canvas->frame().size, (Size{105, 70}));
}

TEST(PTBlockContainer, DrawsAWhiteRoundedBackgroundWithAGreyEdge) {
    RowContainer c(Rect(0, 0, 60, 40));
    c.setAttribute(Qt::WA_DontShowOnScreen);
    QImage image(60, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    c.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(30, 20), QColor(Qt::white));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0); // outside the rounded corner
    EXPECT_EQ(qAlpha(image.pixel(59, 39)), 0);
    QColor edge = image.pixelColor(30, 39); // the bottom edge (y = 0.5)
    EXPECT_NEAR(edge.redF(), 2.0 / 3, 0.05);
    // The outline: straight edges joined by quarter arcs of radius cornerWidth.
    QRectF box = c.backgroundPath().boundingRect();
    EXPECT_NEAR(box.left(), 0.5, 1e-6);
    EXPECT_NEAR(box.top(), 0.5, 1e-6);
    EXPECT_NEAR(box.right(), 59, 1e-6);
    EXPECT_NEAR(box.bottom(), 39, 1e-6);
    EXPECT_TRUE(c.backgroundPath().contains(QPointF(30, 20)));
    EXPECT_FALSE(c.backgroundPath().contains(QPointF(1.5, 1.5)));
    EXPECT_TRUE(c.backgroundPath().contains(QPointF(1.5, 20)));
}

// The face is filled in parts (plain rectangles, antialiased corners); together they must show
// exactly the rounded outline filled, at every pixel density, with no seam where the parts meet.
TEST(PTBlockContainer, BackgroundFilledInPartsLooksAsTheOutlineFilled) {
    struct Exposed : RowContainer {
        using RowContainer::RowContainer;
        using View::applyBoundsTransform;
    };
    for (Size size : {Size{60, 40}, Size{320, 130}})
        for (qreal ratio : {1.0, 1.5, 2.0}) {
            Exposed c(Rect(Point{0, 0}, size));
            c.setAttribute(Qt::WA_DontShowOnScreen);
            const QSize pixels = (QSizeF(c.size()) * ratio).toSize();
            QImage drawn(pixels, QImage::Format_ARGB32_Premultiplied), reference = drawn;
            drawn.setDevicePixelRatio(ratio);
            reference.setDevicePixelRatio(ratio);
            drawn.fill(Qt::transparent);
            reference.fill(Qt::transparent);
            c.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
            {
                QPainter p(&reference);
                c.applyBoundsTransform(p);
                p.setRenderHint(QPainter::Antialiasing);
                const QColor base = c.palette().color(QPalette::Base), text = c.palette().color(QPalette::Text);
                p.fillPath(c.backgroundPath(), base);
                p.strokePath(c.backgroundPath(), QPen(mixColor(base, text, 1.0 / 3), 1.0));
            }
            int most = 0;
            for (int y = 0; y < pixels.height(); ++y)
                for (int x = 0; x < pixels.width(); ++x) {
                    const QRgb a = drawn.pixel(x, y), b = reference.pixel(x, y);
                    most = std::max({most, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                                     std::abs(qGreen(a) - qGreen(b))});
                }
            // A few levels where two parts overlap under the outline's soft edge; a missed pixel is
            // half a step or more.
            EXPECT_LE(most, 12) << size.width << " x " << size.height << " at scale " << ratio;
        }
}

// A container that tells Qt it covers its rectangle must paint every pixel of it: the window's
// colour around the rounded face, the face inside.
TEST(PTBlockContainer, PaintingTheWindowBehindItsCornersCoversItsWholeRectangle) {
    for (Size size : {Size{60, 40}, Size{321.5f, 97.25f}})
        for (qreal ratio : {1.0, 1.5, 2.0}) {
            RowContainer c(Rect(Point{0, 0}, size));
            c.setAttribute(Qt::WA_DontShowOnScreen);
            c.setPaintsWindowBehindCorners(true);
            EXPECT_TRUE(c.testAttribute(Qt::WA_OpaquePaintEvent));
            QImage image((QSizeF(c.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::magenta);
            c.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            int uncovered = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor p = image.pixelColor(x, y);
                    if (p.red() > p.green() + 60 && p.blue() > p.green() + 60) ++uncovered;
                }
            EXPECT_EQ(uncovered, 0) << size.width << " x " << size.height << " at scale " << ratio;
            EXPECT_EQ(image.pixelColor(0, 0), c.palette().color(QPalette::Window)) << ratio;
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), c.palette().color(QPalette::Base));
        }
}

} // namespace
