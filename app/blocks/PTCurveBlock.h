#pragma once
// Curve blocks: a value that moves from a left value to a right value (magnitudes from 0 to 1) over
// the block's stretch of time; the sign comes from the position (below the middle line means
// negative). PTLineBlock joins the two values by a straight line, PTSineBlock by a quarter of a sine.
// Flipping swaps the two values. Each block draws its outline filled with the block colour, hanging
// from the top edge when it lies below the middle line, and hands a sequence a line or sine
// generator for its share of the samples.
//
// Threads: main thread only.

#include <QPainterPath>

#include "blocks/PTBlock.h"

// Fills the outline with the block's colour and strokes it in black (1 point), mirrored from the top
// edge for a block below the middle line. Shared by the blocks that draw an outline.
void drawBlockOutline(QPainter& painter, const PTBlock& block, const QPainterPath& outline);

class PTCurveBlock : public PTBlock {
    Q_OBJECT

public:
    // Values 0 and 1.
    PTCurveBlock();
    PTCurveBlock(double leftValue, double rightValue);

    double leftValue() const { return _leftValue; }
    double rightValue() const { return _rightValue; }
    // Plain stores: no undo, no redisplay (used by construction, copying, decoding and the flip).
    void setLeftValue(double value);
    void setRightValue(double value);

    // A change of the flag (recorded for undo) swaps the two values.
    void setFlipped(bool flipped) override;
    void setPosition(int32_t position) override;

    // Project files: the base keys, then "leftValue" and "rightValue" (PTCurveBlockCoding.cpp).
    QStringList archiveClassNames() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    void initWithCoder(KeyedUnarchiver& coder) override;

    // The outline in the block's own coordinates (y up); empty for the base.
    virtual QPainterPath path() const;
    void draw(QPainter& painter) override;

protected:
    std::shared_ptr<PTBlock> newInstance() const override;
    void copyStateTo(PTBlock& copy) const override;
    // The word a screen reader says for the kind ("Line block").
    virtual QString kindName() const;
    void updateAccessibleName();

private:
    double _leftValue = 0.0;
    double _rightValue = 1.0;
};

class PTLineBlock : public PTCurveBlock {
    Q_OBJECT

public:
    PTLineBlock() { updateAccessibleName(); }
    PTLineBlock(double leftValue, double rightValue) : PTCurveBlock(leftValue, rightValue) { updateAccessibleName(); }

    QPainterPath path() const override;
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;
    QStringList archiveClassNames() const override;

protected:
    std::shared_ptr<PTBlock> newInstance() const override { return std::make_shared<PTLineBlock>(); }
    QString kindName() const override;
};

class PTSineBlock : public PTCurveBlock {
    Q_OBJECT

public:
    PTSineBlock() { updateAccessibleName(); }
    PTSineBlock(double leftValue, double rightValue) : PTCurveBlock(leftValue, rightValue) { updateAccessibleName(); }

    QPainterPath path() const override;
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;
    QStringList archiveClassNames() const override;

protected:
    std::shared_ptr<PTBlock> newInstance() const override { return std::make_shared<PTSineBlock>(); }
    QString kindName() const override;
};
