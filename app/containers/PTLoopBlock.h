#pragma once
// PTLoopBlock: repeats the waveform built by its inner blocks a chosen number of times over its
// stretch. The count (2 to 1000, 2 for a new block) is typed into a small field in the left bar. The
// field is edited freely; the count is taken when Return is pressed or the field loses the focus,
// as one undo step. An entry outside the range is refused with a note naming the range, and the
// field shows the count again. Return and Escape (which drops the entry) hand the keyboard back to
// the canvas, with its focus mark on the block. Side bars in orange.
//
// Threads: main thread only.

#include "containers/PTContainerBlock.h"

class QLineEdit;
class QAbstractButton;

class PTLoopBlock : public PTContainerBlock {
    Q_OBJECT

public:
    static constexpr uint32_t minimumTypedLoopCount = 2;
    static constexpr uint32_t maximumLoopCount = PTLoopBlockModel::maximumLoopCount;

    // 50 wide, an empty inner canvas, count 2.
    PTLoopBlock();

    uint32_t loopCount() const { return loopModel().loopCount(); }
    // 0 is ignored. Otherwise names the undo step ("PTChangeLoopCountUndoActionName"), records the
    // former count (also when it is the same), stores the count and shows it in the field.
    void setLoopCount(uint32_t loopCount);
    // The user is done with the field (Return, or the focus left it): a whole number from 2 to 1000
    // other than the current count is taken; anything else but the current count is refused with a
    // note naming the range, and the field shows the current count again. Answers whether the entry
    // was acceptable (the current count included).
    bool controlTextDidEndEditing();
    // The note shown when an entry is refused.
    static QString loopCountRangeMessage();

    QLineEdit* loopCountField() const;
    QAbstractButton* helpButton() const;

    // The container's values, then the count.
    void applyModel(const PTBlockModel& model) override;

protected:
    std::shared_ptr<PTBlock> newInstance() const override { return std::make_shared<PTLoopBlock>(); }
    void copyStateTo(PTBlock& copy) const override;
    void canvasFrameChanged() override;
    void drawRect(QPainter& painter, const Rect& dirtyRect) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createTextField();
    // The keyboard goes back to the top-level container, its focus mark on the block that holds this
    // one there (this block itself when it lies there).
    void returnKeyboardFocus();
    void showLoopCount();

    PTLoopBlockModel& loopModel() const { return static_cast<PTLoopBlockModel&>(mutableModel()); }
    std::shared_ptr<WidgetView> _loopCountField;
    std::shared_ptr<WidgetView> _helpButton;
};
