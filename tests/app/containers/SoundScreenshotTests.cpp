// A window with a wave canvas holding a loop block (two inner blocks), a fade block and the result
// area with a sound block made from them, as a user sees it. With PT_SCREENSHOT_DIR set, the picture
// is saved there as sound-blocks.png (scripts/screenshot-sound-blocks.sh runs it on a private X
// server).
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "blocks/PTCurveBlock.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTResultContainer.h"
#include "containers/PTSoundBlock.h"
#include "containers/PTTrashView.h"
#include "containers/PTWaveCanvas.h"

// Fills a hand-built window after it is shown, then checks that containers size themselves to
// their content before an optional picture is taken. The document is declared after the window
// whose address it holds, so it is destroyed first.
TEST(Screenshot, LoopFadeAndResultAsAUserSeesThem) {
    QWidget window;
    // With this attribute show() still lays the widgets out and marks them visible, without
    // putting a window on a screen.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) window.setAttribute(Qt::WA_DontShowOnScreen);
    Document document;
    document.setWindow(&window);
    auto* layout = new QVBoxLayout(&window);

    layout->addWidget(new QLabel(QStringLiteral("Wave (one period)")));
    auto* canvas = new PTWaveCanvas(Rect(0, 0, 640, 120));
    canvas->setMinimumSize(640, 120);
    canvas->setBlockColor(QColor::fromRgbF(0, 0.8, 0, 1));
    layout->addWidget(canvas);
    layout->addWidget(new QLabel(QStringLiteral("Result")));
    auto* resultRow = new QHBoxLayout;
    auto* result = new PTResultContainer(Rect(0, 0, 560, 120));
    result->setMinimumSize(560, 120);
    resultRow->addWidget(result);
    auto* trash = new PTTrashView(Rect(0, 0, 60, 60));
    trash->setMinimumSize(60, 60);
    resultRow->addWidget(trash, 0, Qt::AlignBottom);
    layout->addLayout(resultRow);
    window.resize(680, 330);
    window.show();

    // The loop goes onto the canvas while still empty, so the width checked below also covers its
    // growth as inner blocks arrive.
    auto loop = std::make_shared<PTLoopBlock>();
    canvas->addBlock(loop);
    loop->canvas()->addBlock(std::make_shared<PTSineBlock>(0, 1));
    auto ramp = std::make_shared<PTLineBlock>(1, 0.2);
    ramp->setWidth(70);
    loop->canvas()->addBlock(ramp);
    loop->setLoopCount(3);
    auto fade = std::make_shared<PTFadeBlock>();
    canvas->addBlock(fade);
    fade->canvas()->addBlock(std::make_shared<PTSineBlock>(1, 0));
    fade->setLeftValue(0.2);
    canvas->addBlock(std::make_shared<PTLineBlock>(0.4, 0.9));

    PTBlockArray amplitude{std::make_shared<PTLineBlock>(0, 1), std::make_shared<PTLineBlock>(1, 0.6),
                           std::make_shared<PTLineBlock>(0.6, 0)};
    amplitude[1]->setWidth(150);
    PTBlockArray frequency{std::make_shared<PTLineBlock>(1, 0), std::make_shared<PTLineBlock>(0, 1)};
    frequency[0]->setPosition(PTBlockPositionLower);
    // 44100 samples at a rate of 44100 make a sound of one second.
    auto sound = std::make_shared<PTSoundBlock>(canvas->blocks(), amplitude, frequency, 220.0, 44100.0, 44100);
    result->setSoundBlock(sound);
    // Pending layout requests are handled here, before sizes are read and the picture is taken.
    QApplication::processEvents();

    // The inner blocks count once, whatever the loop count: 50 for the sine and 70 for the ramp,
    // plus 40 and 10 around them, give 170.
    EXPECT_EQ(loop->width(), 40 + 50 + 70 + 10.0f);
    EXPECT_EQ(fade->width(), 45 + 50 + 20.0f);
    // The sound fills the 560 by 120 result area less 10 on each side: 540 by 100.
    EXPECT_EQ(sound->frame(), Rect(10, 10, 540, 100));

    if (const char* dir = std::getenv("PT_SCREENSHOT_DIR")) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        QString path = QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("sound-blocks.png"));
        // grab() renders the widget itself, so this needs no visible screen; a picture that cannot
        // be written fails the test.
        EXPECT_TRUE(window.grab().save(path));
    }
}
