/*
 * Keeps undo and redo steps as two stacks of groups, each group a named list of closures with
 * their targets. Registration adds to the innermost open group; when the outermost one closes, it
 * moves to the undo stack, or to the redo stack while an undo runs. Running a step opens a fresh
 * group around its closures, so what they register becomes the opposite step. A zero-delay timer
 * closes the group opened for the current event, and changed() keeps the menu actions up to date.
 */
#include "platform/UndoManager.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <exception>

UndoManager::UndoManager(QObject* parent) : QObject(parent) {}

UndoManager::~UndoManager() = default;

void UndoManager::openEventGroup() {
    if (!_openGroups.empty() || !_groupsByEvent) return;
    beginUndoGrouping();
    _eventGroupOpen = true;
    // undo() can close the group early and a later registration in the same event open another;
    // the timer already pending then serves both.
    if (!_closeScheduled) {
        _closeScheduled = true;
        QTimer::singleShot(0, this, [this] {
            _closeScheduled = false;
            closeEventGroup();
        });
    }
}

void UndoManager::closeEventGroup() {
    // With a nested group still open, endUndoGrouping() would pop that one instead of the event's,
    // so nothing is closed.
    if (_eventGroupOpen && _openGroups.size() == 1) endUndoGrouping();
}

void UndoManager::registerUndo(const void* target, Action action) {
    if (_disableCount > 0 || !action) return;
    if (_openGroups.empty()) {
        openEventGroup();
        if (_openGroups.empty()) beginUndoGrouping(); // not grouping by event: a step of its own
    }
    _openGroups.back().entries.push_back(Entry{target, std::move(action)});
    // A new change makes the redo steps stale. During a redo they stay: after three undos, redoing
    // one must leave the other two.
    if (!_undoing && !_redoing) _redoStack.clear();
    emit changed();
}

void UndoManager::beginUndoGrouping() { _openGroups.emplace_back(); }

void UndoManager::endUndoGrouping() {
    if (_openGroups.empty()) return;
    Group group = std::move(_openGroups.back());
    _openGroups.pop_back();
    if (!_openGroups.empty()) {
        Group& outer = _openGroups.back();
        // Inner entries follow the outer ones in order of registration: outer [A] and inner [B, C]
        // become [A, B, C]. No signal is sent until the outermost group closes.
        for (auto& e : group.entries) outer.entries.push_back(std::move(e));
        if (outer.name.isEmpty()) outer.name = group.name;
        return;
    }
    _eventGroupOpen = false;
    // An event that only set an action name ends here and leaves no step.
    if (group.entries.empty()) return;
    (_undoing ? _redoStack : _undoStack).push_back(std::move(group));
    // Also sent for the step recorded by undo or redo, ahead of didUndoChange() or
    // didRedoChange().
    emit didCloseUndoGroup();
    emit changed();
}

bool UndoManager::canUndo() const {
    if (!_undoStack.empty()) return true;
    // undo() closes the event's group before it looks at the stack, so entries still in that group
    // already count.
    return _eventGroupOpen && _openGroups.size() == 1 && !_openGroups.front().entries.empty() &&
           !_undoing && !_redoing;
}

bool UndoManager::canRedo() const { return !_redoStack.empty(); }

void UndoManager::runStep(std::vector<Group>& from, bool undoing) {
    // The step is moved out first, so a closure that calls removeAllActions() cannot destroy the
    // closures still to run.
    Group step = std::move(from.back());
    from.pop_back();
    bool& flag = undoing ? _undoing : _redoing;
    flag = true;
    // _eventGroupOpen is false here, so a pending close timer that fires in a nested event loop
    // leaves this group alone.
    beginUndoGrouping();
    _openGroups.back().name = step.name;
    _openGroups.back().nameKept = true;
    try {
        // Newest first: if A was registered before B, B's inverse has to run while A's change is
        // still in place.
        for (auto it = step.entries.rbegin(); it != step.entries.rend(); ++it) it->action();
    } catch (...) {
        // Inverses recorded so far describe only part of the step, so they are dropped with it.
        _openGroups.clear();
        _eventGroupOpen = false;
        flag = false;
        emit changed();
        throw;
    }
    // The step recorded in return goes to the other stack (endUndoGrouping looks at _undoing).
    endUndoGrouping();
    flag = false;
    if (undoing)
        emit didUndoChange();
    else
        emit didRedoChange();
    emit changed();
}

