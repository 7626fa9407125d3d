#pragma once
// PTLoopBlock: repeats the waveform built by its inner blocks a chosen number of times over its
// stretch. The count (1 to 1000, 2 for a new block) is typed into a small field in the left bar;
// entries outside that range are refused by putting the count back. Side bars in orange.
//
// Threads: main thread only.

#include "blocks/PTContainerBlock.h"

class QLineEdit;
class QAbstractButton;

class PTLoopBlock : public PTContainerBlock {
    Q_OBJECT

public:
    static constexpr uint32_t maximumLoopCount = PTLoopBlockModel::maximumLoopCount;

    // 50 wide, an empty inner canvas, count 2.
    PTLoopBlock();

    uint32_t loopCount() const { return loopModel().loopCount(); }
    // 0 is ignored. Otherwise names the undo step ("PTChangeLoopCountUndoActionName"), records the
    // former count (also when it is the same), stores the count and shows it in the field.
    void setLoopCount(uint32_t loopCount);
    // The field's text changed by the user: a count of 1 to 1000 other than the current one is taken;
    // anything else puts the current count back into the field.
    void controlTextDidChange();

    QLineEdit* loopCountField() const;
    QAbstractButton* helpButton() const;

    // The container's values, then the count.
    void applyModel(const PTBlockModel& model) override;

protected:
    std::shared_ptr<PTBlock> newInstance() const override { return std::make_shared<PTLoopBlock>(); }
    void copyStateTo(PTBlock& copy) const override;
    void canvasFrameChanged() override;
    void drawRect(QPainter& painter, const Rect& dirtyRect) override;

private:
    void createTextField();
    void showLoopCount();

    PTLoopBlockModel& loopModel() const { return static_cast<PTLoopBlockModel&>(mutableModel()); }
    std::shared_ptr<WidgetView> _loopCountField;
    std::shared_ptr<WidgetView> _helpButton;
};
