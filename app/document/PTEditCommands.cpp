/*
 * Puts Cut, Copy, Paste and Duplicate into a window's Edit menu and enables them to suit the block
 * container that last had the focus. Changes of focus, clipboard and undo state, and mouse or key
 * releases in the window, all ask for an update, which runs once from the event loop; opening the
 * menu updates at once. A triggered command works on the remembered container through
 * PTBlockClipboard, and notes from pasting and duplicating go to the status bar.
 */
#include "document/PTEditCommands.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>

#include "containers/PTBlockClipboard.h"
#include "containers/PTBlockContainer.h"
#include "document/PTDocument.h"
#include "platform/DocumentWindow.h"
#include "platform/ErrorReporting.h"
#include "platform/UndoManager.h"

namespace {
// How long a note stays in the status bar, in milliseconds.
constexpr int noteTimeout = 10000;
} // namespace

PTEditCommands::PTEditCommands(PTDocument* document, DocumentWindow* window)
    : QObject(window), _document(document), _window(window) {
    QMenu* menu = window->editMenu();
    QAction* before = window->selectAllAction();
    // Inserts each action before Select All, so the order of the calls below is the order in the
    // menu. Actions start disabled until the first update. The connection captures slot and title
    // by value because it outlives this constructor; the message drops the mnemonic mark, so
    // "Cu&t" reads "Cut".
    auto make = [&](const QString& title, const QKeySequence& keys, void (PTEditCommands::*slot)()) {
        auto* action = new QAction(title, window);
        action->setShortcut(keys);
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, slot, title] {
            runReportingExceptions(_window.data(),
                                   tr("%1 could not be done.").arg(QString(title).remove(QLatin1Char('&'))),
                                   [&] { (this->*slot)(); });
            scheduleUpdate();
        });
        menu->insertAction(before, action);
        return action;
    };
    _cut = make(tr("Cu&t"), QKeySequence::Cut, &PTEditCommands::cut);
    _copy = make(tr("&Copy"), QKeySequence::Copy, &PTEditCommands::copy);
    _paste = make(tr("&Paste"), QKeySequence::Paste, &PTEditCommands::paste);
    _duplicate = make(tr("D&uplicate"), QKeySequence(Qt::CTRL | Qt::Key_D), &PTEditCommands::duplicate);
    menu->insertSeparator(before);
    // The status bar takes the notes of pastes; made now, so that the window's height counts it.
    window->statusBar()->setSizeGripEnabled(false);

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &PTEditCommands::scheduleUpdate);
    connect(document->undoManager(), &UndoManager::changed, this, &PTEditCommands::scheduleUpdate);
    connect(menu, &QMenu::aboutToShow, this, &PTEditCommands::updateActions);
    // The selection changes with the pointer and the keys: the commands follow after each.
    qApp->installEventFilter(this);
    scheduleUpdate();
}

PTEditCommands::~PTEditCommands() {
    qApp->removeEventFilter(this);
}

// A null container is allowed: the next update then disables all four commands.
void PTEditCommands::setFocusContainer(PTBlockContainer* container) {
    _focus = container;
    scheduleUpdate();
}

void PTEditCommands::focusChanged(QWidget* now) {
    scheduleUpdate();
    auto* container = qobject_cast<PTBlockContainer*>(now);
    // Focus moving to something other than a container, such as a text field, leaves the
    // remembered container in place, so the commands keep acting on it. Containers of other
    // windows are ignored.
    if (container && _window && container->window() == _window.data()) setFocusContainer(container);
}

bool PTEditCommands::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
        // The filter sits on the application and runs before the widget handles the event, so the
        // selection is still the old one here. Only the deferred update sees the new one.
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() == _window.data()) scheduleUpdate();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PTEditCommands::scheduleUpdate() {
    if (_updateScheduled) return;
    _updateScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before updating, so that a request made during the update starts a new timer
        // instead of being lost.
        _updateScheduled = false;
        updateActions();
    });
}

namespace {
// Whether Edit > Delete, which sends the Delete key to the focus, would delete something there.
bool deleteWouldAct(QWidget* focus) {
    if (auto* container = qobject_cast<PTBlockContainer*>(focus)) return container->canDeleteSelection();
    auto* field = qobject_cast<QLineEdit*>(focus);
    // A spin box holds the focus itself while its text lives in a child line edit, so that child
    // is examined.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) field = spin->findChild<QLineEdit*>();
    // Without a selection, Delete needs a character after the cursor: in "12" it would act at
    // position 1 but not at position 2.
    return field && field->isEnabled() && !field->isReadOnly() &&
           (field->hasSelectedText() || field->cursorPosition() < field->text().size());
}
} // namespace

void PTEditCommands::updateActions() {
    // Delete follows the widget that has the window's focus, whereas the four commands below
    // follow the remembered container.
    if (_window && _window->deleteAction()) _window->deleteAction()->setEnabled(deleteWouldAct(_window->focusWidget()));
    PTBlockContainer* c = _focus.data();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    _copy->setEnabled(c && PTBlockClipboard::canCopy(*c));
    _cut->setEnabled(c && PTBlockClipboard::canCut(*c));
    _duplicate->setEnabled(c && PTBlockClipboard::canDuplicate(*c));
    _paste->setEnabled(c && PTBlockClipboard::acceptsPaste(*c) && data &&
                       data->hasFormat(PTBlockClipboard::mimeType()));
}

void PTEditCommands::showNote(const QString& note) {
    if (!_window) return;
    // An empty note clears the message of an earlier paste, which would otherwise stay until its
    // timeout.
    if (note.isEmpty())
        _window->statusBar()->clearMessage();
    else
        _window->statusBar()->showMessage(note, noteTimeout);
}

void PTEditCommands::cut() {
    if (_focus) PTBlockClipboard::cutSelection(*_focus, QApplication::clipboard());
}

void PTEditCommands::copy() {
    if (_focus) PTBlockClipboard::copySelection(*_focus, QApplication::clipboard());
}

void PTEditCommands::paste() {
    // Asked again here because the action's enabled state is refreshed later and can lag behind
    // the container.
    if (!_focus || !PTBlockClipboard::acceptsPaste(*_focus)) return;
    PTBlockClipboard::Outcome outcome =
        PTBlockClipboard::pasteMimeData(*_focus, QApplication::clipboard()->mimeData());
    // The mark goes to the last pasted block; back() must not be called on an empty list.
    if (!outcome.pasted.empty()) _focus->setFocusMark(outcome.pasted.back().get());
    showNote(outcome.note);
}

void PTEditCommands::duplicate() {
    if (!_focus) return;
    PTBlockClipboard::Outcome outcome = PTBlockClipboard::duplicateSelection(*_focus);
    if (!outcome.pasted.empty()) _focus->setFocusMark(outcome.pasted.back().get());
    showNote(outcome.note);
}
