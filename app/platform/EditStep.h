#pragma once
// EditStep: one user action as one undo step, named where the action starts.
//
// The names of the program's undo steps are listed once, in EditStepName (their English texts are
// in the string table, LocalizedStrings.cpp). An action opens an EditStep at its entry point (the
// drop, the paste, the menu command, the setter a control calls): the step takes that name, and
// whatever the action calls on the way (a setter that would name the step after itself) leaves it.
// A step opened inside another one, inside undo or redo, or in a step already named, only joins it.
//
// All or nothing: an action that returns without commit() (it found it could not be done) or that
// throws has the undo entries it recorded run back at once, in reverse and without recording, and
// dropped; so a failed action leaves the document as it found it and no step behind. An entry that
// throws while running back ends the running back (the remaining entries are dropped with it).
//
// A step that recorded nothing, and one opened while recording is suspended, names nothing.
//
// Ownership: borrows the manager, which may be null (then nothing is recorded and nothing named).
// Threads: main thread only.

#include <QPointer>
#include <QString>
#include <cstddef>

#include "platform/UndoManager.h"

enum class EditStepName {
    CreateSound,
    ChangeDuration,
    ChangePitch,
    ChoosePreset,
    Resize,
    ChangeRandomness,
    ChangeLoopCount,
    ChangeFade,
    Flip,
    Lock,
    Unlock,
    Mutate,
    Move,
    Copy,
    Delete,
    Cut,
    Paste,
    Duplicate,
};

// The name the Edit menu shows ("Undo Move").
QString editStepName(EditStepName name);
// The key of the name in the string table ("PTMoveUndoActionName").
const char* editStepKey(EditStepName name);

class EditStep {
public:
    EditStep(UndoManager* manager, EditStepName name);
    ~EditStep();
    EditStep(const EditStep&) = delete;
    EditStep& operator=(const EditStep&) = delete;

    // The action succeeded: what it recorded stays as (part of) the step.
    void commit() { _committed = true; }
    bool committed() const { return _committed; }

private:
    void runBack();

    QPointer<UndoManager> _manager;
    size_t _depth = 0;        // the index of this step's group among the open ones
    bool _namedFront = false; // this step named the outermost group
    QString _previousName;
    bool _committed = false;
};
