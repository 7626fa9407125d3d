// The list operations, the help button and the image drawing shorthands.
#include <QAbstractButton>
#include <QPainter>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "extensions/ArrayExtensions.h"
#include "extensions/HelpButton.h"
#include "extensions/ImageDrawing.h"

namespace {

// Records how the list helpers call their elements: asked counts the calls to ask, and received
// keeps the bools in the order they arrived.
struct Element {
    bool answer = false;
    float value = 0;
    int asked = 0;
    std::vector<bool> received;
    bool ask() {
        ++asked;
        return answer;
    }
    float amount() const { return value; }
    void take(bool b) { received.push_back(b); }
    void takeTwo(bool a, bool b) {
        received.push_back(a);
        received.push_back(b);
    }
};

TEST(ArrayExtensions, LogicalOrStopsAtTheFirstYes) {
    auto a = std::make_shared<Element>(), b = std::make_shared<Element>(), c = std::make_shared<Element>();
    b->answer = true;
    std::vector<std::shared_ptr<Element>> list{a, b, c};
    EXPECT_TRUE(logicalOrWithSelector(list, &Element::ask));
    // The answers are no, yes, no, so a and b are asked once each and c not at all: 1 + 1 + 0 = 2.
    // Asking c as well would make it 3.
    EXPECT_EQ(a->asked + b->asked + c->asked, 2);
    b->answer = false;
    EXPECT_FALSE(logicalOrWithSelector(list, &Element::ask));
    EXPECT_FALSE(logicalOrWithSelector(std::vector<Element*>{}, &Element::ask));
}

TEST(ArrayExtensions, PerformWithBoolsAndSumInFloat) {
    Element a, b;
    std::vector<Element*> list{&a, &b};
    makeObjectsPerformSelectorWithBool(list, &Element::take, true);
    makeObjectsPerformSelectorWithBool(list, &Element::takeTwo, false, true);
    EXPECT_EQ(b.received, (std::vector<bool>{true, false, true}));
    a.value = 16777216.0f; // 2^24: adding 1 in float arithmetic is lost
    b.value = 1.0f;
    // A float has 24 significant bits, so 16777217 has no float of its own and the tie rounds to
    // the even 16777216. A sum kept in double would come to 16777217 and fail here.
    EXPECT_EQ(sumWithSelector(list, &Element::amount), 16777216.0f);
    EXPECT_EQ(sumWithSelector(std::vector<Element*>{}, &Element::amount), 0.0f);
}

TEST(HelpButton, SizedByControlSizeAndPlacedNowhere) {
    // Starts above any expected width; each size must then be strictly narrower than the one
    // before, so the order of the list matters.
    int previous = 1000;
    for (int size : {RegularControlSize, SmallControlSize, MiniControlSize}) {
        // The button has no parent that would delete it, so the test owns it.
        std::unique_ptr<QAbstractButton> button(helpButtonWithControlSize(size));
        EXPECT_EQ(button->parentWidget(), nullptr);
        EXPECT_LT(button->width(), previous);
        EXPECT_EQ(button->width(), button->height());
        EXPECT_FALSE(button->accessibleName().isEmpty());
        previous = button->width();
    }
}

TEST(HelpButton, DrawsARoundLightDiscWithADarkQuestionMarkSharpAtEachDensity) {
    std::unique_ptr<QAbstractButton> button(helpButtonWithControlSize(RegularControlSize));
    button->setAttribute(Qt::WA_DontShowOnScreen);
    for (qreal ratio : {1.0, 2.0}) {
        QImage look[2];
        for (bool pressed : {false, true}) {
            button->setDown(pressed);
            QImage& image = look[pressed];
            // The image is the button's size in points times the ratio. The device pixel ratio
            // must be set before rendering, so that the painter still works in points.
            image = QImage((QSizeF(button->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            // DrawChildren alone leaves out the window background, which the default flags would
            // paint into the corners that must stay transparent.
            button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        const int side = look[0].width();
        EXPECT_EQ(qAlpha(look[0].pixel(0, 0)), 0) << "round, scale " << ratio;
        // Sampled on the middle column, 12% down from the top edge, to read the face and not the
        // question mark.
        const QColor face = look[0].pixelColor(side / 2, int(side * 0.12));
        EXPECT_GT(face.lightness(), 200) << "scale " << ratio;
        EXPECT_LT(look[1].pixelColor(side / 2, int(side * 0.12)).lightness(), face.lightness() - 20) << ratio;
        // The question mark: dark pixels about the middle, as many more at twice the density as its
        // area grows (drawn at the density, not scaled up from one pixel a point).
        int dark = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (qAlpha(look[0].pixel(x, y)) == 255 && look[0].pixelColor(x, y).lightness() < 90) ++dark;
        // The threshold grows with the pixels per point: more than 6 dark pixels at ratio 1, more
        // than 24 at ratio 2.
        EXPECT_GT(dark, int(6 * ratio * ratio)) << "scale " << ratio;
    }
}

TEST(ImageDrawing, ImagesStandUprightInAYUpPainterAndTakeTheFraction) {
    QImage source(2, 2, QImage::Format_ARGB32_Premultiplied);
    source.setPixelColor(0, 0, Qt::red); // top row red
    source.setPixelColor(1, 0, Qt::red);
    source.setPixelColor(0, 1, Qt::blue);
    source.setPixelColor(1, 1, Qt::blue);
    QImage target(20, 20, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    {
        QPainter painter(&target);
        // Together with the scale this maps y to 20 - y, so y = 20 lands on the top row. Without a
        // flip back in the drawing, red would come out at the bottom.
        painter.translate(0, 20);
        painter.scale(1, -1); // y up
        drawImageInRect(painter, source, Rect(0, 0, 20, 20));
    }
    EXPECT_EQ(target.pixelColor(10, 2), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(10, 17), QColor(Qt::blue));

    target.fill(Qt::white);
    {
        QPainter painter(&target);
        drawImageAtPoint(painter, source, Point{5, 5}, CompositeSourceOver, 0.5f);
        drawImage(painter, source);
    }
    // The painter's block has ended by now, so the painting is finished before the pixels are
    // read.
    EXPECT_EQ(target.pixelColor(0, 0), QColor(Qt::red));
    // Red has green 0 and white 255, so half of each gives about 127.5. The second image covers
    // only pixels 0 and 1 each way and leaves this one alone.
    EXPECT_NEAR(target.pixelColor(5, 5).green(), 128, 2); // half red over white
    EXPECT_EQ(imageSize(source), (Size{2, 2}));
}

} // namespace
