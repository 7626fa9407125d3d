// Views: float frames as the truth, y-up placement of widgets, order, hiding, autoresizing,
// conversions and drawing with y up.
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QSlider>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "platform/Drawing.h"
#include "platform/View.h"
#include "platform/WidgetView.h"

namespace {

class FlippedView : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

std::shared_ptr<View> child(View& parent, const Rect& frame) {
    auto v = std::make_shared<View>(frame);
    parent.addSubview(v);
    return v;
}

TEST(Geometry, UnionIgnoresEmptyRectangles) {
    struct Case {
        Rect a, b, expected;
    } cases[] = {
        {Rect(0, 0, 10, 10), Rect(20, 5, 10, 10), Rect(0, 0, 30, 15)},
        {Rect(), Rect(5, 5, 10, 10), Rect(5, 5, 10, 10)},
        {Rect(100, 100, 0, 50), Rect(5, 5, 10, 10), Rect(5, 5, 10, 10)}, // zero width adds nothing
        {Rect(5, 5, 10, 10), Rect(-50, -50, 10, -3), Rect(5, 5, 10, 10)},
        {Rect(3, 4, 0, 0), Rect(7, 8, 5, 0), Rect()},
    };
    for (const auto& c : cases) EXPECT_EQ(unionRect(c.a, c.b), c.expected);
}

TEST(View, FloatFrameIsKeptWhileTheWidgetGetsRoundedEdgesYUp) {
    View parent(Rect(0, 0, 200, 100));
    auto v = child(parent, Rect(10.3f, 20.7f, 50.25f, 30.5f));
    EXPECT_EQ(v->frame(), Rect(10.3f, 20.7f, 50.25f, 30.5f));
    // y turned over inside the 100-pixel parent: top = 100 - 51.2, bottom = 100 - 20.7.
    EXPECT_EQ(v->geometry(), QRect(10, 49, 51, 30));

    // The parent grows: the child keeps its float frame and stays at the same distance from the bottom.
    parent.setFrameSize(Size{200, 150});
    EXPECT_EQ(v->frame(), Rect(10.3f, 20.7f, 50.25f, 30.5f));
    EXPECT_EQ(v->geometry(), QRect(10, 99, 51, 30));

    // Showing and laying out do not write the rounded geometry back into the frame.
    parent.show();
    QApplication::processEvents();
    EXPECT_EQ(v->frame(), Rect(10.3f, 20.7f, 50.25f, 30.5f));
}

TEST(View, AdjacentFramesTileWithoutGapsAfterRounding) {
    View parent(Rect(0, 0, 200, 50));
    auto a = child(parent, Rect(0, 0, 33.4f, 50));
    auto b = child(parent, Rect(33.4f, 0, 33.4f, 50));
    EXPECT_EQ(a->geometry().right() + 1, b->geometry().left());
}

TEST(View, TopmostViewTakesOverTheSizeItsQtParentGivesIt) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new View(Rect(0, 0, 100.5f, 40.25f));
    layout->addWidget(top);
    EXPECT_EQ(top->frame().size, (Size{100.5f, 40.25f})); // not yet resized from outside
    window.resize(300, 200);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(top->frame().size, (Size{300, 200}));
}

TEST(View, FlippedSuperviewPlacesChildrenFromTheTop) {
    FlippedView parent(Rect(0, 0, 100, 100));
    auto v = std::make_shared<View>(Rect(5, 10, 20, 30));
    parent.addSubview(v);
    EXPECT_EQ(v->geometry(), QRect(5, 10, 20, 30));
}

TEST(View, FrameChangedIsSignalledForRealChangesOnly) {
    View v(Rect(0, 0, 10, 10));
    QSignalSpy spy(&v, &View::frameChanged);
    v.setFrameOrigin(Point{0, 0});
    v.setFrameSize(Size{10, 10});
    EXPECT_EQ(spy.count(), 0);
    v.setFrameOrigin(Point{1, 0});
    v.setFrameSize(Size{11, 10});
    EXPECT_EQ(spy.count(), 2);
}

