#pragma once
// UndoManager: the program's one undo mechanism, with the semantics the block and container code is
// written against (Cocoa's): the object that changes registers the inverse operation as a closure
// against itself as target; everything registered during one turn of the Qt event loop forms one
// undo step (a group opened by the first registration or action name and closed when control
// returns to the event loop); the user action names the step ("Flip" -> "Undo Flip"); registration
// can be suspended (counted); whatever is registered while a step is undone becomes the redo step,
// and whatever is registered while redoing becomes the undo step again.
//
// Closures keep alive what they capture: capture blocks (and other shared views) by shared_ptr so a
// removed block stays alive while a step may put it back. Views that are not shared (top-level
// containers) should be captured as QPointer or removed with removeAllActionsWithTarget() when they
// go.
//
// An exception thrown by an action leaves the manager consistent (the running step is dropped) and
// propagates to the caller; the Edit menu actions made by createUndoAction()/createRedoAction()
// catch it and show its text.
//
// Threads: main thread only.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QAction;

class UndoManager : public QObject {
    Q_OBJECT

public:
    using Action = std::function<void()>;

    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    // Records an inverse operation. Does nothing while registration is disabled. Outside undo and
    // redo it also clears the redo steps.
    void registerUndo(const void* target, Action action);

    // Explicit grouping; groups nest, and only the outermost one becomes a step. An empty step is
    // dropped.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return int(_openGroups.size()); }
    bool groupsByEvent() const { return _groupsByEvent; }
    void setGroupsByEvent(bool on) { _groupsByEvent = on; }

    // Counted: each disable needs one enable.
    void disableUndoRegistration() { ++_disableCount; }
    void enableUndoRegistration() {
        if (_disableCount > 0) --_disableCount;
    }
    bool isUndoRegistrationEnabled() const { return _disableCount == 0; }

    bool canUndo() const;
    bool canRedo() const;
    // Undo first closes the group of the current event (so an action can be undone in the event
    // that made it); it does nothing while an explicit group is open.
    void undo();
    void redo();
    bool isUndoing() const { return _undoing; }
    bool isRedoing() const { return _redoing; }

    // Names the step being built (opening the current event's group if needed); while undoing or
    // redoing, the step being recorded in return. A step named by an EditStep (EditStep.h), or one
    // being recorded by undo or redo, keeps its name: the user's action names it where it starts.
    void setActionName(const QString& name);
    QString undoActionName() const;
    // The name of the step being built ("" when none is open, or it has no name yet).
    QString pendingActionName() const { return _openGroups.empty() ? QString() : _openGroups.front().name; }
    QString redoActionName() const;
    // "Undo Flip", or "Undo" for an unnamed step; likewise for redo.
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;
    // The names of the steps that undo (and redo) would run, oldest first; "" for an unnamed step.
    QStringList undoStepNames() const;
    QStringList redoStepNames() const;

    void removeAllActions();
    void removeAllActionsWithTarget(const void* target);

    // Edit menu actions that follow this manager (title, enabled) and trigger undo() and redo().
    QAction* createUndoAction(QObject* parent);
    QAction* createRedoAction(QObject* parent);

signals:
    // A step was completed (the document counts it as a change).
    void didCloseUndoGroup();
    void didUndoChange();
    void didRedoChange();
    // Anything that may change canUndo/canRedo or the titles.
    void changed();

private:
    struct Entry {
        const void* target;
        Action action;
    };
    struct Group {
        std::vector<Entry> entries;
        QString name;
        bool nameKept = false; // named where the action starts, or the step undo or redo records
    };
    friend class EditStep;

    void openEventGroup();
    void closeEventGroup();
    void runStep(std::vector<Group>& from, bool undoing);

    std::vector<Group> _undoStack;
    std::vector<Group> _redoStack;
    std::vector<Group> _openGroups;
    int _disableCount = 0;
    bool _undoing = false;
    bool _redoing = false;
    bool _groupsByEvent = true;
    bool _eventGroupOpen = false;
    bool _closeScheduled = false;
};

// Suspends the registration of a manager (which may be null) for a scope.
class UndoRegistrationPause {
public:
    explicit UndoRegistrationPause(UndoManager* manager) : _manager(manager) {
        if (_manager) _manager->disableUndoRegistration();
    }
    ~UndoRegistrationPause() {
        if (_manager) _manager->enableUndoRegistration();
    }
    UndoRegistrationPause(const UndoRegistrationPause&) = delete;
    UndoRegistrationPause& operator=(const UndoRegistrationPause&) = delete;

private:
    UndoManager* _manager;
};
