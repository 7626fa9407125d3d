/*
 * Looks texts up by key in two constant tables, one of user-facing strings and one of fixed
 * application values. Both lookups go through the same linear search and turn a miss into a null
 * QString. Only the first passes its result through Qt's translation, so the second gives the same
 * value in every language.
 */
#include "platform/LocalizedStrings.h"

#include <QCoreApplication>
#include <cstring>

namespace {
// Points to string literals, which live as long as the program, so an entry owns nothing.
struct Entry {
    const char* key;
    const char* text;
};

// Undo action names complete "Undo …" / "Redo …" in the Edit menu.
constexpr Entry strings[] = {
    {"PTCreateSoundUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Create Sound")},
    {"PTChangeDurationUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Change Duration")},
    {"PTChangeFrequencyUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Change Pitch")},
    {"PTChangeWaveFormUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Choose Preset")},
    {"PTChangeWidthUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Resize")},
    {"PTChangeRandomnessUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Change Randomness")},
    {"PTChangeLoopCountUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Change Loop Count")},
    {"PTChangeFadeSliderUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Change Fade")},
    {"PTFlipUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Flip")},
    {"PTLockUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Lock")},
    {"PTUnlockUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Unlock")},
    {"PTMutateUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Mutate")},
    {"PTMoveUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Move")},
    {"PTCopyUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Copy")},
    {"PTDeleteUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Delete")},
    {"PTCutUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Cut")},
    {"PTPasteUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Paste")},
    {"PTDuplicateUndoActionName", QT_TRANSLATE_NOOP("Pebbletone", "Duplicate")},
    {"PTDeleteSelectedBlocksTitle", QT_TRANSLATE_NOOP("Pebbletone", "Delete the selected blocks?")},
    // Used as a format string by the sheet: no printf-style conversions.
    {"PTDeleteSelectedBlocksMessage",
     QT_TRANSLATE_NOOP("Pebbletone", "The selected blocks will be removed. You can undo this with Edit > Undo.")},
    {"PTDeleteSelectedBlocksDelete", QT_TRANSLATE_NOOP("Pebbletone", "Delete")},
    {"PTCancel", QT_TRANSLATE_NOOP("Pebbletone", "Cancel")},
    {"PTSoundSavePanelTitle", QT_TRANSLATE_NOOP("Pebbletone", "Save Sound")},
    {"PTUntitledAudioFileName", QT_TRANSLATE_NOOP("Pebbletone", "Untitled Sound")},
};

// Not marked for translation: the help viewer compares the book name it is given with the value
// here.
constexpr Entry info[] = {
    {"CFBundleHelpBookName", "Pebbletone Help"},
    {"CFBundleName", "Pebbletone"},
};

// N is deduced from the array, so tables of different lengths share this code. The first match
// wins if a key occurs twice.
template <size_t N>
const char* find(const Entry (&table)[N], const char* key) {
    // strcmp must not be given null.
    if (!key) return nullptr;
    for (const Entry& e : table)
        if (std::strcmp(e.key, key) == 0) return e.text;
    return nullptr;
}
} // namespace

QString localizedString(const char* key) {
    const char* text = find(strings, key);
    // The English text, not the key, is the translation source, and the context must equal the one
    // in the table's QT_TRANSLATE_NOOP marks. With no translation installed,
    // "PTFlipUndoActionName" finds "Flip" and returns "Flip".
    return text ? QCoreApplication::translate("Pebbletone", text) : QString();
}

QString infoDictionaryValue(const char* key) {
    const char* value = find(info, key);
    return value ? QString::fromUtf8(value) : QString();
}