TEST(View, SubviewsKeepTheirOrderAndInsertionRelativeToASibling) {
    View parent(Rect(0, 0, 100, 100));
    auto a = child(parent, Rect());
    auto c = child(parent, Rect());
    auto b = std::make_shared<View>();
    parent.addSubview(b, Ordering::Above, a.get());
    auto first = std::make_shared<View>();
    parent.addSubview(first, Ordering::Below, nullptr);
    std::vector<View*> order;
    for (auto& s : parent.subviews()) order.push_back(s.get());
    EXPECT_EQ(order, (std::vector<View*>{first.get(), a.get(), b.get(), c.get()}));
    // Qt's stacking follows: later subviews are drawn above earlier ones.
    std::vector<View*> stacking;
    for (QObject* o : parent.children())
        if (auto* v = qobject_cast<View*>(o)) stacking.push_back(v);
    EXPECT_EQ(stacking, order);

    // Moving a subview within the same superview.
    parent.addSubview(c, Ordering::Below, a.get());
    EXPECT_EQ(parent.indexOfSubview(c.get()), 1);
    EXPECT_EQ(parent.subviews().size(), 4u);
}

TEST(View, SuperviewOwnsSubviewsThroughSharedReferences) {
    std::weak_ptr<View> gone;
    std::shared_ptr<View> kept;
    {
        View parent(Rect(0, 0, 100, 100));
        auto a = child(parent, Rect());
        kept = child(parent, Rect());
        gone = a;
        a.reset();
        EXPECT_FALSE(gone.expired());
        gone.lock()->removeFromSuperview();
        EXPECT_TRUE(gone.expired()); // the superview held the last reference
    }
    // The superview went; a subview someone else holds survives, detached.
    EXPECT_EQ(kept->superview(), nullptr);
    EXPECT_EQ(kept->parentWidget(), nullptr);
}

TEST(View, HiddenIsTheViewsOwnFlag) {
    View parent(Rect(0, 0, 100, 100));
    auto v = child(parent, Rect(0, 0, 10, 10));
    EXPECT_FALSE(v->isHidden()); // even though the parent was never shown
    parent.setHidden(true);
    EXPECT_FALSE(v->isHidden());
    EXPECT_TRUE(v->isHiddenOrHasHiddenAncestor());
    v->setHidden(true);
    auto keep = v;
    v->removeFromSuperview();
    parent.addSubview(v);
    EXPECT_TRUE(v->isHidden()); // survives reparenting
    v->setHidden(false);
    parent.setHidden(false);
    parent.show();
    EXPECT_TRUE(v->isVisible());
}

TEST(View, AutoresizingMasksShareTheChangeEvenly) {
    struct Case {
        unsigned mask;
        Rect expected;
    } cases[] = {
        // Parent grows from 200x100 to 260x140; child starts at (20, 10, 50, 30).
        {ViewNotSizable, Rect(20, 10, 50, 30)},
        {ViewWidthSizable, Rect(20, 10, 110, 30)},
        {ViewMinXMargin | ViewMinYMargin, Rect(80, 50, 50, 30)},  // 9: stays at the top right
        {ViewMaxXMargin | ViewMinYMargin, Rect(20, 50, 50, 30)},  // 12: stays at the top left
        {ViewHeightSizable, Rect(20, 10, 50, 70)},                // 16
        {ViewMaxXMargin | ViewMaxYMargin, Rect(20, 10, 50, 30)},  // 36: stays at the bottom left
        {ViewWidthSizable | ViewMaxXMargin, Rect(20, 10, 80, 30)}, // the change split in two
    };
    for (const auto& c : cases) {
        View parent(Rect(0, 0, 200, 100));
        auto v = child(parent, Rect(20, 10, 50, 30));
        v->setAutoresizingMask(c.mask);
        parent.setFrameSize(Size{260, 140});
        EXPECT_EQ(v->frame(), c.expected) << "mask " << c.mask;
    }
}

TEST(View, RealControlsFollowTheirMasks) {
    View parent(Rect(0, 0, 200, 100));
    auto* slider = new QSlider(Qt::Horizontal);
    auto host = std::make_shared<WidgetView>(slider, Rect(10, 70, 100, 20), ViewWidthSizable | ViewMinYMargin);
    parent.addSubview(host);
    EXPECT_EQ(host->geometry(), QRect(10, 10, 100, 20));
    parent.setFrameSize(Size{250, 150});
    EXPECT_EQ(host->frame(), Rect(10, 120, 150, 20));
    EXPECT_EQ(host->geometry(), QRect(10, 10, 150, 20)); // still 10 pixels below the top
    EXPECT_EQ(slider->geometry(), QRect(0, 0, 150, 20));
    parent.setAutoresizesSubviews(false);
    parent.setFrameSize(Size{300, 150});
    EXPECT_EQ(host->frame(), Rect(10, 120, 150, 20));
}

