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

    double leftValue() const { return curveModel().leftValue(); }
    double rightValue() const { return curveModel().rightValue(); }
    // Plain stores: no undo, no redisplay (used by construction, copying, decoding and the flip).
    void setLeftValue(double value);
    void setRightValue(double value);

    // A change of the flag (recorded for undo) swaps the two values.
    void setFlipped(bool flipped) override;
    void setPosition(int32_t position) override;

    // The base's values, then the left and right values.
    void applyModel(const PTBlockModel& model) override;

    // The outline in the block's own coordinates (y up); empty for the base.
    virtual QPainterPath path() const;
    void draw(QPainter& painter) override;

protected:
    PTCurveBlock(std::shared_ptr<PTCurveBlockModel> model, double leftValue, double rightValue);
    PTCurveBlockModel& curveModel() const { return static_cast<PTCurveBlockModel&>(mutableModel()); }
    bool faceOutline(QPainterPath& outline) const override;
    std::shared_ptr<PTBlock> newInstance() const override;
    void copyStateTo(PTBlock& copy) const override;
};

class PTLineBlock : public PTCurveBlock {
    Q_OBJECT

public:
    PTLineBlock() : PTLineBlock(0.0, 1.0) {}
    PTLineBlock(double leftValue, double rightValue)
        : PTCurveBlock(std::make_shared<PTLineBlockModel>(), leftValue, rightValue) {}

    QPainterPath path() const override;

protected:
    std::shared_ptr<PTBlock> newInstance() const override { return std::make_shared<PTLineBlock>(); }
};

class PTSineBlock : public PTCurveBlock {
    Q_OBJECT

public:
    PTSineBlock() : PTSineBlock(0.0, 1.0) {}
    PTSineBlock(double leftValue, double rightValue)
        : PTCurveBlock(std::make_shared<PTSineBlockModel>(), leftValue, rightValue) {}

    QPainterPath path() const override;

protected:
    std::shared_ptr<PTBlock> newInstance() const override { return std::make_shared<PTSineBlock>(); }
};
