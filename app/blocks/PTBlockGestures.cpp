// A block's gestures: the Lock menu; the drag operations it offers as a drag source; the mouse:
// the resize cursor over the tab, resizing (the block or the selection it is part of) as one undo
// step, flipping on a click, and starting a drag of the block or that selection.

#include "blocks/PTBlock.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <cmath>

#include "blocks/PTBlockArray.h"
#include "blocks/PTBlockContainerBase.h"
#include "platform/EditStep.h"
#include "platform/DragSession.h"
#include "platform/ErrorReporting.h"
#include "platform/LocalizedStrings.h"
#include "platform/UndoManager.h"

// ---- Lock menu -----------------------------------------------------------------------------------

void PTBlock::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* lock = menu.addAction(tr("Lock"));
    lock->setCheckable(true);
    lock->setChecked(locked());
    lock->setToolTip(tr("A locked block keeps its values when the sound is mutated"));
    lock->setObjectName(QStringLiteral("lockBlockAction"));
    event->accept();
    if (menu.exec(event->globalPos()) != lock) return;
    EditStep step(undoManager(), locked() ? EditStepName::Unlock : EditStepName::Lock);
    setLocked(!locked());
    step.commit();
}

// ---- Drag source ------------------------------------------------------------------------------------

unsigned PTBlock::draggingSourceOperationMaskForLocal(bool isLocal) const {
    if (!isLocal) return DragOperationNone;
    PTBlockContainerBase* c = container();
    return c ? c->dragOperationMaskForBlock(this) : DragOperationNone;
}

// ---- Mouse -------------------------------------------------------------------------------------------

Rect PTBlock::tabRect() const {
    Rect b = bounds();
    return Rect(b.minX() + b.width() - tabWidth(), 0, tabWidth(), b.height());
}

bool PTBlock::pointInTab(const Point& point) const { return pointInRect(point, tabRect()); }

void PTBlock::resetCursorRects() {
    QPoint at = mapFromGlobal(QCursor::pos());
    if (resizable() && rect().contains(at) && pointInTab(pointFromWidgetPosition(QPointF(at))))
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
}

float PTBlock::windowX(const QMouseEvent* event) const {
    // The window's pixels, not this widget's: the block's whole-pixel geometry moves under the pointer
    // while it resizes, its float frame does not follow it exactly.
    return float(window()->mapFromGlobal(event->globalPosition()).x());
}

void PTBlock::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || _mouseState != MouseState::Idle) {
        View::mousePressEvent(event); // on to the container
        return;
    }
    event->accept();
    // The block's container takes the keyboard: pasting and the arrow keys go where the user was.
    if (PTBlockContainerBase* holder = container(); holder && holder->focusPolicy() != Qt::NoFocus)
        holder->setFocus(Qt::MouseFocusReason);
    runReportingExceptions(this, tr("The block could not be changed."), [&] {
        Point p = pointFromWidgetPosition(event->position());
        if (resizable() && pointInTab(p))
            setWidthWithEvent(event);
        else
            _mouseState = MouseState::Pressed; // flip on release, drag on movement
    });
}

void PTBlock::mouseMoveEvent(QMouseEvent* event) {
    switch (_mouseState) {
    case MouseState::Idle:
        if (!(event->buttons() & Qt::LeftButton)) {
            if (resizable() && pointInTab(pointFromWidgetPosition(event->position())))
                setCursor(Qt::SizeHorCursor);
            else
                unsetCursor();
        }
        View::mouseMoveEvent(event);
        return;
    case MouseState::Pressed: {
        event->accept();
        _mouseState = MouseState::Idle;
        std::shared_ptr<PTBlock> keep = sharedBlock(); // the drag may take the block out of its container
        runReportingExceptions(this, tr("The blocks could not be dragged."), [&] { startDraggingWithEvent(event); });
        return;
    }
    case MouseState::Resizing: {
        event->accept();
        float x = windowX(event);
        runReportingExceptions(this, tr("The blocks could not be resized."), [&] { _resize.moveTo(*this, x); });
        return;
    }
    }
}

void PTBlock::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || _mouseState == MouseState::Idle) {
        View::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (_mouseState == MouseState::Resizing) {
        // The release only ends the resize; the last move set the width.
        _mouseState = MouseState::Idle;
        _resize.end(*this);
        return;
    }
    _mouseState = MouseState::Idle;
    runReportingExceptions(this, tr("The block could not be flipped."), [&] {
        EditStep step(undoManager(), EditStepName::Flip);
        setFlipped(!flipped());
        step.commit();
    });
}

void PTBlock::leaveEvent(QEvent* event) {
    if (_mouseState == MouseState::Idle) unsetCursor();
    View::leaveEvent(event);
}

void PTBlock::setWidthWithEvent(QMouseEvent* event) {
    _resize.begin(*this, windowX(event));
    _mouseState = MouseState::Resizing;
}

void PTBlock::startDraggingWithEvent(QMouseEvent* event) {
    PTBlockContainerBase* root = rootContainer();
    PTBlockArray dragged;
    if (root) {
        PTBlockArray selected = root->selectedBlocks();
        if (std::find(selected.begin(), selected.end(), sharedBlock()) != selected.end())
            dragged = selected;
        else
            root->setAllBlocksSelected(false);
    }
    if (dragged.empty()) dragged.push_back(sharedBlock());
    _draggingBlocks = dragged;

    // The picture lies exactly over the blocks: its top left corner is the union's upper left.
    QImage picture = dragged.image();
    Rect u = dragged.unionOfBlockFrames();
    Point pointer = convertPointToView(pointFromWidgetPosition(event->position()), nullptr);
    QPoint hotSpot(int(std::lround(pointer.x - u.minX())), int(std::lround(u.maxY() - pointer.y)));
    DragSession::dragImage(this, picture, hotSpot);

    // Blocks a destination hid come back where they are when the drop did not move them.
    dragged.setHidden(false, false);
    _draggingBlocks.clear();
}
