#pragma once
// PTFadeBlock: scales what its inner blocks make by a level that moves in a straight line from a left
// value to a right value (0 to 1 each, set with a slider in each side bar). Flipping swaps the two
// values, so a fade in becomes a fade out. Side bars in blue.
//
// Threads: main thread only.

#include "containers/PTContainerBlock.h"

class QAbstractButton;
class QSlider;

class PTFadeBlock : public PTContainerBlock {
    Q_OBJECT

public:
    // The sliders' steps over the values 0 to 1.
    static constexpr int sliderSteps = 1000;

    // 65 wide, an empty inner canvas, values 0 and 1.
    PTFadeBlock();

    double leftValue() const { return fadeModel().leftValue(); }
    double rightValue() const { return fadeModel().rightValue(); }
    // The current value does nothing. Otherwise (unless a flip swaps the values) names the undo step
    // ("PTChangeFadeSliderUndoActionName") and records the former value; the slider follows.
    void setLeftValue(double value);
    void setRightValue(double value);
    // The base flip, and when the flag changed the two values swap, within the flip's one undo step.
    void setFlipped(bool flipped) override;

    QSlider* leftSlider() const;
    QSlider* rightSlider() const;
    QAbstractButton* helpButton() const;
    WidgetView* rightSliderView() const { return _rightSlider.get(); }

    // The container's values, then the left and right values.
    void applyModel(const PTBlockModel& model) override;

protected:
    std::shared_ptr<PTBlock> newInstance() const override { return std::make_shared<PTFadeBlock>(); }
    void copyStateTo(PTBlock& copy) const override;
    void canvasFrameChanged() override;
    void drawRect(QPainter& painter, const Rect& dirtyRect) override;

private:
    void createSliders();
    std::shared_ptr<WidgetView> makeSlider(const Rect& frame, unsigned mask, const QString& name,
                                           void (PTFadeBlock::*setter)(double));
    void setValue(double field, double value, void (PTFadeBlock::*setter)(double),
                  void (PTFadeBlockModel::*store)(double), QSlider* slider);
    PTFadeBlockModel& fadeModel() const { return static_cast<PTFadeBlockModel&>(mutableModel()); }

    std::shared_ptr<WidgetView> _leftSlider;
    std::shared_ptr<WidgetView> _rightSlider;
    bool _flipping = false;
    std::shared_ptr<WidgetView> _helpButton;
};
