// A window with a wave canvas (blocks above, below and across the middle line) and a toolbox that
// wraps into rows, rendered as a user sees it. With PT_SCREENSHOT_DIR set, the picture is saved there
// as containers.png (scripts/screenshot-containers.sh).
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"

namespace {

template <class B> std::shared_ptr<B> at(std::shared_ptr<B> b, int32_t position, float width = 50) {
    b->setWidth(width);
    b->setPosition(position);
    return b;
}

QScrollArea* scrollArea(QWidget* content, Qt::Orientation scrolls) {
    auto* area = new QScrollArea;
    area->setWidget(content);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(scrolls == Qt::Horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(scrolls == Qt::Vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    return area;
}

TEST(Screenshot, CanvasAndToolboxAsAUserSeesThem) {
    std::srand(7);
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    Document document;
    document.setWindow(&window);
    auto* layout = new QHBoxLayout(&window);

    auto* toolbox = new PTToolbox(Rect(0, 0, 200, 10));
    toolbox->setBlockColor(QColor::fromRgbF(1, 0, 0, 1));
    toolbox->setDuplicateBlockWhenDragged(true);
    auto* toolboxArea = scrollArea(toolbox, Qt::Vertical);
    toolboxArea->setFixedWidth(200);
    layout->addWidget(toolboxArea);

    auto* canvas = new PTWaveCanvas(Rect(0, 0, 10, 220));
    canvas->setBlockColor(QColor::fromRgbF(0, 0.8, 0, 1));
    canvas->setAllowsMinusValue(true);
    auto* canvasColumn = new QVBoxLayout;
    canvasColumn->addWidget(new QLabel(QStringLiteral("Wave (one period)")));
    auto* canvasArea = scrollArea(canvas, Qt::Horizontal);
    canvasArea->setFixedHeight(240);
    canvasColumn->addWidget(canvasArea);
    canvasColumn->addStretch();
    layout->addLayout(canvasColumn, 1);
    window.resize(900, 300);
    window.show();

    const double values[][2] = {{0, 1}, {1, 0}, {0, 0.5}, {0.5, 1}, {1, 1}};
    for (auto v : values) toolbox->addBlock(std::make_shared<PTSineBlock>(v[0], v[1]));
    for (auto v : values) toolbox->addBlock(std::make_shared<PTLineBlock>(v[0], v[1]));
    toolbox->addBlock(std::make_shared<PTRandomBlock>()); // wider than the toolbox: narrowed

    canvas->addBlock(at(std::make_shared<PTSineBlock>(0, 1), PTBlockPositionUpper, 80));
    canvas->addBlock(at(std::make_shared<PTSineBlock>(1, 0), PTBlockPositionUpper, 60));
    canvas->addBlock(at(std::make_shared<PTSineBlock>(0, 1), PTBlockPositionLower, 80));
    canvas->addBlock(at(std::make_shared<PTLineBlock>(1, 0), PTBlockPositionLower, 60));
    canvas->addBlock(at(std::make_shared<PTRandomBlock>(), PTBlockPositionBoth, 200));
    canvas->addBlock(at(std::make_shared<PTLineBlock>(0.3, 0.8), PTBlockPositionUpper, 70));
    QApplication::processEvents();

    // The rows wrap: 3 blocks a row in 176 points, the random block alone at the inner width.
    PTBlockArray offered = toolbox->blocks();
    EXPECT_EQ(offered[3]->frame().origin, (Point{12, 74}));
    EXPECT_EQ(offered.back()->width(), 176.0f);
    EXPECT_GT(toolbox->frame().size.height, float(toolboxArea->viewport()->height()));
    // Blocks stand on, hang from and straddle the middle line.
    float m = canvas->middleLine();
    PTBlockArray laid = canvas->blocks();
    EXPECT_EQ(laid[0]->frame().minY(), m);
    EXPECT_EQ(laid[2]->frame().maxY(), m);
    EXPECT_EQ(laid[4]->frame().minY() + 50, m);

    QImage picture = window.grab().toImage();
    // On screen: green above the line at the first block's right end, green below it under the third.
    QPoint canvasOrigin = canvas->mapTo(&window, QPoint(0, 0));
    int lineY = canvasOrigin.y() + canvas->height() - int(m);
    QColor above = picture.pixelColor(canvasOrigin.x() + 10 + 75, lineY - 10);
    QColor below = picture.pixelColor(canvasOrigin.x() + 10 + 140 + 75, lineY + 10);
    EXPECT_GT(above.greenF(), 0.6);
    EXPECT_LT(above.redF(), 0.2);
    EXPECT_GT(below.greenF(), 0.6);
    EXPECT_LT(below.redF(), 0.2);

    QByteArray dir = qgetenv("PT_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        ASSERT_TRUE(picture.save(QString::fromLocal8Bit(dir) + QStringLiteral("/containers.png")));
    }
}

} // namespace
