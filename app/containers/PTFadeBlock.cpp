/*
 * Links the fade block's two level sliders with its model and the undo manager. A released slider,
 * a loaded model, a copy and a flip all go through setLeftValue and setRightValue into setValue,
 * which records the former value, stores the new one and moves the slider quietly. A flip sets
 * _flipping meanwhile, so its swap records nothing of its own. When the inner canvas changes its
 * frame, the block's width and the right slider follow.
 */
#include "containers/PTFadeBlock.h"

#include <optional>
#include <QAbstractButton>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

#include "blocks/PTBlockHelpButton.h"
#include "containers/PTWaveCanvas.h"
#include "extensions/FractionSlider.h"
#include "platform/EditStep.h"
#include "platform/LocalizedStrings.h"
#include "platform/UndoManager.h"
#include "platform/WidgetView.h"
#include "synthesis/PTFade.h"

namespace {

// With an empty canvas the block is 45 + 20 = 65 wide. The left bar is the wider one because the
// help button sits beside its slider.
constexpr PTCanvasInsets fadeInsets{45, 20, 0, 0};

// Rounds to the nearest step, so the slider can differ a little from the model: 0.0625 gives 62.5,
// shown as step 63.
int sliderPosition(double value) { return int(std::lround(value * PTFadeBlock::sliderSteps)); }

} // namespace

PTFadeBlock::PTFadeBlock() : PTContainerBlock(std::make_shared<PTFadeBlockModel>(), fadeInsets) {
    createSliders();
    _helpButton = addBlockHelpButton(*this, QStringLiteral("Fade Block Help"), QStringLiteral("Help on fade blocks"),
                                [](float w) { return fadeInsets.left - w; });
}

std::shared_ptr<WidgetView> PTFadeBlock::makeSlider(const Rect& frame, unsigned mask, const QString& name,
                                                    void (PTFadeBlock::*setter)(double)) {
    auto* s = new FractionSlider(Qt::Vertical, sliderSteps);
    s->setAttribute(Qt::WA_MacMiniSize);
    // One undo step per gesture: the value is taken when the slider is released.
    s->setTracking(false);
    s->setToolTip(name);
    s->setAccessibleName(name);
    // Sized to fit, but never wider than the bar leaves room for.
    float w = std::clamp(float(s->sizeHint().width()), 10.0f, 14.0f);
    // Of the frame passed in, only the origin and the height count; the width is the one fitted
    // above.
    auto view = std::make_shared<WidgetView>(s, Rect(frame.minX(), frame.minY(), w, frame.height()), mask);
    addSubview(view);
    QObject::connect(s, &QSlider::valueChanged, this,
                     [this, setter](int v) { (this->*setter)(double(v) / double(sliderSteps)); });
    return view;
}

void PTFadeBlock::createSliders() {
    Rect b = bounds();
    _leftSlider = makeSlider(Rect(5, 5, 10, b.height() - 10), ViewMaxXMargin | ViewMinYMargin,
                             QStringLiteral("Level at the start"), &PTFadeBlock::setLeftValue);
    _rightSlider = makeSlider(Rect(b.width() - 15, 5, 10, b.height() - 10), ViewMinXMargin | ViewMinYMargin,
                              QStringLiteral("Level at the end"), &PTFadeBlock::setRightValue);
    // Showing the model's values must not call the setters, which the sliders are already
    // connected to.
    QSignalBlocker quietLeft(leftSlider()), quietRight(rightSlider());
    leftSlider()->setValue(sliderPosition(leftValue()));
    rightSlider()->setValue(sliderPosition(rightValue()));
}

QSlider* PTFadeBlock::leftSlider() const { return _leftSlider->content<QSlider>(); }
QSlider* PTFadeBlock::rightSlider() const { return _rightSlider->content<QSlider>(); }
QAbstractButton* PTFadeBlock::helpButton() const { return _helpButton->content<QAbstractButton>(); }

void PTFadeBlock::setValue(double field, double value, void (PTFadeBlock::*setter)(double),
                           void (PTFadeBlockModel::*store)(double), QSlider* slider) {
    // Without this test, setting the same value again would leave an undo step that changes
    // nothing.
    if (value == field) return;
    // A flip swaps the values as part of its own step.
    std::optional<EditStep> step;
    if (!_flipping) {
        step.emplace(undoManager(), EditStepName::ChangeFade);
        // Going from 0.2 to 0.7 records a call of the setter with 0.2; when that runs, the setter
        // records 0.7 in turn.
        double former = field;
        registerUndoAction([former, setter](PTBlock& b) { (static_cast<PTFadeBlock&>(b).*setter)(former); });
    }
    (fadeModel().*store)(value);
    // If the slider could signal here, a stored 0.0625 would come back from step 63 as 0.063,
    // overwrite the model and record a second change.
    QSignalBlocker quiet(slider);
    slider->setValue(sliderPosition(value));
    spokenDescriptionMayHaveChanged();
    if (step) step->commit();
}

void PTFadeBlock::setLeftValue(double v) {
    setValue(leftValue(), v, &PTFadeBlock::setLeftValue, &PTFadeBlockModel::setLeftValue, leftSlider());
}

void PTFadeBlock::setRightValue(double v) {
    setValue(rightValue(), v, &PTFadeBlock::setRightValue, &PTFadeBlockModel::setRightValue, rightSlider());
}

void PTFadeBlock::applyModel(const PTBlockModel& m) {
    // After the base's values, so the model's values win over the swap of its flip.
    PTContainerBlock::applyModel(m);
    const auto& fade = static_cast<const PTFadeBlockModel&>(m);
    setLeftValue(fade.leftValue());
    setRightValue(fade.rightValue());
}

void PTFadeBlock::setFlipped(bool f) {
    _flipping = true;
    bool was = flipped();
    PTContainerBlock::setFlipped(f);
    if (flipped() != was) {
        // Both values are read before either is set; otherwise the second setter would get the
        // value just written by the first. Levels 0.2 and 0.9 become 0.9 and 0.2.
        double left = leftValue(), right = rightValue();
        setLeftValue(right);
        setRightValue(left);
    }
    _flipping = false;
}

void PTFadeBlock::canvasFrameChanged() {
    // A canvas 200 wide gives 45 + 200 + 20 = 265, and the right slider goes to x = 250, 5 into
    // its bar, the same offset createSliders uses.
    float W = fadeInsets.left + canvas()->frame().size.width + fadeInsets.right;
    setWidthFollowingCanvas(W);
    if (!_rightSlider) return;
    // The right slider follows the right bar (it keeps its size).
    float y = position() == PTBlockPositionBoth ? frame().size.height * 0.5f + 5 : 5;
    _rightSlider->setFrameOrigin(Point{W - fadeInsets.right + 5, y});
}

void PTFadeBlock::copyStateTo(PTBlock& copy) const {
    PTContainerBlock::copyStateTo(copy);
    auto& c = static_cast<PTFadeBlock&>(copy);
    // Set after the base's state, so a swap caused by flipping the copy cannot outlast these
    // values; the setters also move the copy's sliders.
    c.setLeftValue(leftValue());
    c.setRightValue(rightValue());
}

void PTFadeBlock::drawRect(QPainter& painter, const Rect& dirtyRect) {
    drawSideBars(painter, dirtyRect, QColor::fromRgbF(0, 0.5f, 0.8f, 1));
}
