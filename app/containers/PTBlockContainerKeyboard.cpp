// The block container and the keyboard: the focus mark the arrow keys move, selection with Shift,
// Alt+arrows moving the selection as one undo step (and what is said of it), F2 and Return on a loop
// block, and Delete or Backspace asking to delete the selection.

#include "containers/PTBlockContainer.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

#include "blocks/PTBlockDescription.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTRubberBand.h"
#include "platform/EditStep.h"
#include "platform/Announcer.h"
#include "platform/Document.h"
#include "platform/ErrorReporting.h"
#include "platform/LocalizedStrings.h"
#include "platform/UndoManager.h"

// ---- The keyboard ------------------------------------------------------------------------------

namespace {
// The frame drawn around the block the arrow keys have reached: above the blocks, never in the way
// of the pointer.
class FocusMarkFrame : public QWidget {
public:
    // This is a child of the container, laid over the marked block's geometry by placeFocusMark().
    explicit FocusMarkFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Highlight), 2.0, Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the path, so the path is drawn 1 inside the edge; on
        // the edge itself, the outer half of the stroke would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
};

// False for a drag's placeholder, which must not take the focus mark, be selected by the keys or
// count as a place in a move.
bool isRealBlock(const std::shared_ptr<PTBlock>& b) {
    return !dynamic_cast<PTDummyBlock*>(b.get());
}
} // namespace

