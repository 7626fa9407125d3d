// Curve blocks: outlines, drawing below the line, synthesizers by position, flipping with undo,
// copying.
#include <QPainter>
#include <cmath>
#include <QApplication>
#include <gtest/gtest.h>

#include "BlockTestSupport.h"
#include "blocks/PTCurveBlock.h"
#include "synthesis/PTLineSynthesizer.h"
#include "synthesis/PTSineSynthesizer.h"

namespace {

// The outline's corners in order; a path stores a point repeated in place only once.
std::vector<QPointF> pointsOf(const QPainterPath& path) {
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) points.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return points;
}
// Drops a point only when it equals the one just before it, so an expected outline can list its
// corners in full even where two fall together. With a left value of 0 the start and first curve
// point are both (0, 0) and become one; the closing (0, 0) stays, as (49, 0) stands before it.
std::vector<QPointF> withoutRepeats(const std::vector<QPointF>& points) {
    std::vector<QPointF> out;
    for (const QPointF& p : points)
        if (out.empty() || out.back() != p) out.push_back(p);
    return out;
}

TEST(PTCurveBlock, StartsFromZeroToOneAboveTheLine) {
    PTLineBlock b;
    EXPECT_EQ(b.leftValue(), 0.0);
    EXPECT_EQ(b.rightValue(), 1.0);
    EXPECT_EQ(b.frame(), Rect(0, 0, 50, 50));
    EXPECT_EQ(b.minWidth(), 20.0f);
    EXPECT_FALSE(b.allowsDoubleSize());
    // A block that does not allow double size refuses to take both halves, and the refused call
    // must leave the position as it was.
    EXPECT_THROW(b.setPosition(PTBlockPositionBoth), PTBlockException);
    EXPECT_EQ(b.position(), PTBlockPositionUpper);
    EXPECT_TRUE(PTCurveBlock().path().isEmpty());
    PTSineBlock s(0.3, 0.7);
    EXPECT_EQ(s.leftValue(), 0.3);
    EXPECT_EQ(s.rightValue(), 0.7);
}

TEST(PTCurveBlock, LineOutlineJoinsTheTwoValues) {
    PTLineBlock b;
    // Close returns to the start.
    EXPECT_EQ(pointsOf(b.path()), withoutRepeats({{0, 0}, {0, 0}, {49, 49}, {49, 0}, {0, 0}}));
    // Equal values give a flat top. The outline spans one less than the frame each way, so 0.5
    // gives a height of 0.5 * 49 = 24.5 and a width of 80 ends at x = 79.
    PTLineBlock c(0.5, 0.5);
    c.setWidth(80);
    EXPECT_EQ(pointsOf(c.path()), withoutRepeats({{0, 0}, {0, 24.5}, {79, 24.5}, {79, 0}, {0, 0}}));
}

TEST(PTCurveBlock, SineOutlineFollowsAQuarterSine) {
    constexpr double halfPi = 1.5707963267948966;
    // A rising curve runs the sine from 0 to a quarter turn; a falling one starts a quarter turn
    // later, where the sine goes from 1 back to 0. With equal values top and bottom coincide, so
    // the phase has no effect.
    struct Case {
        double left, right, phase;
    } cases[] = {{0, 1, 0}, {1, 0, halfPi}, {0.25, 0.75, 0}, {0.5, 0.5, 0}};
    for (const Case& k : cases) {
        PTSineBlock b(k.left, k.right);
        float top = float(std::max(k.left, k.right) * 49), bottom = float(std::min(k.left, k.right) * 49);
        std::vector<QPointF> expected{{0, 0}};
        for (int i = 0; i < 25; ++i) // 49 * 0.5 + 1 = 25.5 points, truncated
            expected.emplace_back(float(i) * 49.0f / 24.0f,
                                  float((top - bottom) * std::sin(i * halfPi / 24 + k.phase) + bottom));
        expected.emplace_back(49, 0);
        expected.emplace_back(0, 0);
        EXPECT_EQ(pointsOf(b.path()), withoutRepeats(expected)) << k.left << " " << k.right;
        // Checks the expectation itself: index 0 is the starting corner, so the curve's ends are
        // at 1 and 25. For 0.25 to 0.75 they lie at 12.25 and 36.75.
        EXPECT_NEAR(expected[1].y(), k.left * 49, 1e-4);
        EXPECT_NEAR(expected[25].y(), k.right * 49, 1e-4);
    }
}

