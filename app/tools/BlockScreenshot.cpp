// A small window with blocks in the three canvas colours (one selected, one resizable with its tab,
// one holding a control), saved as a PNG: a picture of how blocks draw themselves on a real display.
// Usage: pt_block_screenshot OUTPUT.png
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "animation/PTAnimator.h"
#include "blocks/PTBlock.h"
#include "blocks/PTBlockContainerBase.h"
#include "extensions/HelpButton.h"
#include "platform/Drawing.h"
#include "platform/WidgetView.h"

namespace {

// A block that rises from its left value to its right value, filled with its colour, as the curve
// blocks draw themselves.
class RampBlock : public PTBlock {
public:
    RampBlock(float left = 0.2f, float right = 0.9f) : _left(left), _right(right) {}
    void draw(QPainter& painter) override {
        Rect b = bounds();
        QPainterPath path(QPointF(0, 0));
        int steps = 24;
        for (int i = 0; i <= steps; ++i) {
            double t = double(i) / steps;
            path.lineTo(t * b.width(), (_left + (_right - _left) * t) * b.height());
        }
        path.lineTo(b.width(), 0);
        path.closeSubpath();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, color());
        painter.strokePath(path, QPen(color().darker(160), 1));
    }

protected:
    std::shared_ptr<PTBlock> newInstance() const override { return std::make_shared<RampBlock>(_left, _right); }

private:
    float _left, _right;
};

// A block with a help button in its corner, as the loop, fade and sound blocks have.
class ButtonBlock : public RampBlock {
public:
    ButtonBlock() : RampBlock(0.6f, 0.3f) {
        auto button = std::make_shared<WidgetView>(helpButtonWithControlSize(SmallControlSize),
                                                   Rect(4, 28, 18, 18), ViewMaxXMargin | ViewMinYMargin);
        addSubview(button);
    }
};

// A canvas with a white rounded background that lays its blocks out side by side.
class ShowcaseCanvas : public PTBlockContainerBase {
public:
    ShowcaseCanvas(const QColor& colour, const QString& caption)
        : PTBlockContainerBase(Rect(0, 0, 420, 80)), _colour(colour), _caption(caption) {
        setMinimumSize(420, 80);
    }
    void add(std::shared_ptr<PTBlock> block) { addBlock(std::move(block), unsigned(subviews().size())); }

    void layoutBlocksAndSetNeedsDisplay() override {
        layoutBlocksWithAnimation(false);
        setNeedsDisplay();
    }
    void layoutBlocksWithAnimation(bool animate) override {
        float x = 110;
        for (const auto& v : subviews())
            if (auto* b = qobject_cast<PTBlock*>(v.get()); b && !b->isHidden()) {
                b->setFrameOrigin(Point{x, 15}, animate);
                x += b->width();
            }
    }
    unsigned indexOfBlock(const PTBlock* block) const override {
        int i = indexOfSubview(block);
        return i < 0 ? NotFound : unsigned(i);
    }
    void addBlock(std::shared_ptr<PTBlock> block, unsigned) override {
        block->setColor(_colour);
        addSubview(block);
        layoutBlocksAndSetNeedsDisplay();
    }
    void didRemoveBlock(PTBlock*) override { layoutBlocksAndSetNeedsDisplay(); }
    PTAnimator* animator() override { return &_animator; }

protected:
    void drawRect(QPainter& painter, const Rect&) override {
        float w = bounds().width(), h = bounds().height(), k = 10;
        QPainterPath path(QPointF(k, 0.5));
        path.lineTo(w - k - 1, 0.5);
        appendArcFromPoint(path, QPointF(w - 1, 0.5), QPointF(w - 1, 0.5 + k), k);
        path.lineTo(w - 1, h - k - 1);
        appendArcFromPoint(path, QPointF(w - 1, h - 1), QPointF(w - k - 1, h - 1), k);
        path.lineTo(0.5 + k, h - 1);
        appendArcFromPoint(path, QPointF(0.5, h - 1), QPointF(0.5, h - k - 1), k);
        path.lineTo(0.5, 0.5 + k);
        appendArcFromPoint(path, QPointF(0.5, 0.5), QPointF(0.5 + k, 0.5), k);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, Qt::white);
        painter.strokePath(path, QPen(QColor::fromRgbF(2.0 / 3, 2.0 / 3, 2.0 / 3), 1));
        drawUprightText(painter, Rect(12, 0, 95, h), Qt::AlignVCenter | Qt::AlignLeft, _caption);
    }

private:
    QColor _colour;
    QString _caption;
    PTAnimator _animator;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("Blocks"));
    window.setStyleSheet(QStringLiteral("background: #ececec;"));
    auto* layout = new QVBoxLayout(&window);

    struct Row {
        QColor colour;
        const char* caption;
    } rows[] = {{QColor::fromRgbF(0, 1, 0), "Wave"}, {QColor::fromRgbF(1, 1, 0), "Pitch"},
                {QColor::fromRgbF(0, 0, 1), "Loudness"}};
    std::vector<ShowcaseCanvas*> canvases;
    for (const Row& row : rows) {
        auto* canvas = new ShowcaseCanvas(row.colour, QString::fromUtf8(row.caption));
        canvas->setStyleSheet(QString());
        layout->addWidget(canvas);
        canvases.push_back(canvas);
    }
    // Wave: a resizable block with its tab, then two fixed ones.
    auto resizable = std::make_shared<RampBlock>(0.1f, 0.95f);
    resizable->setWidth(90);
    canvases[0]->add(resizable);
    for (auto [l, r] : {std::pair{0.95f, 0.5f}, std::pair{0.5f, 0.0f}}) {
        auto b = std::make_shared<RampBlock>(l, r);
        b->setResizable(false);
        canvases[0]->add(b);
    }
    // Pitch: the middle block is selected.
    for (int i = 0; i < 3; ++i) {
        auto b = std::make_shared<RampBlock>(0.3f + 0.2f * i, 0.5f + 0.15f * i);
        b->setResizable(false);
        b->setSelected(i == 1);
        canvases[1]->add(b);
    }
    // Loudness: a block holding a control, and one drawn from its cached picture at partial opacity.
    auto withButton = std::make_shared<ButtonBlock>();
    withButton->setResizable(false);
    withButton->setWidth(70);
    canvases[2]->add(withButton);
    auto faint = std::make_shared<RampBlock>(0.9f, 0.9f);
    faint->setResizable(false);
    faint->setOpacity(0.5f);
    canvases[2]->add(faint);

    window.resize(460, 300);
    window.show();
    int status = 1;
    QTimer::singleShot(300, [&] {
        QImage shot = window.grab().toImage();
        status = shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return status;
}