void UndoManager::undo() {
    closeEventGroup();
    // A closure that calls undo() or redo() while a step runs is ignored here.
    if (!_openGroups.empty() || _undoStack.empty() || _undoing || _redoing) return;
    runStep(_undoStack, true);
}

void UndoManager::redo() {
    closeEventGroup();
    if (!_openGroups.empty() || _redoStack.empty() || _undoing || _redoing) return;
    runStep(_redoStack, false);
}

void UndoManager::setActionName(const QString& name) {
    if (_openGroups.empty()) openEventGroup();
    if (!_openGroups.empty()) {
        // Only the outermost group's name reaches the finished step, and the last call wins. With
        // no group open and grouping by event off, the newest finished step is renamed instead.
        if (!_openGroups.front().nameKept) _openGroups.front().name = name;
    } else if (!_undoStack.empty())
        _undoStack.back().name = name;
    emit changed();
}

QString UndoManager::undoActionName() const {
    if (_eventGroupOpen && _openGroups.size() == 1 && !_openGroups.front().entries.empty())
        return _openGroups.front().name;
    return _undoStack.empty() ? QString() : _undoStack.back().name;
}

QString UndoManager::redoActionName() const { return _redoStack.empty() ? QString() : _redoStack.back().name; }

QStringList UndoManager::undoStepNames() const {
    QStringList names;
    for (const Group& g : _undoStack) names << g.name;
    if (_eventGroupOpen && _openGroups.size() == 1 && !_openGroups.front().entries.empty())
        names << _openGroups.front().name;
    return names;
}

QStringList UndoManager::redoStepNames() const {
    QStringList names;
    for (const Group& g : _redoStack) names << g.name;
    return names;
}

QString UndoManager::undoMenuItemTitle() const {
    QString name = undoActionName();
    return name.isEmpty() ? tr("Undo") : tr("Undo %1").arg(name);
}

QString UndoManager::redoMenuItemTitle() const {
    QString name = redoActionName();
    return name.isEmpty() ? tr("Redo") : tr("Redo %1").arg(name);
}

void UndoManager::removeAllActions() {
    _undoStack.clear();
    _redoStack.clear();
    _openGroups.clear();
    _eventGroupOpen = false;
    emit changed();
}

void UndoManager::removeAllActionsWithTarget(const void* target) {
    auto strip = [target](std::vector<Group>& groups, bool dropEmpty) {
        for (auto& g : groups)
            std::erase_if(g.entries, [target](const Entry& e) { return e.target == target; });
        if (dropEmpty) std::erase_if(groups, [](const Group& g) { return g.entries.empty(); });
    };
    strip(_undoStack, true);
    strip(_redoStack, true);
    // Open groups stay even when emptied, since each one still awaits its endUndoGrouping() call.
    strip(_openGroups, false);
    emit changed();
}

namespace {
// Exceptions must not travel through Qt's signal delivery, so they end here as a message box.
void runReportingErrors(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        QMessageBox::warning(QApplication::activeWindow(), QString(), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::warning(QApplication::activeWindow(), QString(), QObject::tr("The change could not be undone."));
    }
}
} // namespace

QAction* UndoManager::createUndoAction(QObject* parent) {
    auto* action = new QAction(parent);
    auto refresh = [this, action] {
        action->setText(undoMenuItemTitle());
        action->setEnabled(canUndo());
    };
    refresh();
    // With the action as context, the connection ends when the action is destroyed, and refresh
    // never uses a dead pointer.
    connect(this, &UndoManager::changed, action, refresh);
    connect(action, &QAction::triggered, this, [this] { runReportingErrors([this] { undo(); }); });
    return action;
}

QAction* UndoManager::createRedoAction(QObject* parent) {
    auto* action = new QAction(parent);
    auto refresh = [this, action] {
        action->setText(redoMenuItemTitle());
        action->setEnabled(canRedo());
    };
    refresh();
    connect(this, &UndoManager::changed, action, refresh);
    connect(action, &QAction::triggered, this, [this] { runReportingErrors([this] { redo(); }); });
    return action;
}
