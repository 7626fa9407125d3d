/*
 * A block of noise whose outline runs through the first few of its stored random nodes, the
 * randomness deciding how many. The slider, undo, copying and loading all go through
 * setRandomness(), which updates the model, the slider and the display together. New nodes come in
 * through randomize() or setNodes(), and both finish in changed() so that the cached picture is
 * renewed. The outline is computed afresh from the model on each call.
 */
#include "blocks/PTRandomBlock.h"

#include <QAbstractButton>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>
#include <cstdlib>

#include "blocks/PTCurveBlock.h"
#include "extensions/FractionSlider.h"
#include "extensions/HelpButton.h"
#include "platform/EditStep.h"
#include "platform/LocalizedStrings.h"
#include "platform/UndoManager.h"
#include "platform/WidgetView.h"

PTRandomBlock::PTRandomBlock() : PTBlock(std::make_shared<PTRandomBlockModel>()) {
    setWidth(300);
    setMinWidth(55);
    createSliderAndHelpButton();
    // The model made its 200 fresh nodes; the slider is set from nothing.
    changed();
    // Zero is written straight to the model so that the next call sees a different value; had the
    // model already held 0.2, setRandomness() would return early and leave the slider unset. The
    // slider must exist by now, because setRandomness() passes over a missing one.
    randomModel().setRandomness(0.0f);
    setRandomness(0.2f);
}

void PTRandomBlock::randomize() {
    randomModel().randomize();
    changed();
}

void PTRandomBlock::setNodes(std::vector<double> nodes) {
    randomModel().setNodes(std::move(nodes));
    changed();
}

void PTRandomBlock::applyModel(const PTBlockModel& m) {
    PTBlock::applyModel(m);
    const auto& random = static_cast<const PTRandomBlockModel&>(m);
    setNodes(random.nodes());
    setRandomness(random.randomness());
}

void PTRandomBlock::setRandomness(float randomness) {
    if (randomness == this->randomness()) return;
    EditStep step(undoManager(), EditStepName::ChangeRandomness);
    float former = this->randomness();
    // Undoing calls this same method, which registers the opposite change in turn and also moves
    // the slider back.
    registerUndoAction([former](PTBlock& b) { static_cast<PTRandomBlock&>(b).setRandomness(former); });
    randomModel().setRandomness(randomness);
    step.commit();
    if (_slider) {
        // Without the blocker, setValue() would emit valueChanged and call back into this method
        // with the rounded value: 0.12345 puts the slider at 123, which would then replace the
        // randomness by 0.123 and record a second undo action.
        QSignalBlocker quiet(slider());
        slider()->setValue(int(std::lround(double(randomness) * sliderSteps)));
    }
    changed();
    spokenDescriptionMayHaveChanged();
}

uint32_t PTRandomBlock::nodeCount() const { return randomModel().nodeCount(); }

size_t PTRandomBlock::usedNodeCount() const { return randomModel().usedNodeCount(); }

void PTRandomBlock::changed() {
    // A block drawn from its cached picture must not go on showing the old curve.
    setNeedsToUpdateCachedImage(true);
    setNeedsDisplay();
}

QPainterPath PTRandomBlock::path() const {
    Rect b = bounds();
    float w = b.width(), h = b.height();
    float X = b.minX() + w - 1;
    size_t N = usedNodeCount();
    // Spreads the nodes evenly so that the last one lands on X. With the left edge at 0, width 201
    // and 41 nodes, the points are 5 apart. A single node sits at the left edge, which also avoids
    // dividing by zero.
    auto xAt = [&](size_t i) { return N > 1 ? float(i) * X / float(N - 1) : 0.0f; };
    QPainterPath p;
    if (position() == PTBlockPositionBoth) {
        p.moveTo(0, h * 0.5f);
        // Nodes swing about the middle: at height 101, -1 gives y 0.5 and 1 gives 100.5. The path
        // starts and ends on the middle line, so the fill lies between that line and the curve.
        for (size_t i = 0; i < N; ++i) p.lineTo(xAt(i), (h - 1) * 0.5f * float(nodes()[i]) + h * 0.5f);
        p.lineTo(X, h * 0.5f);
    } else {
        p.moveTo(0, 0);
        // Only magnitudes count here; drawBlockOutline() does the mirroring for a lower block.
        for (size_t i = 0; i < N; ++i) p.lineTo(xAt(i), (h - 1) * std::fabs(float(nodes()[i])));
        p.lineTo(X, b.minY());
    }
    p.closeSubpath();
    return p;
}

void PTRandomBlock::draw(QPainter& painter) { drawBlockOutline(painter, *this, path()); }

bool PTRandomBlock::faceOutline(QPainterPath& outline) const {
    outline = path();
    return true;
}

void PTRandomBlock::copyStateTo(PTBlock& copy) const {
    PTBlock::copyStateTo(copy);
    auto& c = static_cast<PTRandomBlock&>(copy);
    // Replaces the random nodes the copy drew in its own constructor, so both blocks have the same
    // curve.
    c.setNodes(nodes());
    c.setRandomness(randomness());
}

QSlider* PTRandomBlock::slider() const { return _slider->content<QSlider>(); }

QAbstractButton* PTRandomBlock::helpButton() const { return _helpButton->content<QAbstractButton>(); }

void PTRandomBlock::createSliderAndHelpButton() {
    Rect b = bounds();
    auto* s = new FractionSlider(Qt::Vertical, sliderSteps);
    s->setAttribute(Qt::WA_MacMiniSize);
    // One undo step per gesture: the value is taken when the slider is released.
    s->setTracking(false);
    s->setToolTip(QStringLiteral("Randomness: how many random points the curve passes through"));
    s->setAccessibleName(QStringLiteral("Randomness"));
    float sliderWidth = std::max(10.0f, float(s->sizeHint().width()));
    _slider = std::make_shared<WidgetView>(s, Rect(5, 5, sliderWidth, b.height() - 10), ViewHeightSizable);
    addSubview(_slider);
    QObject::connect(s, &QSlider::valueChanged, this,
                     [this](int value) { setRandomness(float(value) / float(sliderSteps)); });

    setHelpAnchor(QStringLiteral("Random Block Help"));
    QAbstractButton* button = helpButtonWithControlSize(MiniControlSize);
    button->setToolTip(QStringLiteral("Help on random blocks"));
    QSize size = button->sizeHint();
    // Placed from the slider's frame, so the slider has to be created first.
    _helpButton = std::make_shared<WidgetView>(
        button, Rect(_slider->frame().maxX() + 5, 0, float(size.width()), float(size.height())),
        ViewMaxXMargin | ViewMaxYMargin);
    addSubview(_helpButton);
    // The help viewer belongs to the block's interaction; reach it when the block offers it.
    QObject::connect(button, &QAbstractButton::clicked, this, [this] {
        // The method is looked up by name at run time, so a block class without showHelp() simply
        // ignores the click.
        if (metaObject()->indexOfMethod("showHelp()") >= 0) QMetaObject::invokeMethod(this, "showHelp");
    });
}