// Null clears the mark. The event filter travels with it, and has to come off the old block before
// _focusMark is overwritten, or that block would go on sending its events here.
void PTBlockContainer::setFocusMark(PTBlock* block) {
    if (block == _focusMark.data()) return;
    if (_focusMark) _focusMark->removeEventFilter(this);
    _focusMark = block;
    if (block) block->installEventFilter(this);
    placeFocusMark();
    // Assistive technology reads the block the keys have reached.
    if (block && hasFocus()) {
        // Sent only while the container has the focus, so that a mark set from elsewhere does not
        // draw a screen reader away from the widget in use.
        QAccessibleEvent focused(block, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
}

// Brings the frame in line with the mark and the focus; it has to run again whenever either of
// them, or the block's geometry, changes. A block that is hidden or now sits in another container
// shows no frame.
void PTBlockContainer::placeFocusMark() {
    PTBlock* mark = _focusMark.data();
    const bool shown = mark && hasFocus() && mark->container() == this && !mark->isHidden();
    if (!shown) {
        if (_focusMarkFrame) _focusMarkFrame->hide();
        return;
    }
    if (!_focusMarkFrame) _focusMarkFrame = new FocusMarkFrame(this);
    // The frame stands 2 outside the block on each side: a block at (10, 10) sized 50 x 20 gets a
    // frame at (8, 8) sized 54 x 24.
    _focusMarkFrame->setGeometry(mark->geometry().adjusted(-2, -2, 2, 2));
    // Blocks added since the frame was made would otherwise lie above it.
    _focusMarkFrame->raise();
    _focusMarkFrame->show();
    _focusMarkFrame->update();
}

// Gathers the selected blocks into one group and moves it by step places among the unselected
// ones; false means nothing was changed. With A B C D and B, D selected, step 1 gives A C B D and
// step -1 gives B D A C.
bool PTBlockContainer::moveSelectedBlocks(int step) {
    if (step == 0 || !(dragOperationForSubBlock() & DragOperationMove) ||
        !PTPlacement::takesBlocks(destination()))
        return false;
    PTBlockArray all, moved, rest;
    for (const auto& b : blocks()) {
        if (!isRealBlock(b)) continue;
        all.push_back(b);
        (b->selected() ? moved : rest).push_back(b);
    }
    // With every block selected there is none left to move past.
    if (moved.empty() || rest.empty()) return false;
    // The group goes one place on from where its first block stands among the others.
    unsigned first = 0;
    while (first < all.size() && !all[first]->selected())
        ++first;
    // Only unselected blocks stand before the first selected one, so first is also its place in
    // rest. For B, D in A B C D it is 1, and step 1 gives target 2, the end of rest. A target
    // equal to rest.size() is therefore valid.
    const int target = int(first) + step;
    if (target < 0 || target > int(rest.size())) return false;
    PTBlockArray after(rest.begin(), rest.begin() + target);
    after.insert(after.end(), moved.begin(), moved.end());
    after.insert(after.end(), rest.begin() + target, rest.end());
    if (after == all) return false;
    EditStep edit(undoManager(), EditStepName::Move);
    // The arrays above keep the blocks alive while they are out of the container, so this plain
    // pointer stays good until the mark is given back.
    PTBlock* mark = _focusMark.data();
    // The selection has to be out first: target counts places among the remaining blocks, and
    // addBlocks() takes it as an index into what the container then holds.
    moved.removeFromSuperview();
    addBlocks(moved, unsigned(target));
    edit.commit();
    // Selected before announceMove(), which finds the new places by looking for selected blocks.
    moved.setSelected(true);
    setFocusMark(mark);
    announceMove(moved);
    return true;
}

// Returns true when the key is used up. On false, keyPressEvent() goes on to the deleting keys and
// then to the base class.
bool PTBlockContainer::handleKeyboardNavigation(QKeyEvent* event) {
    // Arrows on the numeric keypad carry this flag, and would fail the exact modifier comparisons
    // below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool back = key == Qt::Key_Left || key == Qt::Key_Up;
    const bool forward = key == Qt::Key_Right || key == Qt::Key_Down;

    if ((key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        auto* loop = qobject_cast<PTLoopBlock*>(_focusMark.data());
        if (!loop || loop->container() != this || !loop->loopCountField()) return false;
        QLineEdit* field = loop->loopCountField();
        field->setFocus(Qt::TabFocusReason);
        field->selectAll();
        return true;
    }
    if (!back && !forward) return false;
    if (modifiers == Qt::AltModifier) {
        // Only Left and Right move the selection; Alt with Up or Down is left to others.
        if (key == Qt::Key_Up || key == Qt::Key_Down) return false;
        moveSelectedBlocks(back ? -1 : 1);
        return true; // nothing to move is no reason to pass the key on
    }
    if (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier) return false;

    PTBlockArray list;
    for (const auto& b : blocks())
        if (isRealBlock(b)) list.push_back(b);
    // The arrow is still taken when there is nothing to reach, so it does not travel on to a
    // parent widget.
    if (list.empty()) return true;
    auto at = [&](PTBlock* block) -> int {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == block) return int(i);
        return -1;
    };
    // This is -1 without a mark, or when the marked block is no longer in the list. The first
    // arrow then enters from an end: of four blocks, back reaches 3 and forward 0. With a mark,
    // the clamp stops at the ends, so forward from 3 stays at 3.
    int current = at(_focusMark.data());
    int next;
    if (current < 0)
        next = back ? int(list.size()) - 1 : 0;
    else
        next = std::clamp(current + (back ? -1 : 1), 0, int(list.size()) - 1);

    if (modifiers == Qt::ShiftModifier) {
        // The anchor stays put while the mark moves, so the range can shrink as well as grow: with
        // anchor 2 and mark 4, Shift+Left selects 2 to 3 and drops 4. A lost anchor is replaced by
        // the mark, or by the block just reached.
        int anchor = at(_selectionAnchor.data());
        if (anchor < 0) anchor = current >= 0 ? current : next;
        _selectionAnchor = list[size_t(anchor)].get();
        const int lo = std::min(anchor, next), hi = std::max(anchor, next);
        for (int i = 0; i < int(list.size()); ++i)
            list[size_t(i)]->setSelected(i >= lo && i <= hi);
    } else {
        // Blocks in other containers of the window, and inside container blocks, lose their
        // selection too.
        deselectAllInDocument();
        list[size_t(next)]->setSelected(true);
        _selectionAnchor = list[size_t(next)].get();
    }
    setFocusMark(list[size_t(next)].get());
    if (auto* area = qobject_cast<QScrollArea*>(enclosingScrollArea()))
        area->ensureWidgetVisible(list[size_t(next)].get(), 12, 12);
    return true;
}


void PTBlockContainer::keyPressEvent(QKeyEvent* event) {
    if (!_rubberBand->tracking() && !_deletionSheet) {
        // Written only once the handler has returned, so an exception leaves it false.
        bool taken = false;
        runReportingExceptions(this, tr("The blocks could not be changed."),
                               [&] { taken = handleKeyboardNavigation(event); });
        if (taken) {
            event->accept();
            return;
        }
    }
    // Only the deleting keys ask, and never while a rubber band is being drawn: Escape, Return,
    // Tab, the arrows and the modifiers must not lead into deleting the selection.
    const bool deletingKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if (!deletingKey || !canDeleteSelection()) {
        PTBlockContainerBase::keyPressEvent(event);
        return;
    }
    event->accept();
    auto* sheet = new QMessageBox(QMessageBox::Warning, localizedString("PTDeleteSelectedBlocksTitle"),
                                  localizedString("PTDeleteSelectedBlocksTitle"), QMessageBox::NoButton, window());
    // Named, so that the question says what goes even to someone who cannot see the selection.
    sheet->setInformativeText(localizedString("PTDeleteSelectedBlocksMessage") + QStringLiteral("\n\n") +
                              namesOfBlocks(selectedBlocks()));
    QPushButton* remove = sheet->addButton(localizedString("PTDeleteSelectedBlocksDelete"), QMessageBox::AcceptRole);
    QPushButton* cancel = sheet->addButton(localizedString("PTCancel"), QMessageBox::RejectRole);
    sheet->setDefaultButton(remove);
    sheet->setEscapeButton(cancel);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // With this container as context, the connection ends with it, and the answer is never
    // delivered to a destroyed container.
    connect(sheet, &QMessageBox::finished, this, [this, sheet, remove](int) {
        // Only a click on the delete button gives 1; Escape and Cancel give 0, which
        // deleteConfirmationPanelDidEnd() ignores. The blocks deleted are those selected at that
        // moment.
        int code = sheet->clickedButton() == remove ? 1 : 0;
        runReportingExceptions(this, tr("The blocks could not be deleted."),
                               [&] { deleteConfirmationPanelDidEnd(code); });
    });
    // While this is set, keyPressEvent() skips navigation and canDeleteSelection() refuses a
    // second question. open() returns at once, and the answer arrives through finished.
    _deletionSheet = sheet;
    sheet->open();
}

void PTBlockContainer::announceMove(const PTBlockArray& moved) {
    // Places count from 1 without the placeholder, so 0 can mean that none has been found yet. Two
    // blocks now third and fourth of five are announced as moved to 3 to 4 of 5.
    int first = 0, last = 0, count = 0;
    for (const auto& b : blocks()) {
        if (dynamic_cast<PTDummyBlock*>(b.get())) continue;
        ++count;
        if (b->selected()) {
            if (!first) first = count;
            last = count;
        }
    }
    if (moved.size() == 1)
        Announcer::announce(
            this, tr("%1 moved to %2 of %3").arg(blockKindName(moved[0]->model())).arg(first).arg(count));
    else
        Announcer::announce(
            this, tr("%1 blocks moved to %2 to %3 of %4").arg(moved.size()).arg(first).arg(last).arg(count));
}