TEST(PTCurveBlock, SynthesizersTakeTheirSignFromThePosition) {
    for (int32_t position : {PTBlockPositionUpper, PTBlockPositionLower}) {
        bool negative = position == PTBlockPositionLower;
        PTLineBlock line(0.2, 0.9);
        PTSineBlock sine(0.9, 0.2);
        line.setPosition(position);
        sine.setPosition(position);
        auto ls = line.synthesizerWithSampleCount(7), ss = sine.synthesizerWithSampleCount(7);
        PTLineSynthesizer lineByHand(0.2, 0.9, negative, 7);
        PTSineSynthesizer sineByHand(0.9, 0.2, negative, 7);
        ASSERT_EQ(ls->sampleCount(), 7u);
        // Each nextSample() call moves its synthesizer on, so both sides are read in step, once
        // per pass.
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(ls->nextSample(), lineByHand.nextSample());
            EXPECT_EQ(ss->nextSample(), sineByHand.nextSample());
        }
        // A new synthesizer is needed here, since the seven samples of the first are used up. It
        // starts at the left value, negated below the line.
        EXPECT_EQ(line.synthesizerWithSampleCount(4)->nextSample(), negative ? -0.2 : 0.2);
    }
}

TEST(PTCurveBlock, FlipSwapsTheValuesAndUndoSwapsThemBack) {
    BlockTestWindow w;
    auto b = std::make_shared<PTSineBlock>(0.2, 0.9);
    w.add(b);
    b->setFlipped(false); // the current flag: nothing
    EXPECT_EQ(b->leftValue(), 0.2);
    b->setFlipped(true);
    EXPECT_EQ(b->leftValue(), 0.9);
    EXPECT_EQ(b->rightValue(), 0.2);
    QApplication::processEvents();
    // One undo has to bring back the flag and both values together.
    w.undo().undo();
    EXPECT_FALSE(b->flipped());
    EXPECT_EQ(b->leftValue(), 0.2);
    EXPECT_EQ(b->rightValue(), 0.9);
    w.undo().redo();
    EXPECT_TRUE(b->flipped());
    EXPECT_EQ(b->leftValue(), 0.9);
}

TEST(PTCurveBlock, CopiesCarryBothValues) {
    auto b = std::make_shared<PTLineBlock>(0.2, 0.9);
    b->setFlipped(true); // values 0.9, 0.2
    b->setPosition(PTBlockPositionLower);
    b->setWidth(70);
    auto c = std::dynamic_pointer_cast<PTLineBlock>(b->copy());
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->flipped());
    // Unequal values show whether the copy swapped them again while taking over the flag, which
    // would give 0.2 and 0.9.
    EXPECT_EQ(c->leftValue(), 0.9);
    EXPECT_EQ(c->rightValue(), 0.2);
    EXPECT_EQ(c->position(), PTBlockPositionLower);
    EXPECT_EQ(c->width(), 70.0f);
    EXPECT_TRUE(std::dynamic_pointer_cast<PTSineBlock>(std::make_shared<PTSineBlock>()->copy()));
}

// Rendered: a rising line block above the line is filled at its bottom right; below the line the
// shape hangs from the top edge.
TEST(PTCurveBlock, DrawsItsShapeHangingFromTheTopBelowTheLine) {
    for (int32_t position : {PTBlockPositionUpper, PTBlockPositionLower}) {
        auto b = std::make_shared<PTLineBlock>();
        b->setColor(Qt::red);
        b->setPosition(position);
        b->setAttribute(Qt::WA_DontShowOnScreen);
        QImage image(50, 50, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, so pixels outside the shape keep
        // the transparent fill.
        b->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Image y grows downwards. At x = 40 the shape is about 40 high: above the line it covers
        // roughly y = 9 to 49, which takes in 44 but not 5; hanging from the top it covers 0 to
        // 40, which takes in 5 but not 44.
        QColor nearBottom = image.pixelColor(40, 44), nearTop = image.pixelColor(40, 5);
        QColor filled = position == PTBlockPositionUpper ? nearBottom : nearTop;
        QColor empty = position == PTBlockPositionUpper ? nearTop : nearBottom;
        EXPECT_EQ(filled, QColor(Qt::red)) << position;
        EXPECT_NE(empty, QColor(Qt::red)) << position;
    }
}

} // namespace
