#include "platform/EditStep.h"

#include <exception>
#include <iterator>

#include "platform/LocalizedStrings.h"

namespace {
constexpr const char* keys[] = {
    "PTCreateSoundUndoActionName",      // CreateSound
    "PTChangeDurationUndoActionName",   // ChangeDuration
    "PTChangeFrequencyUndoActionName",  // ChangePitch
    "PTChangeWaveFormUndoActionName",   // ChoosePreset
    "PTChangeWidthUndoActionName",      // Resize
    "PTChangeRandomnessUndoActionName", // ChangeRandomness
    "PTChangeLoopCountUndoActionName",  // ChangeLoopCount
    "PTChangeFadeSliderUndoActionName", // ChangeFade
    "PTFlipUndoActionName",             // Flip
    "PTLockUndoActionName",             // Lock
    "PTUnlockUndoActionName",           // Unlock
    "PTMutateUndoActionName",           // Mutate
    "PTMoveUndoActionName",             // Move
    "PTCopyUndoActionName",             // Copy
    "PTDeleteUndoActionName",           // Delete
    "PTCutUndoActionName",              // Cut
    "PTPasteUndoActionName",            // Paste
    "PTDuplicateUndoActionName",        // Duplicate
};
static_assert(std::size(keys) == size_t(EditStepName::Duplicate) + 1, "one key per step name");
} // namespace

const char* editStepKey(EditStepName name) { return keys[size_t(name)]; }

QString editStepName(EditStepName name) { return localizedString(editStepKey(name)); }

EditStep::EditStep(UndoManager* manager, EditStepName name) : _manager(manager) {
    // While recording is suspended nothing is recorded that could be run back or named.
    if (manager && !manager->isUndoRegistrationEnabled()) _manager = nullptr;
    if (!_manager) return;
    // The event's group first (as any registration would open it), so that the step's own entries
    // sit in a group of their own inside it and can be run back alone.
    if (manager->_openGroups.empty()) manager->openEventGroup();
    manager->beginUndoGrouping();
    _depth = manager->_openGroups.size() - 1;
    // The first name the step is given holds: the action that started it named it.
    UndoManager::Group& front = manager->_openGroups.front();
    if (!front.nameKept) {
        _namedFront = true;
        _previousName = front.name;
        if (front.name.isEmpty()) front.name = editStepName(name);
        front.nameKept = true;
    }
    emit manager->changed();
}

EditStep::~EditStep() {
    UndoManager* manager = _manager;
    if (!manager || manager->_openGroups.size() <= _depth) return; // the manager was emptied meanwhile
    if (!_committed) runBack();
    // A step that recorded nothing (the action found nothing to change) leaves the name to what
    // comes after it in the same event.
    bool recorded = false;
    for (size_t i = _depth; i < manager->_openGroups.size(); ++i) recorded |= !manager->_openGroups[i].entries.empty();
    if (_namedFront && !recorded) {
        UndoManager::Group& front = manager->_openGroups.front();
        front.name = _previousName;
        front.nameKept = false;
    }
    // Closes this step's group into the one around it (or onto the undo stack when it is the
    // outermost: no event grouping).
    while (manager->_openGroups.size() > _depth + 1) manager->endUndoGrouping();
    manager->endUndoGrouping();
}

void EditStep::runBack() {
    UndoManager* manager = _manager;
    // Everything recorded since the step opened, inner groups included.
    std::vector<UndoManager::Entry> entries;
    for (size_t i = _depth; i < manager->_openGroups.size(); ++i) {
        auto& group = manager->_openGroups[i].entries;
        std::move(group.begin(), group.end(), std::back_inserter(entries));
        group.clear();
    }
    UndoRegistrationPause pause(manager);
    try {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) it->action();
    } catch (...) {
        // Destructors do not throw; what could not be run back stays as it is.
    }
    emit manager->changed();
}
