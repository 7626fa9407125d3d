// Block rendering: the frame every block draws, the cached picture and when it is rebuilt, the
// selection veil, and pictures of one block (with its controls) and of several blocks.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

#include "BlockTestSupport.h"
#include "blocks/PTCurveBlock.h"
#include "containers/PTSoundBlock.h"
#include "platform/WidgetView.h"

namespace {

// Fills its lower half with its colour, counts how often it makes its cached picture, and lets the
// test draw it into an image with a chosen dirty rectangle.
class PaintedBlock : public PTBlock {
public:
    int recaches = 0;
    void draw(QPainter& painter) override {
        if (color().isValid()) painter.fillRect(QRectF(0, 0, width(), frame().size.height / 2), color());
    }
    void recacheImage() override {
        ++recaches;
        PTBlock::recacheImage();
    }
    QImage paint(const Rect& dirty) {
        QImage image(QSize(int(width()), int(frame().size.height)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        applyBoundsTransform(painter);
        drawRect(painter, dirty);
        return image;
    }

protected:
    std::shared_ptr<PTBlock> newInstance() const override { return std::make_shared<PaintedBlock>(); }
};

// A block with a real control in it, as the loop, fade and sound blocks have.
class ControlBlock : public PTBlock {
public:
    ControlBlock() {
        auto* label = new QLabel;
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, Qt::magenta);
        label->setPalette(palette);
        addSubview(std::make_shared<WidgetView>(label, Rect(10, 10, 20, 20)));
    }

protected:
    std::shared_ptr<PTBlock> newInstance() const override { return std::make_shared<ControlBlock>(); }
};

// Colours in image rows counted from the top, for a point given y-up in the block.
QColor at(const QImage& image, int x, int yUp) { return image.pixelColor(x, image.height() - 1 - yUp); }

TEST(PTBlockRendering, DrawsBackgroundContentOutlineAndTab) {
    auto b = std::make_shared<PaintedBlock>();
    b->setColor(Qt::green);
    QImage image = b->paint(b->bounds());
    EXPECT_EQ(at(image, 0, 20), QColor(Qt::black));  // outline, left
    EXPECT_EQ(at(image, 20, 49), QColor(Qt::black)); // outline, top
    EXPECT_EQ(at(image, 42, 40), QColor(Qt::black)); // the tab's left edge: x = 50 - 8
    EXPECT_EQ(at(image, 20, 10), QColor(Qt::green)); // content, lower half
    QColor background = at(image, 20, 40);
    EXPECT_GT(background.lightness(), 200); // the pale "block" image, not the white we started from
    EXPECT_NE(background, QColor(Qt::white));
    b->setResizable(false);
    EXPECT_NE(at(b->paint(b->bounds()), 42, 40), QColor(Qt::black));
    EXPECT_EQ(b->recaches, 0); // opacity 1 and no cache: never a picture of itself
}

TEST(PTBlockRendering, SelectionVeilCoversExactlyTheDirtyRectangle) {
    auto plain = std::make_shared<PaintedBlock>();
    auto selected = std::make_shared<PaintedBlock>();
    selected->setSelected(true);
    Rect dirty(10, 5, 20, 15);
    QImage a = plain->paint(dirty), b = selected->paint(dirty);
    for (int x = 1; x < 41; x += 3)
        for (int y = 1; y < 49; y += 3) {
            bool inside = pointInRect(Point{x + 0.5f, y + 0.5f}, dirty);
            if (inside)
                EXPECT_LT(at(b, x, y).lightness(), at(a, x, y).lightness()) << x << "," << y;
            else
                EXPECT_EQ(at(b, x, y), at(a, x, y)) << x << "," << y;
        }
}

TEST(PTBlockRendering, CacheIsRebuiltOnlyWhenStale) {
    auto b = std::make_shared<PaintedBlock>();
    b->setColor(Qt::blue);
    b->setUsesCachedImage(true);
    b->paint(b->bounds());
    EXPECT_EQ(b->recaches, 1);
    EXPECT_EQ(b->cachedImage().size(), QSize(50, 50));
    b->paint(b->bounds());
    b->setColor(Qt::red); // colour does not make it stale
    b->paint(b->bounds());
    EXPECT_EQ(b->recaches, 1);
    b->setWidth(80);
    QImage image = b->paint(b->bounds());
    EXPECT_EQ(b->recaches, 2);
    EXPECT_EQ(b->cachedImage().size(), QSize(80, 50));
    EXPECT_EQ(at(image, 40, 10), QColor(Qt::red)); // drawn from the new picture
    // Partial opacity draws from the cache too, composited with that fraction.
    auto faint = std::make_shared<PaintedBlock>();
    faint->setColor(Qt::black);
    faint->setOpacity(0.5f);
    faint->setNeedsToUpdateCachedImage(true);
    QImage f = faint->paint(faint->bounds());
    EXPECT_EQ(faint->recaches, 1);
    EXPECT_NEAR(at(f, 20, 10).lightness(), 128, 3); // half black over white
}

TEST(PTBlockRendering, PictureShowsTheBlocksControlsAndIgnoresItsHiddenFlag) {
    TestContainer container;
    auto b = std::make_shared<ControlBlock>();
    container.addBlock(b);
    b->setWidth(60);
    b->setHidden(true);
    QImage picture = b->image();
    ASSERT_EQ(picture.deviceIndependentSize(), QSizeF(60, 50));
    EXPECT_EQ(at(picture, 20, 20), QColor(Qt::magenta)); // the label, 10..30 up from the bottom
    EXPECT_EQ(at(picture, 0, 20), QColor(Qt::black));
    EXPECT_NE(at(picture, 45, 20), QColor(Qt::magenta));
}

TEST(PTBlockRendering, PictureOfSeveralBlocksPlacesEachWhereItLies) {
    TestContainer container(Rect(0, 0, 400, 100)); // its own window
    QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    PTBlockArray blocks;
    for (const QColor& c : colours) {
        auto b = std::make_shared<PaintedBlock>();
        b->setColor(c);
        container.addBlock(b);
        blocks.push_back(b);
    }
    blocks[1]->setWidth(70);
    EXPECT_TRUE(PTBlockArray().image().isNull());
    EXPECT_EQ(PTBlockArray{blocks[0]}.image().size(), QSize(50, 50));
    QImage picture = blocks.image();
    ASSERT_EQ(picture.deviceIndependentSize(), QSizeF(170, 50));
    EXPECT_EQ(at(picture, 25, 10), QColor(Qt::red));
    EXPECT_EQ(at(picture, 85, 10), QColor(Qt::green));
    EXPECT_EQ(at(picture, 145, 10), QColor(Qt::blue));
    EXPECT_EQ(at(picture, 50, 10), QColor(Qt::black)); // the green block's left outline
}

// A widget drawn the way the window's backing store draws it, at a pixel density of its own.
QImage renderAt(QWidget& widget, qreal ratio) {
    QImage image((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Detail: the sum of squared differences between neighbouring pixels. A sharp edge changes in one
// pixel, an edge scaled up spreads the same change over two and counts half.
double detail(const QImage& image) {
    double sum = 0;
    for (int y = 0; y + 1 < image.height(); ++y)
        for (int x = 0; x + 1 < image.width(); ++x) {
            const int v = qGray(image.pixel(x, y));
            const int right = qGray(image.pixel(x + 1, y)) - v, down = qGray(image.pixel(x, y + 1)) - v;
            sum += right * right + down * down;
        }
    return sum;
}

TEST(PTBlockRendering, CachedPictureIsDrawnAtTheScreensPixelDensity) {
    // A sound block draws from its cached picture; its envelope rises in a slant across the block.
    PTBlockArray wave{std::make_shared<PTSineBlock>(0.0, 1.0)};
    PTBlockArray amplitude{std::make_shared<PTLineBlock>(0.0, 1.0)};
    PTBlockArray frequency{std::make_shared<PTLineBlock>(-1.0, 1.0)};
    auto sound = std::make_shared<PTSoundBlock>(wave, amplitude, frequency, 220.0, 8000.0, 800);
    sound->setWidth(120);
    sound->setAttribute(Qt::WA_DontShowOnScreen);

    const QImage single = renderAt(*sound, 1);
    ASSERT_EQ(sound->cachedImage().size(), QSize(120, 50));
    const QImage sharp = renderAt(*sound, 2);
    // The picture is made anew at two pixels a point, not the one-pixel picture stretched.
    EXPECT_EQ(sound->cachedImage().size(), QSize(240, 100));
    EXPECT_EQ(sound->cachedImage().devicePixelRatio(), 2.0);
    const QImage upscaled = single.scaled(sharp.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(detail(sharp), 1.3 * detail(upscaled));
    // Drawn on the same surface again, the picture is kept; back at one pixel a point it follows.
    const QImage cached = sound->cachedImage();
    renderAt(*sound, 2);
    EXPECT_EQ(sound->cachedImage().cacheKey(), cached.cacheKey());
    renderAt(*sound, 1);
    EXPECT_EQ(sound->cachedImage().size(), QSize(120, 50));
}

TEST(PTBlockRendering, FramesOffWholePixelsLeaveNoSeamAndLoseNoEdge) {
    // Blocks whose edges fall between pixels, as fractional screen scales and resizing by the pointer
    // make them: each fills its whole-pixel widget, outline included.
    struct Case {
        float x, width;
    };
    const Case cases[] = {{10.4f, 57.2f}, {12.6f, 57.3f}, {3.5f, 49.5f}, {7.0f, 50.0f}};
    for (qreal ratio : {1.0, 1.5, 2.0})
        for (const Case& c : cases) {
            TestContainer container(Rect(0, 0, 200, 60));
            container.setAttribute(Qt::WA_DontShowOnScreen);
            auto first = std::make_shared<PaintedBlock>(), second = std::make_shared<PaintedBlock>();
            for (const auto& b : {first, second}) {
                b->setColor(Qt::blue);
                container.addBlock(b);
                b->setWidth(c.width);
            }
            first->setFrameOrigin(Point{c.x, 0});
            second->setFrameOrigin(Point{c.x + c.width, 0});
            const QImage image = renderAt(container, ratio);
            const int left = first->geometry().left(), right = second->geometry().right() + 1;
            const int row = int((60 - 12) * ratio); // in the coloured lower half, 12 points up
            for (int px = int(std::ceil(left * ratio)); px < int(right * ratio); ++px)
                EXPECT_LT(image.pixelColor(px, row).lightness(), 200)
                    << "a seam at pixel " << px << ", scale " << ratio << ", x " << c.x << ", width " << c.width;
            // The second block's right outline, in the last pixel column it covers.
            EXPECT_LT(image.pixelColor(int(right * ratio) - 1, int(30 * ratio)).lightness(), 60)
                << "the right edge, scale " << ratio << ", x " << c.x << ", width " << c.width;
        }
}

// A sine block that always draws itself directly, as every block did before faces were kept.
class DirectSine : public PTSineBlock {
public:
    using PTSineBlock::PTSineBlock;

protected:
    bool faceOutline(QPainterPath&) const override { return false; }
};

// The largest difference of any colour channel between two images of the same size.
int largestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

TEST(PTBlockRendering, OutlineBlocksKeepTheirFaceUntilSomethingItShowsChanges) {
    auto kept = std::make_shared<PTSineBlock>(0.2, 0.9);
    auto direct = std::make_shared<DirectSine>(0.2, 0.9);
    for (const auto& b : {std::static_pointer_cast<PTBlock>(kept), std::static_pointer_cast<PTBlock>(direct)}) {
        b->setAttribute(Qt::WA_DontShowOnScreen);
        b->setColor(Qt::red);
        b->setWidth(73.5f); // off whole pixels: the picture must still lie exactly on the widget
    }
    for (qreal ratio : {1.0, 1.5, 2.0})
        EXPECT_LE(largestDifference(renderAt(*kept, ratio), renderAt(*direct, ratio)), 2) << "scale " << ratio;
    EXPECT_TRUE(direct->facePicture().isNull());

    renderAt(*kept, 2);
    qint64 face = kept->facePicture().cacheKey();
    renderAt(*kept, 2);
    EXPECT_EQ(kept->facePicture().cacheKey(), face) << "nothing changed";
    EXPECT_EQ(kept->facePicture().size(), QSize(2 * kept->QWidget::width(), 100));
    // Each change of what the face shows draws it anew, and the drawing shows the change.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"colour", [&] { kept->setColor(Qt::blue); }},
        {"values", [&] { kept->setRightValue(0.1); }},
        {"flip", [&] { kept->setFlipped(true); }},
        {"width", [&] { kept->setWidth(90); }},
        {"tab", [&] { kept->setResizable(false); }},
    };
    for (const auto& [what, change] : changes) {
        const QImage before = renderAt(*kept, 2);
        change();
        const QImage after = renderAt(*kept, 2);
        EXPECT_NE(kept->facePicture().cacheKey(), face) << what;
        face = kept->facePicture().cacheKey();
        EXPECT_TRUE(before.size() != after.size() || largestDifference(before, after) > 50) << what;
    }
}

} // namespace
