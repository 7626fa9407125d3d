/*
 * Blocks whose value runs from a left to a right value, both kept in the block's model. Once a
 * block is built, changes pass through the two setters, which skip an equal value and otherwise
 * report that the spoken description may differ. The virtual path() gives each kind its shape, and
 * draw() and faceOutline() both take it from there. Code that copies or loads state lets the base
 * act first and writes the values last.
 */
#include "blocks/PTCurveBlock.h"

#include <QPainter>
#include <cmath>


void drawBlockOutline(QPainter& painter, const PTBlock& block, const QPainterPath& outline) {
    painter.save();
    if (block.position() == PTBlockPositionLower) {
        // Mirrors y to height - y: at height 100 the base line moves from 0 to 100 and a peak from
        // 80 to 20. The surrounding save and restore keep this from affecting later drawing.
        painter.translate(0, block.bounds().height());
        painter.scale(1, -1);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, block.color());
    painter.strokePath(outline, QPen(Qt::black, 1.0));
    painter.restore();
}

// ---- PTCurveBlock --------------------------------------------------------------------------------

PTCurveBlock::PTCurveBlock() : PTCurveBlock(0.0, 1.0) {}

PTCurveBlock::PTCurveBlock(double leftValue, double rightValue)
    : PTCurveBlock(std::make_shared<PTCurveBlockModel>(), leftValue, rightValue) {}

// Derived kinds hand in their own model type here. The values go straight into the model, so no
// description change is reported during construction.
PTCurveBlock::PTCurveBlock(std::shared_ptr<PTCurveBlockModel> model, double leftValue, double rightValue)
    : PTBlock(std::move(model)) {
    curveModel().setValues(leftValue, rightValue);
}

void PTCurveBlock::applyModel(const PTBlockModel& m) {
    // The base applies the flip, which swaps the values; the model's values come after it and win.
    PTBlock::applyModel(m);
    const auto& curve = static_cast<const PTCurveBlockModel&>(m);
    setLeftValue(curve.leftValue());
    setRightValue(curve.rightValue());
}

void PTCurveBlock::setLeftValue(double value) {
    if (value == leftValue()) return;
    curveModel().setLeftValue(value);
    spokenDescriptionMayHaveChanged();
}

void PTCurveBlock::setRightValue(double value) {
    if (value == rightValue()) return;
    curveModel().setRightValue(value);
    spokenDescriptionMayHaveChanged();
}

// Without the equality test a repeated call would swap the values back while the flag stayed. The
// left value is held in a local because the first setter overwrites it.
void PTCurveBlock::setFlipped(bool flipped) {
    if (flipped == this->flipped()) return;
    PTBlock::setFlipped(flipped);
    double left = leftValue();
    setLeftValue(rightValue());
    setRightValue(left);
}

void PTCurveBlock::setPosition(int32_t position) {
    PTBlock::setPosition(position);
    spokenDescriptionMayHaveChanged();
}

QPainterPath PTCurveBlock::path() const { return QPainterPath(); }

void PTCurveBlock::draw(QPainter& painter) { drawBlockOutline(painter, *this, path()); }

bool PTCurveBlock::faceOutline(QPainterPath& outline) const {
    outline = path();
    return true;
}

std::shared_ptr<PTBlock> PTCurveBlock::newInstance() const { return std::make_shared<PTCurveBlock>(); }

void PTCurveBlock::copyStateTo(PTBlock& copy) const {
    PTBlock::copyStateTo(copy);
    auto& c = static_cast<PTCurveBlock&>(copy);
    c.setLeftValue(leftValue());
    c.setRightValue(rightValue());
}

// ---- PTLineBlock ---------------------------------------------------------------------------------

QPainterPath PTLineBlock::path() const {
    Rect b = bounds();
    // At height 101, H is 100, so values 0.25 and 1 put the corners at y 25 and 100.
    float H = b.height() - 1;
    float right = b.minX() + b.width() - 1;
    QPainterPath p;
    p.moveTo(0, 0);
    p.lineTo(0, float(leftValue() * H));
    p.lineTo(right, float(rightValue() * H));
    p.lineTo(right, b.minY());
    p.closeSubpath();
    return p;
}

// ---- PTSineBlock ---------------------------------------------------------------------------------

QPainterPath PTSineBlock::path() const {
    constexpr double halfPi = 1.5707963267948966;
    Rect b = bounds();
    float H = b.height() - 1;
    float W = b.width() - 1;
    // About one point per two of width: width 101 gives W 100, N 51 and x steps of 2.
    int N = int(W * 0.5f + 1.0f);
    // A falling curve starts a quarter turn in, where the sine drops from 1 to 0: values 0.8 and
    // 0.2 run from top to bottom. Equal values give a flat line.
    double start = leftValue() > rightValue() ? halfPi : 0.0;
    float top = float(std::max(leftValue(), rightValue()) * H);
    float bottom = float(std::min(leftValue(), rightValue()) * H);
    QPainterPath p;
    p.moveTo(0, 0);
    for (int i = 0; i < N; ++i) {
        // A single point (a block under two points wide) sits at the left edge.
        float x = N > 1 ? float(i) * W / float(N - 1) : 0.0f;
        double phase = N > 1 ? double(i) * halfPi / double(N - 1) : 0.0;
        float y = float((top - bottom) * std::sin(phase + start) + bottom);
        p.lineTo(x, y);
    }
    p.lineTo(b.minX() + b.width() - 1, b.minY());
    p.closeSubpath();
    return p;
}
