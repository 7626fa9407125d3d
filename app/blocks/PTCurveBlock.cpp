#include "blocks/PTCurveBlock.h"

#include <QPainter>
#include <cmath>

#include "synthesis/PTLineSynthesizer.h"
#include "synthesis/PTSineSynthesizer.h"

void drawBlockOutline(QPainter& painter, const PTBlock& block, const QPainterPath& outline) {
    painter.save();
    if (block.position() == PTBlockPositionLower) {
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

PTCurveBlock::PTCurveBlock(double leftValue, double rightValue) {
    _leftValue = leftValue;
    _rightValue = rightValue;
}

void PTCurveBlock::setLeftValue(double value) {
    if (value == _leftValue) return;
    _leftValue = value;
    updateAccessibleName();
}

void PTCurveBlock::setRightValue(double value) {
    if (value == _rightValue) return;
    _rightValue = value;
    updateAccessibleName();
}

void PTCurveBlock::setFlipped(bool flipped) {
    if (flipped == this->flipped()) return;
    PTBlock::setFlipped(flipped);
    double left = _leftValue;
    setLeftValue(_rightValue);
    setRightValue(left);
}

void PTCurveBlock::setPosition(int32_t position) {
    PTBlock::setPosition(position);
    updateAccessibleName();
}

QPainterPath PTCurveBlock::path() const { return QPainterPath(); }

void PTCurveBlock::draw(QPainter& painter) { drawBlockOutline(painter, *this, path()); }

std::shared_ptr<PTBlock> PTCurveBlock::newInstance() const { return std::make_shared<PTCurveBlock>(); }

void PTCurveBlock::copyStateTo(PTBlock& copy) const {
    PTBlock::copyStateTo(copy);
    auto& c = static_cast<PTCurveBlock&>(copy);
    c.setLeftValue(_leftValue);
    c.setRightValue(_rightValue);
}

QString PTCurveBlock::kindName() const { return QStringLiteral("Curve block"); }

void PTCurveBlock::updateAccessibleName() {
    QString side = position() == PTBlockPositionLower ? QStringLiteral("below the line")
                                                       : QStringLiteral("above the line");
    setAccessibleName(QStringLiteral("%1, %2 to %3, %4")
                          .arg(kindName())
                          .arg(_leftValue, 0, 'g', 3)
                          .arg(_rightValue, 0, 'g', 3)
                          .arg(side));
}

// ---- PTLineBlock ---------------------------------------------------------------------------------

QPainterPath PTLineBlock::path() const {
    Rect b = bounds();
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

std::shared_ptr<PTSynthesizer> PTLineBlock::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return std::make_shared<PTLineSynthesizer>(leftValue(), rightValue(), position() == PTBlockPositionLower,
                                               sampleCount);
}

QString PTLineBlock::kindName() const { return QStringLiteral("Line block"); }

// ---- PTSineBlock ---------------------------------------------------------------------------------

QPainterPath PTSineBlock::path() const {
    constexpr double halfPi = 1.5707963267948966;
    Rect b = bounds();
    float H = b.height() - 1;
    float W = b.width() - 1;
    int N = int(W * 0.5f + 1.0f);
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

std::shared_ptr<PTSynthesizer> PTSineBlock::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return std::make_shared<PTSineSynthesizer>(leftValue(), rightValue(), position() == PTBlockPositionLower,
                                               sampleCount);
}

QString PTSineBlock::kindName() const { return QStringLiteral("Sine block"); }