TEST(View, ConvertsBetweenNestedAndFlippedViews) {
    View window(Rect(0, 0, 400, 300)); // a topmost view is its own window
    auto flipped = std::make_shared<FlippedView>(Rect(50, 100, 200, 150));
    window.addSubview(flipped);
    auto inner = std::make_shared<View>(Rect(10, 20, 100, 40)); // y down inside the flipped view
    flipped->addSubview(inner);
    inner->setBoundsOrigin(Point{5, 0});

    struct Case {
        Point inInner, inWindow;
    } cases[] = {
        // inner's (5,0) is its lower left: 20 + 40 = 60 down from the flipped view's top.
        {Point{5, 0}, Point{60, 100 + 150 - 60}},
        {Point{15, 40}, Point{70, 100 + 150 - 20}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inner->convertPointToView(c.inInner, nullptr), c.inWindow);
        EXPECT_EQ(inner->convertPointFromView(c.inWindow, nullptr), c.inInner);
    }
    // Between two views of the tree, both ways, and rectangles come out normalised.
    auto sibling = std::make_shared<View>(Rect(300, 0, 50, 50));
    window.addSubview(sibling);
    Point p = inner->convertPointToView(Point{5, 0}, sibling.get());
    EXPECT_EQ(p, (Point{60 - 300, 190}));
    EXPECT_EQ(sibling->convertPointToView(p, inner.get()), (Point{5, 0}));
    EXPECT_EQ(inner->convertRectToView(Rect(5, 0, 10, 40), nullptr), Rect(60, 190, 10, 40));
    EXPECT_EQ(flipped->convertRectFromView(Rect(60, 190, 10, 40), nullptr), Rect(10, 20, 10, 40));
}

TEST(View, WindowCoordinatesOfAViewInsideAPlainWindow) {
    QWidget window;
    window.resize(300, 200);
    auto* top = new View(Rect(0, 0, 100, 80));
    top->setParent(&window);
    top->move(20, 30); // the Qt parent places a topmost view
    auto v = std::make_shared<View>(Rect(10, 5, 20, 20));
    top->addSubview(v);
    // v's origin is 5 above top's bottom edge, which lies 30 + 80 = 110 pixels below the window's top.
    EXPECT_EQ(v->convertPointToView(Point{0, 0}, nullptr), (Point{30, 200 - 110 + 5}));
    EXPECT_EQ(v->convertPointFromView(Point{30, 95}, nullptr), (Point{0, 0}));
}

class RedCorner : public View {
public:
    using View::View;
    void drawRect(QPainter& painter, const Rect&) override { painter.fillRect(QRectF(0, 0, 10, 10), Qt::red); }
};

TEST(View, DrawsWithYUp) {
    RedCorner v(Rect(0, 0, 40, 30));
    QImage image = v.grab().toImage();
    EXPECT_EQ(image.pixelColor(2, 27), QColor(Qt::red)); // lower left in pixels
    EXPECT_NE(image.pixelColor(2, 2), QColor(Qt::red));
}

TEST(Drawing, TangentArcRoundsTheCornerAndEndsOnTheSecondLeg) {
    QPainterPath path(QPointF(0, 0));
    appendArcFromPoint(path, QPointF(10, 0), QPointF(10, 10), 3);
    EXPECT_NEAR(path.currentPosition().x(), 10, 1e-9);
    EXPECT_NEAR(path.currentPosition().y(), 3, 1e-9);
    QPointF first = path.elementAt(1);
    EXPECT_NEAR(first.x(), 7, 1e-9); // the straight part stops where the arc begins
    EXPECT_NEAR(first.y(), 0, 1e-9);
    // The arc passes at radius 3 from its centre (7, 3), not through the corner.
    QPointF mid = path.pointAtPercent(0.85);
    EXPECT_NEAR(std::hypot(mid.x() - 7, mid.y() - 3), 3, 0.05);
}

} // namespace
