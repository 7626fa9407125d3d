#pragma once
// The sound designer's commands of a document window: Edit ▸ Mutate (Ctrl+M), File ▸ Export
// Sound… (Ctrl+E, enabled while there is a sound: the sound block's save panel), File ▸ Export
// Variations…, File ▸ Export Instrument… and File ▸ Export Wavetable…. For an unsaved project the exports
// start in the folder of the last export (remembered; the home folder the first time). Mutate changes the
// canvases as PTMutation does (new nodes for every random block, line and sine values moved within the
// preference's bound, locked blocks left alone) as one undo step "PTMutateUndoActionName"; undo gives back
// the exact values. Export Variations writes mutated versions of the project (PTVariations) with a progress
// window that can stop them; Export Instrument writes the sound at every Nth key of a range and an SFZ file
// that plays every key from the nearest one (PTInstrumentExport), with the same progress window; Export
// Wavetable writes the wave form canvas as one cycle (PTWavetableExport).
//
// Threads: main thread only; the files are written on a worker thread from a copy of the project.

#include <QString>
#include <cstdint>
#include <functional>

#include "export/PTExportOptions.h"

class DocumentWindow;
class QWidget;
class PTDocument;

namespace PTVariationCommands {

// Adds the commands to the window's menus.
void install(PTDocument* document, DocumentWindow* window);

// Mutates the document's canvases from the seed as one named undo step.
void mutate(PTDocument& document, uint64_t seed);

// How far Mutate and Export Variations move line and sine values, as a fraction of their range
// (the preference "mutation/curveAmount", 0 to 1, 0.1 when unset).
double curveAmount();
void setCurveAmount(double amount);

// What the Export Variations dialog asks for.
struct VariationsRequest {
    int count = 10;
    QString folder;
    QString pattern;
    QString typeExtension = QStringLiteral("wav");
    uint64_t seed = 0;
    PTExportOptions options; // the save panel's options area
};
// What the Export Instrument dialog asks for.
struct InstrumentRequest {
    QString folder;
    int lowKey = 36, highKey = 96, every = 3;
    QString typeExtension = QStringLiteral("wav");
    PTExportOptions options; // the save panel's options area
};

// Tests replace the dialogs: the instrument dialog fills its request as the variations one does;
// the variations dialog fills the request and answers whether the user
// confirmed; the wavetable dialog is given the proposed path and gives the path and cycle length.
// Empty restores the dialogs.
using VariationsDialog = std::function<bool(VariationsRequest& request)>;
void setVariationsDialog(VariationsDialog dialog);
using InstrumentDialog = std::function<bool(InstrumentRequest& request)>;
void setInstrumentDialog(InstrumentDialog dialog);
using WavetableDialog = std::function<bool(QString& path, uint32_t& length)>;
void setWavetableDialog(WavetableDialog dialog);

// Writes the variations the request asks for, each on a worker thread while a progress window with
// a Stop button shows; answers how many files were written (fewer when stopped or failed; a
// failure is shown).
int exportVariations(PTDocument& document, const VariationsRequest& request);
// Writes the instrument the request asks for, as exportVariations writes its files; answers how
// many files were written, the SFZ file included (it is written last, once every sample is there).
int exportInstrument(PTDocument& document, const InstrumentRequest& request);
// Tests watch the progress window (the loop waiting for a file calls it); empty: nothing.
void setProgressObserver(std::function<void(QWidget* progress)> observer);

} // namespace PTVariationCommands
