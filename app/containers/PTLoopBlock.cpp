/*
 * Runs the loop block's count field and keeps the model, the field and the undo manager in step.
 * The block filters the field's events: Return and a lost focus lead to controlTextDidEndEditing,
 * which checks the entry and passes a new count to setLoopCount, and that stores it and refreshes
 * the field. Loading a model and copying call setLoopCount directly, past the check for typed
 * entries.
 */
#include "containers/PTLoopBlock.h"

#include <QAbstractButton>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>

#include "blocks/PTBlockHelpButton.h"
#include "containers/PTWaveCanvas.h"
#include "platform/EditStep.h"
#include "platform/ErrorReporting.h"
#include "platform/LocalizedStrings.h"
#include "platform/UndoManager.h"
#include "platform/WidgetView.h"
#include "synthesis/PTOscillator.h"

namespace {

constexpr PTCanvasInsets loopInsets{40, 10, 0, 0};

// The integer at the start of the text, as a number field reads it: leading blanks, a sign and
// digits; 0 when there is none. Saturates at the int range.
int32_t integerValue(const QString& text) {
    int i = 0, n = int(text.size());
    while (i < n && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int64_t v = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = v * 10 + (text[i].unicode() - u'0');
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

PTLoopBlock::PTLoopBlock() : PTContainerBlock(std::make_shared<PTLoopBlockModel>(), loopInsets) {
    // Written straight to the model, since setLoopCount would record an undo step and refresh a
    // field that does not exist yet.
    loopModel().setLoopCount(2);
    createTextField();
    _helpButton = addBlockHelpButton(*this, QStringLiteral("Loop Block Help"), QStringLiteral("Help on loop blocks"),
                                [](float w) { return (loopInsets.left - w) * 0.5f; });
    showLoopCount();
}

void PTLoopBlock::createTextField() {
    auto* field = new QLineEdit();
    QFont font = field->font();
    font.setPointSizeF(10);
    field->setFont(font);
    field->setAlignment(Qt::AlignRight);
    field->setFrame(false);
    field->setTextMargins(0, 0, 0, 0);
    field->setToolTip(QStringLiteral("How many times the inner blocks repeat (2 to 1000); Return takes it"));
    field->setAccessibleName(QStringLiteral("Loop count"));
    // Wide enough for three digits.
    QFontMetrics metrics(font);
    float w = float(metrics.horizontalAdvance(QStringLiteral("999")) + 6);
    float h = float(metrics.height() + 2);
    Rect b = bounds();
    // Centred in the 40 wide left bar: a field 24 wide starts at x = 8.
    _loopCountField = std::make_shared<WidgetView>(
        field, Rect((loopInsets.left - w) * 0.5f, b.minY() + b.height() - h - 5, w, h),
        ViewMaxXMargin | ViewMinYMargin);
    addSubview(_loopCountField);
    showLoopCount();
    // Typing is free (an empty field too); the count is taken when the user is done.
    field->installEventFilter(this);
}

QLineEdit* PTLoopBlock::loopCountField() const { return _loopCountField->content<QLineEdit>(); }

QAbstractButton* PTLoopBlock::helpButton() const { return _helpButton->content<QAbstractButton>(); }

void PTLoopBlock::showLoopCount() {
    // Told even when the text already matches, because after typing the field shows the new count
    // before the block has taken it.
    spokenDescriptionMayHaveChanged();
    QLineEdit* field = loopCountField();
    // The count as the program writes it: an entry taken as it stood (" 2", "02") is shown so too.
    if (field->text() != QString::number(loopCount())) field->setText(QString::number(loopCount()));
}

// Only 0 is turned away here; the limits for typing are applied in controlTextDidEndEditing, so a
// model or an undo can bring back a count of 1.
void PTLoopBlock::setLoopCount(uint32_t n) {
    if (n == 0) return;
    EditStep step(undoManager(), EditStepName::ChangeLoopCount);
    // Read before the model changes. Going from 2 to 5 records a call with 2, which on running
    // records 5 in turn.
    uint32_t former = loopCount();
    registerUndoAction([former](PTBlock& b) { static_cast<PTLoopBlock&>(b).setLoopCount(former); });
    loopModel().setLoopCount(n);
    showLoopCount();
    step.commit();
}

QString PTLoopBlock::loopCountRangeMessage() {
    return tr("The loop count must be a whole number from %1 to %2.").arg(minimumTypedLoopCount).arg(maximumLoopCount);
}

bool PTLoopBlock::controlTextDidEndEditing() {
    QLineEdit* field = loopCountField();
    const QString text = field->text().trimmed();
    bool ok = false;
    // An empty field, "2.5" or a number too long for 64 bits leaves ok false. The wide type lets
    // 5000000000 be read whole and fail the range test instead of wrapping to a small count.
    const qlonglong v = text.toLongLong(&ok);
    // Tested before the range, so an untouched count of 1 is accepted although it could not be
    // typed anew. It also keeps a mere loss of focus from adding an undo step, as setLoopCount
    // records even an unchanged count.
    if (ok && v == qlonglong(loopCount())) {
        showLoopCount();
        return true;
    }
    if (!ok || v < qlonglong(minimumTypedLoopCount) || v > qlonglong(maximumLoopCount)) {
        field->setText(QString::number(loopCount()));
        showStatusMessage(field, loopCountRangeMessage());
        return false;
    }
    setLoopCount(uint32_t(v));
    return true;
}

// Climbs from a block's container to the view around it for as long as that view is itself a
// block. For a loop inside a fade on a top-level canvas, top ends as the fade and root as that
// canvas. A block in no container leaves root null, and the focus stays where it is.
void PTLoopBlock::returnKeyboardFocus() {
    PTBlock* top = this;
    while (auto* outer = top->container() ? qobject_cast<PTBlock*>(top->container()->superview()) : nullptr)
        top = outer;
    auto* root = qobject_cast<PTBlockContainer*>(top->container());
    if (!root) return;
    root->setFocus(Qt::OtherFocusReason);
    root->setFocusMark(top);
}

bool PTLoopBlock::eventFilter(QObject* watched, QEvent* event) {
    // The view is tested first because loopCountField() dereferences it.
    if (!_loopCountField || watched != loopCountField()) return PTContainerBlock::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries the keypad modifier and still counts as plain; with
        // Shift or Control held, the key is left to the field.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // A refused entry keeps the keyboard in the field, to type again.
            bool taken = false;
            runReportingExceptions(loopCountField(), tr("The loop count could not be changed."),
                                   [&] { taken = controlTextDidEndEditing(); });
            // Moving the focus sends the field a FocusOut, which checks the entry again; by then
            // it equals the current count, so no second undo step arises. If an exception cut the
            // attempt short, taken is still false and the field keeps the keyboard.
            if (taken) returnKeyboardFocus();
            else loopCountField()->selectAll();
            return true;
        }
        if (plain && key->key() == Qt::Key_Escape) {
            // The text must be put back before the focus moves, or the FocusOut that follows would
            // take the entry being dropped.
            loopCountField()->setText(QString::number(loopCount())); // the entry is dropped
            returnKeyboardFocus();
            return true;
        }
        break;
    }
    case QEvent::FocusOut:
        // A context menu takes the focus for a moment only.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            runReportingExceptions(loopCountField(), tr("The loop count could not be changed."),
                                   [this] { controlTextDidEndEditing(); });
        break;
    default:
        break;
    }
    return PTContainerBlock::eventFilter(watched, event);
}

void PTLoopBlock::canvasFrameChanged() {
    setWidthFollowingCanvas(loopInsets.left + canvas()->frame().size.width + loopInsets.right);
}

void PTLoopBlock::applyModel(const PTBlockModel& m) {
    PTContainerBlock::applyModel(m);
    // A stored count of 0 is ignored by setLoopCount and leaves the present count standing.
    setLoopCount(static_cast<const PTLoopBlockModel&>(m).loopCount());
}

void PTLoopBlock::copyStateTo(PTBlock& copy) const {
    PTContainerBlock::copyStateTo(copy);
    static_cast<PTLoopBlock&>(copy).setLoopCount(loopCount());
}

void PTLoopBlock::drawRect(QPainter& painter, const Rect& dirtyRect) {
    drawSideBars(painter, dirtyRect, QColor::fromRgbF(1, 0.5f, 0, 1));
}
