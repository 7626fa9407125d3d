// Light and dark colour schemes: what the canvas draws (its face, the middle line, a drag's
// placeholder, the rubber band) takes its shades from the palette and stays distinct from the canvas;
// blocks keep their colours, and the sound block's button images follow the buttons' colours.
#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QStyle>
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTSelectionRectangle.h"
#include "containers/PTSoundBlock.h"
#include "containers/PTWaveCanvas.h"
#include "platform/Application.h"

namespace {

QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta); // nothing of it may show where the canvas paints
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int contrast(const QColor& a, const QColor& b) {
    return std::abs(a.lightness() - b.lightness());
}

// The pixel at the centre of a rectangle given y-up in a view's bounds.
QPoint pixelOf(const View& view, const Rect& r) {
    const QPoint origin = view.geometry().topLeft();
    return origin + QPoint(int(r.minX() + r.width() / 2), view.height() - 1 - int(r.minY() + r.height() / 2));
}

struct Scheme {
    const char* name;
    QPalette palette;
};

TEST(ColourScheme, CanvasMarksStayDistinctAndBlocksKeepTheirColours) {
    const Scheme schemes[] = {{"light", QApplication::style()->standardPalette()},
                              {"dark", Application::darkPalette()}};
    QColor blockColour[2];
    for (int i = 0; i < 2; ++i) {
        const Scheme& s = schemes[i];
        // In a scroll area, as in the window: the canvas is as wide as the area, room beside its blocks.
        QScrollArea area;
        area.setAttribute(Qt::WA_DontShowOnScreen);
        area.setFrameShape(QFrame::NoFrame);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setPalette(s.palette);
        auto* owned = new PTWaveCanvas(Rect(0, 0, 320, 120));
        area.setWidget(owned);
        area.resize(320, 140);
        area.show();
        PTWaveCanvas& canvas = *owned;
        canvas.setAllowsMinusValue(true);
        canvas.setBlockColor(QColor::fromRgbF(0, 1, 0, 1));
        auto sine = std::make_shared<PTSineBlock>(0.0, 1.0);
        canvas.addBlock(sine);
        auto placeholder =
            std::make_shared<PTDummyBlock>(PTBlockArray{std::make_shared<PTLineBlock>(0.5, 0.5)});
        canvas.addBlock(placeholder);
        auto band = std::make_shared<PTSelectionRectangle>(Rect(220, 10, 60, 30)); // below the line
        canvas.addSubview(band);
        canvas.layoutBlocks();
        const QImage image = render(canvas);

        const QColor face = image.pixelColor(200, 100); // 20 points up: below the blocks on the line
        EXPECT_EQ(face, s.palette.color(QPalette::Base)) << s.name;
        const QColor line = image.pixelColor(200, 120 - 1 - int(std::floor(canvas.middleLine())));
        EXPECT_GE(contrast(line, face), 25) << s.name << ": the middle line";
        const QColor shape = image.pixelColor(pixelOf(*placeholder, placeholder->silhouettes().front()));
        EXPECT_GE(contrast(shape, face), 25) << s.name << ": the placeholder";
        const QColor edge = image.pixelColor(band->geometry().left(), band->geometry().center().y());
        EXPECT_GE(contrast(edge, face), 40) << s.name << ": the rubber band's edge";
        // The sine's filled hump, low in the block: the canvas's green whatever the scheme.
        blockColour[i] = image.pixelColor(pixelOf(*sine, Rect(20, 10, 4, 4)));
        EXPECT_EQ(blockColour[i], QColor(0, 255, 0)) << s.name;
    }
}

// The play and save buttons' images stand out from the buttons' faces.
void expectLegibleButtons(PTSoundBlock& sound, const char* what) {
    for (QAbstractButton* button : {sound.playButton(), sound.saveButton()}) {
        const QImage image = render(*button);
        const QColor faceOfButton = image.pixelColor(3, image.height() / 2);
        // The pixel of the image area that stands out most from the face.
        int most = 0;
        const QRect icon(image.width() / 2 - 5, image.height() / 2 - 5, 10, 10);
        for (int y = icon.top(); y <= icon.bottom(); ++y)
            for (int x = icon.left(); x <= icon.right(); ++x)
                most = std::max(most, contrast(image.pixelColor(x, y), faceOfButton));
        EXPECT_GE(most, 100) << what << ": " << button->toolTip().toStdString() << " on "
                             << faceOfButton.name().toStdString();
    }
}

TEST(ColourScheme, SoundButtonImagesShowOnTheButtons) {
    const QPalette before = QApplication::palette();
    auto make = [] {
        PTBlockArray wave{std::make_shared<PTSineBlock>(0.0, 1.0)};
        PTBlockArray flat{std::make_shared<PTLineBlock>(0.5, 0.5)};
        auto sound = std::make_shared<PTSoundBlock>(wave, flat, flat, 220.0, 8000.0, 800);
        sound->setAttribute(Qt::WA_DontShowOnScreen);
        return sound;
    };
    // Made under each scheme, as in a program started on a light or a dark desktop.
    QApplication::setPalette(QApplication::style()->standardPalette());
    auto light = make();
    expectLegibleButtons(*light, "made light");
    QApplication::setPalette(Application::darkPalette());
    expectLegibleButtons(*make(), "made dark");
    // And the block made light when the desktop turns dark while the program runs.
    expectLegibleButtons(*light, "turned dark");
    QApplication::setPalette(before);
}

} // namespace
