/*
 * Puts the commands that derive new sounds from a document into its window's menus: mutating it in
 * place, and exporting variations, an instrument or a wavetable. For each export a menu action
 * fills in defaults, lets a dialog (or the function set in its place) settle them, and stops there
 * if the user cancels. Mutation gives its results to the canvases' views as undoable changes,
 * while the exports work from a copy of the project's model and leave the document alone.
 * Variations and instruments share one loop that writes file after file on a worker thread while
 * the main thread keeps handling events. The dialog replacements and the progress observer are
 * process-wide state, and the amount of change lives in the settings, so both mutation and the
 * variations export read it there.
 */
#include "document/PTVariationCommands.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <random>

#include "blocks/PTCurveBlock.h"
#include "blocks/PTDummyBlock.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTSoundBlock.h"
#include "blocks/PTSoundSavePanel.h"
#include "containers/PTContainerBlock.h"
#include "containers/PTResultContainer.h"
#include "containers/PTSoundBlock.h"
#include "document/PTDocument.h"
#include "export/PTAudioFileTypeNames.h"
#include "export/PTInstrumentExport.h"
#include "export/PTWavetableExport.h"
#include "model/PTMutation.h"
#include "platform/EditStep.h"
#include "platform/DocumentWindow.h"
#include "platform/ErrorReporting.h"
#include "platform/LocalizedStrings.h"
#include "platform/LongWork.h"
#include "platform/UndoManager.h"
#include "sonarith/units/SonarithStatus.h"
#include "synthesis/PTSynthesizerArray.h"
#include "variations/PTVariations.h"

using namespace sonarith;

namespace PTVariationCommands {

namespace {

// Holds the function that stands in for the dialog. It is empty until setVariationsDialog() fills
// it, and an empty one means that askForVariations() is used. Returning a reference lets the
// setter assign through it.
VariationsDialog& variationsDialog() {
    static VariationsDialog d;
    return d;
}

InstrumentDialog& instrumentDialog() {
    static InstrumentDialog d;
    return d;
}

WavetableDialog& wavetableDialog() {
    static WavetableDialog d;
    return d;
}

// Draws twice from the random device, whose values have 32 bits, and puts the first in the upper
// half and the second in the lower: draws of 1 and 2 give 0x100000002.
uint64_t freshSeed() {
    std::random_device device;
    return (uint64_t(device()) << 32) ^ device();
}

// Gives the view the model's values through its own setters (PTBlock::applyModel) as one undo action,
// which gives back the values it had before and so records the redo while undoing.
void giveModel(PTBlock& view, const std::shared_ptr<const PTBlockModel>& model) {
    // Taken before anything is applied, as this snapshot is what undo gives back.
    std::shared_ptr<const PTBlockModel> former = view.snapshot();
    UndoManager* um = view.undoManager();
    if (um) {
        // The closure holds the block twice: the shared pointer keeps it for as long as the undo
        // step exists, and the weak one is tested before the view is used.
        QPointer<PTBlock> weak(&view);
        std::shared_ptr<PTBlock> strong = view.sharedBlock();
        // Registered before the pause below, which would otherwise suppress this step too. When it
        // runs, giveModel() takes a fresh snapshot and registers the opposite change, so undo and
        // redo can alternate without end.
        um->registerUndo(&view, [weak, strong, former] {
            if (weak) giveModel(*weak, former);
        });
    }
    {
        // The setters' own undo steps and names would split the action; the one above takes it back.
        UndoRegistrationPause pause(um);
        view.applyModel(*model);
    }
    // The values are new, so the cached image is marked stale before the redraw is asked for; a
    // redraw alone could show the old picture.
    view.setNeedsToUpdateCachedImage(true);
    view.setNeedsDisplay();
}

// The name proposed for files and written as their title. Only the last extension is cut off, so a
// project saved as kick.v2.abc is called "kick.v2"; one without a path gets the localized untitled
// name.
QString projectName(PTDocument& document) {
    const QString path = document.filePath();
    return path.isEmpty() ? localizedString("PTUntitledAudioFileName") : QFileInfo(path).completeBaseName();
}

QWidget* windowOf(PTDocument& document) {
    return document.window();
}

// An empty function unless setProgressObserver() has set one, so callers test it before calling.
std::function<void(QWidget*)>& progressObserver() {
    static std::function<void(QWidget*)> o;
    return o;
}

// Shows the text for 15 seconds. The cast gives null for a missing window or one that is no
// QMainWindow, and then nothing is shown.
void showStatus(PTDocument& document, const QString& text) {
    if (auto* window = qobject_cast<QMainWindow*>(windowOf(document)))
        window->statusBar()->showMessage(text, 15000);
}

// The folder row of the export dialogs: the folder's path, and Choose… for a folder dialog.
QLineEdit* addFolderChooser(QDialog& dialog, QFormLayout* form, const QString& start, const QString& title) {
    auto* folder = new QLineEdit(start, &dialog);
    folder->setObjectName(QStringLiteral("folder"));
    auto* browse = new QPushButton(QObject::tr("Choose…"), &dialog);
    // The dialog is the connection's context as well as the captured reference, so the handler
    // can't run after the dialog is gone.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, folder, title] {
        const QString chosen = QFileDialog::getExistingDirectory(&dialog, title, folder->text());
        // A cancelled folder dialog returns an empty string, and the typed path then stays. The
        // path isn't checked here, since it can also be edited by hand; the export dialogs check
        // it when they are accepted.
        if (!chosen.isEmpty()) folder->setText(chosen);
    });
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(browse);
    form->addRow(QObject::tr("Folder:"), folderRow);
    return folder;
}

// The file type chooser of the export dialogs: every type that can be written, with the save
// panel's options area following the choice.
QComboBox* addFileTypeChooser(QDialog& dialog, QFormLayout* form, QVBoxLayout* layout,
                              const QString& extension, QWidget*& area) {
    const auto types = SRAudioFileType::encodableFileTypes();
    auto* type = new QComboBox(&dialog);
    type->setObjectName(QStringLiteral("fileType"));
    // Items are added in the order of the types, so an item's index is also its type's index;
    // typeChosen depends on that. The item's data is the type's first extension, which is what the
    // requests carry, or an empty string for a type without one.
    for (const auto& t : types) {
        const auto extensions = t->extensions();
        type->addItem(QString::fromStdString(nameAndExtensions(*t)),
                      extensions.empty() ? QString() : QString::fromStdString(extensions.front()));
    }
    form->addRow(QObject::tr("File type:"), type);
    area = PTSoundSavePanel::exportOptionsArea(&dialog);
    layout->addWidget(area);
    // A copy of the pointer for the closure below, which outlives this call; the parameter itself
    // is a reference to the caller's variable.
    QWidget* options = area;
    auto typeChosen = [types, options](int index) {
        // The index is −1 when nothing is selected, and the list of types may be empty, so both
        // ends are checked before the lookup.
        if (index >= 0 && size_t(index) < types.size())
            PTSoundSavePanel::setExportOptionsAreaType(options, *types[size_t(index)]);
    };
    QObject::connect(type, &QComboBox::currentIndexChanged, &dialog, typeChosen);
    // An extension that isn't in the list gives −1, which becomes 0, the first type.
    const int start = std::max(0, type->findData(extension));
    type->setCurrentIndex(start);
    // Called directly because the signal comes only when the index changes: the box already stands
    // at 0 after its first item was added, so a start of 0 would leave the options area without
    // its type.
    typeChosen(start);
    return type;
}

// The variations dialog: count, folder, name pattern, first seed, how far values move, and the
// save panel's options for the chosen type.
bool askForVariations(PTDocument& document, VariationsRequest& request) {
    // Lives on the stack, and the widgets below are its children, so they go with it when this
    // function returns. The request supplies the starting values and is written only after the
    // dialog was accepted; a cancelled one leaves it as it was.
    QDialog dialog(windowOf(document));
    dialog.setObjectName(QStringLiteral("exportVariationsDialog"));
    dialog.setWindowTitle(QObject::tr("Export Variations"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    auto* count = new QSpinBox(&dialog);
    count->setObjectName(QStringLiteral("count"));
    count->setRange(PTVariations::minCount, PTVariations::maxCount);
    count->setValue(request.count);
    count->setToolTip(QObject::tr("How many mutated versions of the sound to write"));
    form->addRow(QObject::tr("Variations:"), count);

    QLineEdit* folder =
        addFolderChooser(dialog, form, request.folder, QObject::tr("Folder for the Variations"));

    auto* pattern = new QLineEdit(request.pattern, &dialog);
    pattern->setObjectName(QStringLiteral("pattern"));
    pattern->setToolTip(QObject::tr("{n} is the number (01, 02, …), {seed} the variation's seed"));
    form->addRow(QObject::tr("Names:"), pattern);

    // A text field, because a seed has 64 bits and a QSpinBox holds only an int.
    auto* seed = new QLineEdit(QString::number(request.seed), &dialog);
    seed->setObjectName(QStringLiteral("seed"));
    seed->setToolTip(QObject::tr("Variation n uses this seed + n − 1, written into its comment tag; the same "
                                 "seed makes the same files again"));
    form->addRow(QObject::tr("First seed:"), seed);

    auto* amount = new QSpinBox(&dialog);
    amount->setObjectName(QStringLiteral("mutation"));
    amount->setRange(0, 100);
    amount->setSuffix(QObject::tr(" %"));
    amount->setPrefix(QObject::tr("± "));
    // The stored amount is a fraction and the box shows whole percent. Rounding matters here: 0.29
    // * 100 comes out just below 29 in floating point, and cutting it off would show 28.
    amount->setValue(int(std::lround(curveAmount() * 100)));
    amount->setToolTip(
        QObject::tr("How far line and sine values move, of their range (also for Edit ▸ Mutate)"));
    form->addRow(QObject::tr("Change of values:"), amount);

    QWidget* area = nullptr;
    QComboBox* type = addFileTypeChooser(dialog, form, layout, request.typeExtension, area);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QObject::tr("Export"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Runs while exec() below is still on the stack, so capturing the local widgets by reference
    // is valid. The checks go from folder to pattern to seed and the first fault is the one shown;
    // the dialog then stays open with its entries kept.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        bool ok = false;
        // Only the flag is wanted here. It comes back false for an empty field, for text that is
        // no number and for a value above 64 bits.
        seed->text().trimmed().toULongLong(&ok);
        QString fault;
        if (!QFileInfo(folder->text()).isDir())
            fault = QObject::tr("Choose a folder that exists.");
        else if (const QString p = PTVariations::checkPattern(pattern->text()); !p.isEmpty())
            fault = p;
        else if (!ok)
            fault = QObject::tr("The seed is a whole number from 0 to 18446744073709551615.");
        if (!fault.isEmpty()) {
            QMessageBox::warning(&dialog, QObject::tr("Export Variations"), fault);
            return;
        }
        dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted) return false;
    request.count = count->value();
    request.folder = folder->text();
    request.pattern = pattern->text();
    // Parsed without a flag, as the handler above has let only a valid number through.
    request.seed = seed->text().trimmed().toULongLong();
    request.typeExtension = type->currentData().toString();
    // The amount isn't part of the request: it goes into the settings, from which
    // exportVariations() and mutate() read it. It therefore has to be stored before the export
    // starts, and it also changes what later mutations do.
    setCurveAmount(amount->value() / 100.0);
    // Has to be read while the dialog still exists, because the options area is its child.
    request.options = PTSoundSavePanel::exportOptionsOfArea(area);
    PTSoundSavePanel::rememberExportOptions(request.options);
    return true;
}

// The instrument dialog: folder, the keys and the step between samples, and the save panel's
// options for the chosen type.
bool askForInstrument(PTDocument& document, InstrumentRequest& request) {
    // Works like the variations dialog: the request gives the starting values and is written only
    // on acceptance.
    QDialog dialog(windowOf(document));
    dialog.setObjectName(QStringLiteral("exportInstrumentDialog"));
    dialog.setWindowTitle(QObject::tr("Export Instrument"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        new QLabel(QObject::tr("The sound at every few keys, each at its key's pitch (A4 = 440 Hz), and "
                               "an SFZ file that plays every key from the nearest one."),
                   &dialog));
    auto* form = new QFormLayout;
    layout->addLayout(form);

    QLineEdit* folder =
        addFolderChooser(dialog, form, request.folder, QObject::tr("Folder for the Instrument"));

    // Builds a key number box with the key's note name beside it, and returns the box for reading
    // its value and the row for the form. The label is filled at once, since valueChanged comes
    // only with a later change.
    auto keyBox = [&](const char* name, int value) {
        auto* box = new QSpinBox(&dialog);
        box->setObjectName(QLatin1String(name));
        box->setRange(PTInstrumentExport::lowestKey, PTInstrumentExport::highestKey);
        box->setValue(value);
        box->setToolTip(QObject::tr("A key of the MIDI keyboard: 60 is middle C, 69 the A at 440 Hz"));
        auto* note = new QLabel(PTInstrumentExport::noteName(value), &dialog);
        QObject::connect(box, &QSpinBox::valueChanged, note,
                         [note](int key) { note->setText(PTInstrumentExport::noteName(key)); });
        auto* row = new QHBoxLayout;
        row->addWidget(box);
        row->addWidget(note, 1);
        return std::make_pair(box, row);
    };
    auto [low, lowRow] = keyBox("lowKey", request.lowKey);
    form->addRow(QObject::tr("Lowest key:"), lowRow);
    auto [high, highRow] = keyBox("highKey", request.highKey);
    form->addRow(QObject::tr("Highest key:"), highRow);
    auto* every = new QSpinBox(&dialog);
    every->setObjectName(QStringLiteral("every"));
    every->setRange(1, PTInstrumentExport::maxEvery);
    every->setValue(request.every);
    every->setSuffix(QObject::tr(" keys"));
    every->setToolTip(QObject::tr("A sample every so many keys; the keys between play the nearest sample"));
    form->addRow(QObject::tr("A sample every:"), every);

    QWidget* area = nullptr;
    QComboBox* type = addFileTypeChooser(dialog, form, layout, request.typeExtension, area);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QObject::tr("Export"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The limits of the boxes hold for each number alone. Whether lowest key, highest key and step
    // fit together is left to checkKeys(), which returns the fault as text or an empty string.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        QString fault;
        if (!QFileInfo(folder->text()).isDir())
            fault = QObject::tr("Choose a folder that exists.");
        else
            fault = PTInstrumentExport::checkKeys(low->value(), high->value(), every->value());
        if (!fault.isEmpty()) {
            QMessageBox::warning(&dialog, QObject::tr("Export Instrument"), fault);
            return;
        }
        dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted) return false;
    request.folder = folder->text();
    request.lowKey = low->value();
    request.highKey = high->value();
    request.every = every->value();
    request.typeExtension = type->currentData().toString();
    request.options = PTSoundSavePanel::exportOptionsOfArea(area);
    PTSoundSavePanel::rememberExportOptions(request.options);
    return true;
}

// Asks in two stages, first the cycle length and then the file. The path goes in as the proposal
// and comes out as the choice. Cancelling the second stage returns false with length already set
// and path emptied, so a caller must use neither after false.
bool askForWavetable(PTDocument& document, QString& path, uint32_t& length) {
    QDialog dialog(windowOf(document));
    dialog.setObjectName(QStringLiteral("exportWavetableDialog"));
    dialog.setWindowTitle(QObject::tr("Export Wavetable"));
    auto* form = new QFormLayout(&dialog);
    form->addRow(
        new QLabel(QObject::tr("The wave form canvas as one cycle, a 32-bit float WAV file."), &dialog));
    auto* cycle = new QComboBox(&dialog);
    cycle->setObjectName(QStringLiteral("cycle"));
    // Offers lengths that double from the smallest up to the largest allowed, each kept as the
    // item's data so that the translated text never has to be parsed.
    for (uint32_t n = PTWavetableExport::minLength; n <= PTWavetableExport::maxLength; n *= 2)
        cycle->addItem(QObject::tr("%1 samples").arg(n), n);
    cycle->setCurrentIndex(cycle->findData(PTWavetableExport::defaultLength));
    form->addRow(QObject::tr("Cycle:"), cycle);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QObject::tr("Choose File…"));
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return false;
    length = cycle->currentData().toUInt();
    path = QFileDialog::getSaveFileName(windowOf(document), QObject::tr("Export Wavetable"), path,
                                        QObject::tr("WAV files (*.wav)"));
    if (path.isEmpty()) return false;
    path = PTSoundSavePanel::pathWithRequiredExtension(path, QStringLiteral("wav"));
    return true;
}

void exportWavetable(PTDocument& document) {
    // Proposed beside a saved project, else where the last export went.
    QString path = QDir(PTSoundSavePanel::startFolder(document.filePath()))
                       .filePath(projectName(document) + QStringLiteral(" wavetable.wav"));
    uint32_t length = PTWavetableExport::defaultLength;
    const bool confirmed =
        wavetableDialog() ? wavetableDialog()(path, length) : askForWavetable(document, path, length);
    // Nothing has been written or remembered up to this point, so cancelling leaves no trace.
    if (!confirmed) return;
    runReportingExceptions(windowOf(document), QObject::tr("The wavetable could not be written."), [&] {
        // Only the wave form canvas counts for a wavetable; loudness, pitch and duration play no
        // part in what is handed to the writer.
        const PTBlockModelList waveForm = document.projectModel().waveFormBlocks;
        PTWavetableExport::write(PTSynthesizableArray(waveForm), length,
                                 QFile::encodeName(path).toStdString());
        // Comes after the write, so an exception there skips it and neither the remembered folder
        // nor the status bar speaks of a file that wasn't written.
        PTSoundSavePanel::rememberExportFolder(QFileInfo(path).absolutePath());
        showStatus(
            document,
            QObject::tr("Wrote the wavetable %1 (%2 samples)").arg(QFileInfo(path).fileName()).arg(length));
    });
}

} // namespace

// Gives the stored fraction only if it is a finite number from 0 to PTMutation::maxCurveAmount. A
// missing entry or one that is no number fails the conversion and gives the default, so callers
// need no check of their own.
double curveAmount() {
    bool ok = false;
    const double v = QSettings().value(QStringLiteral("mutation/curveAmount")).toDouble(&ok);
    return ok && std::isfinite(v) && v >= 0 && v <= PTMutation::maxCurveAmount
               ? v
               : PTMutation::defaultCurveAmount;
}

// Limits the amount to the range from 0 to 1, so 1.5 is stored as 1. NaN and infinities are
// ignored and the former value stays; NaN would pass through std::clamp unchanged.
void setCurveAmount(double amount) {
    if (std::isfinite(amount))
        QSettings().setValue(QStringLiteral("mutation/curveAmount"), std::clamp(amount, 0.0, 1.0));
}

// Replaces the dialog for the whole process. The function gets the request to change and returns
// whether to go on; an empty function brings the built-in dialog back. The two setters below work
// alike for their own dialogs.
void setVariationsDialog(VariationsDialog dialog) {
    variationsDialog() = std::move(dialog);
}
void setInstrumentDialog(InstrumentDialog dialog) {
    instrumentDialog() = std::move(dialog);
}
void setWavetableDialog(WavetableDialog dialog) {
    wavetableDialog() = std::move(dialog);
}

// Works on the model first and touches the views only afterwards, so the whole result exists
// before the first block on a canvas changes. The amount comes from the settings, hence the same
// seed can give another result once that amount was changed.
void mutate(PTDocument& document, uint64_t seed) {
    // A copy of the project mutated as pebbletone-render mutates one, so that both make the same
    // variation of a seed; each block it may have changed gives its view the mutated model. Blocks
    // it leaves alone (locked ones) keep their views untouched.
    EditStep step(document.undoManager(), EditStepName::Mutate);
    PTProjectModel project = document.projectModel();
    PTMutation::mutate(project, seed, curveAmount());
    // Pairs each canvas with its list in the mutated copy. The pointers lead into the local
    // project, which has to outlive the loop.
    const std::pair<PTWaveCanvas*, const PTBlockModelList*> canvases[] = {
        {document.waveFormCanvas(), &project.waveFormBlocks},
        {document.amplitudeCanvas(), &project.amplitudeBlocks},
        {document.frequencyCanvas(), &project.frequencyBlocks}};
    for (const auto& [canvas, models] : canvases) {
        const PTBlockArray views = PTDocument::projectBlocksOf(canvas);
        // View and model are matched by position alone, so projectBlocksOf() and the project's
        // lists must have the same order. Should the lengths differ, the surplus of the longer one
        // is passed over.
        for (size_t i = 0; i < views.size() && i < models->size(); ++i)
            if (PTMutation::mayChange(*(*models)[i])) giveModel(*views[i], (*models)[i]);
    }
    // Reached after the last block, so the undo actions that giveModel() registered for the
    // separate blocks all lie between the step's beginning and its commit.
    step.commit();
}

// The observer is called on the main thread with the progress window, repeatedly while a file is
// being written and once after each finished one. An empty function ends the observing.
void setProgressObserver(std::function<void(QWidget*)> observer) {
    progressObserver() = std::move(observer);
}

namespace {

// What a run of files written one by one came to.
struct FilesWritten {
    // Counts the writes that returned without an exception. For an instrument the SFZ file is one
    // of them.
    int files = 0;
    int unlevelled = 0; // too quiet for the loudness gate, left at their own level
    QString failure;    // what stopped the run; empty when nothing did
};

// Writes files 0 to count − 1 one by one, each on a worker thread while a progress window with a
// Stop button shows and the window keeps painting; a file under way is finished, the next ones are
// not begun. The first failure ends the run.
FilesWritten writeFilesWithProgress(QWidget* parent, const QString& title, const QString& objectName,
                                    const QString& text, int count,
                                    const std::function<QString(int)>& fileName,
                                    const std::function<PTExportProcessing::Result(int)>& write) {
    QProgressDialog progress(text, QObject::tr("Stop"), 0, count, parent);
    progress.setObjectName(objectName);
    progress.setWindowTitle(title);
    // Events are processed while a file is being written, so the parent window has to be closed to
    // input; otherwise the user could edit or begin a second export in the middle of this one.
    progress.setWindowModality(Qt::WindowModal);
    // Shows the window at once; by default QProgressDialog waits to see whether the work takes
    // long.
    progress.setMinimumDuration(0);
    progress.setValue(0);
    FilesWritten done;
    // Stop is looked at only between files, which is why a file already begun is always completed.
    for (int i = 0; i < count && !progress.wasCanceled(); ++i) {
        const QString name = fileName(i);
        progress.setLabelText(QObject::tr("Writing %1 (%2 of %3)…").arg(name).arg(i + 1).arg(count));
        // The launch policy is needed: a deferred task would never report ready and the loop below
        // would not end. The number is captured by value and the function by reference, which
        // holds because the result is fetched before this round of the loop ends.
        auto work = std::async(std::launch::async, [&write, i] { return write(i); });
        // Waits up to 15 ms for the worker, then handles events for up to 15 ms, in turn. The
        // window so stays responsive without the main thread spinning.
        while (work.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 15);
            if (progressObserver()) progressObserver()(&progress);
        }
        // get() rethrows on the main thread what the worker threw, and does so before either count
        // goes up, so a failed file isn't counted. The order of the handlers matters, as
        // std::bad_alloc is itself a std::exception and would lose its own message behind the
        // general one.
        try {
            if (work.get().belowGate) ++done.unlevelled;
            ++done.files;
        } catch (const SonarithException& e) {
            // Both texts go into one call of arg(), so a percent sign with a digit in the file's
            // name isn't taken for a placeholder.
            done.failure = QStringLiteral("%1: %2").arg(name, QString::fromUtf8(e.what()));
        } catch (const std::bad_alloc&) {
            done.failure = QObject::tr("There is not enough memory for this sound.");
        } catch (const std::exception& e) {
            done.failure = QStringLiteral("%1: %2").arg(name, QString::fromUtf8(e.what()));
        }
        // Leaves before the bar advances, so a failed file doesn't show as done.
        if (!done.failure.isEmpty()) break;
        progress.setValue(i + 1);
        if (progressObserver()) progressObserver()(&progress);
    }
    // Takes the window away after a stop or a failure too, before the caller puts up its warning.
    progress.reset();
    return done;
}

// A tail for the status bar's sentence, which is why it begins with a semicolon; empty when every
// file reached its level.
QString tooQuiet(int unlevelled) {
    return unlevelled == 0
               ? QString()
               : QObject::tr("; %1 too quiet for the loudness gate, left at their own level").arg(unlevelled);
}

} // namespace

// Returns how many files were written, 0 if the type can't be. Files finished before a stop or a
// failure stay in the folder and are counted.
int exportVariations(PTDocument& document, const VariationsRequest& request) {
    const QString title = QObject::tr("Export Variations");
    const auto type =
        fileTypeForExtension(SRAudioFileType::encodableFileTypes(), request.typeExtension.toStdString());
    QWidget* parent = windowOf(document);
    if (!type) {
        QMessageBox::warning(
            parent, title,
            QObject::tr("Files of the type .%1 cannot be written.").arg(request.typeExtension));
        return 0;
    }
    // The workers read a copy of the project (the window goes on meanwhile): what would be saved.
    const PTProjectModel project = document.projectModel();
    PTExportOptions options = request.options;
    options.title = projectName(document);
    // Read once on the main thread, so all files of the run use the same amount and the workers
    // don't go to the settings.
    const double amount = curveAmount();
    // The loop counts from 0 and variations from 1: the third file has i = 2 and is variation 3,
    // which with a first seed of 500 gets 502.
    auto seedOf = [&](int i) { return PTVariations::seedOfVariation(request.seed, i + 1); };
    auto fileName = [&](int i) {
        return PTVariations::fileName(request.pattern, i + 1, request.count, seedOf(i),
                                      request.typeExtension);
    };
    const FilesWritten done = writeFilesWithProgress(
        parent, title, QStringLiteral("variationsProgress"), QObject::tr("Writing variations…"),
        request.count, fileName, [&](int i) {
            const QString path = QDir(request.folder).filePath(fileName(i));
            return PTVariations::writeVariation(project, seedOf(i), amount,
                                                QFile::encodeName(path).toStdString(), *type, options);
        });
    if (!done.failure.isEmpty())
        QMessageBox::warning(parent, title,
                             QObject::tr("The variations could not all be written.") + QLatin1Char('\n') +
                                 done.failure);
    // Shown after a failure or a stop as well, with the numbers reached, such as 2 of 5. The first
    // seed is named so that the same run can be asked for again.
    showStatus(document, QObject::tr("Wrote %1 of %2 variations into %3 (seeds from %4)")
                                 .arg(done.files)
                                 .arg(request.count)
                                 .arg(QDir::toNativeSeparators(request.folder))
                                 .arg(request.seed) +
                             tooQuiet(done.unlevelled));
    return done.files;
}

// Checks the whole request again, since it may come from a function set in place of the dialog.
// Returns the number of files written with the SFZ file included: 4 for an instrument of three
// samples, 0 if the request was refused.
int exportInstrument(PTDocument& document, const InstrumentRequest& request) {
    const QString title = QObject::tr("Export Instrument");
    const auto type =
        fileTypeForExtension(SRAudioFileType::encodableFileTypes(), request.typeExtension.toStdString());
    QWidget* parent = windowOf(document);
    PTExportOptions options = request.options;
    QString fault = !type ? QObject::tr("Files of the type .%1 cannot be written.").arg(request.typeExtension)
                          : PTInstrumentExport::checkKeys(request.lowKey, request.highKey, request.every);
    // An empty fault means that the type was found, so it can be dereferenced here. Loops are
    // refused before the first file for a type that can't hold them.
    if (fault.isEmpty() && options.loop && !PTExportOptions::typeHoldsLoops(*type))
        fault = options.checkForType(*type);
    if (!fault.isEmpty()) {
        QMessageBox::warning(parent, title, fault);
        return 0;
    }
    // The workers read this copy, so whatever happens in the window meanwhile doesn't reach the
    // samples.
    const PTProjectModel project = document.projectModel();
    const QString name = projectName(document);
    options.title = name;
    const auto zones = PTInstrumentExport::zones(request.lowKey, request.highKey, request.every);
    const int samples = int(zones.size());
    // The samples, then the SFZ file, written only once every sample is there.
    std::vector<PTInstrumentExport::Sample> written;
    // The SFZ file is one more step after the samples: with three zones, i = 0 to 2 write samples
    // and i = 3 writes the SFZ file. A stop or a failure earlier ends the loop before that step.
    const FilesWritten done = writeFilesWithProgress(
        parent, title, QStringLiteral("instrumentProgress"), QObject::tr("Writing the instrument…"),
        samples + 1,
        [&](int i) {
            return i == samples ? name + QStringLiteral(".sfz")
                                : PTInstrumentExport::sampleFileName(name, zones[size_t(i)].key,
                                                                     request.typeExtension);
        },
        [&](int i) {
            // Runs on a worker thread and appends to the shared list without a lock. That holds
            // because a worker begins only after the result of the one before it was fetched, so
            // two never run at once.
            PTExportProcessing::Result result;
            if (i == samples)
                PTInstrumentExport::writeSfz(request.folder, name, name, written, options.loop);
            else
                written.push_back(PTInstrumentExport::writeSample(project, zones[size_t(i)], request.folder,
                                                                  name, *type, options, nullptr, &result));
            return result;
        });
    if (!done.failure.isEmpty())
        QMessageBox::warning(parent, title,
                             QObject::tr("The instrument could not be written.") + QLatin1Char('\n') +
                                 done.failure);
    const QString folder = QDir::toNativeSeparators(request.folder);
    // Only a full count, samples and SFZ file, makes the instrument complete. Stopped after two of
    // three samples, the message says 2 of 3 and that there is no SFZ file.
    showStatus(document, (done.files == samples + 1
                              ? QObject::tr("Wrote the instrument %1.sfz with %2 samples into %3")
                                    .arg(name)
                                    .arg(samples)
                                    .arg(folder)
                              : QObject::tr("Wrote %1 of the instrument's %2 samples into %3; no SFZ file")
                                    .arg(std::min(done.files, samples))
                                    .arg(samples)
                                    .arg(folder)) +
                             tooQuiet(done.unlevelled));
    return done.files;
}

// Call once for a window whose Edit and File menus already exist, since the actions are added to
// them. The actions belong to the window and hold the document weakly, so one triggered after the
// document is gone does nothing.
void install(PTDocument* document, DocumentWindow* window) {
    QPointer<PTDocument> doc(document);
    auto* mutateAction = new QAction(QObject::tr("&Mutate"), window);
    mutateAction->setObjectName(QStringLiteral("mutateAction"));
    mutateAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    mutateAction->setToolTip(
        QObject::tr("New nodes for every random block and small changes to line and sine values; "
                    "locked blocks stay as they are"));
    // The note on the seed holds until the mutation is undone.
    auto mutatedNote = std::make_shared<QString>();
    QObject::connect(mutateAction, &QAction::triggered, window, [doc, mutatedNote] {
        if (!doc) return;
        // Drawn here rather than inside mutate(), so that the status bar can name the seed used.
        const uint64_t seed = freshSeed();
        mutate(*doc, seed);
        *mutatedNote = QObject::tr("Mutated with seed %1").arg(seed);
        showStatus(*doc, *mutatedNote);
    });
    // Both handlers share the note through the shared pointer, which outlives this call. The first
    // undo after a mutation takes the message away and empties the note, so later undos return at
    // once.
    QObject::connect(document->undoManager(), &UndoManager::didUndoChange, window, [window, mutatedNote] {
        if (mutatedNote->isEmpty()) return;
        clearStatusMessage(window, *mutatedNote);
        mutatedNote->clear();
    });
    window->editMenu()->addSeparator();
    window->editMenu()->addAction(mutateAction);

    // File: after Revert to Saved, before the separator above Quit. Export Sound opens the sound
    // block's own save panel, and only while there is a sound.
    auto* soundAction = new QAction(QObject::tr("&Export Sound…"), window);
    soundAction->setObjectName(QStringLiteral("exportSoundAction"));
    soundAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    soundAction->setToolTip(QObject::tr("Save the created sound as an audio file"));
    // The shared pointer keeps the sound block in existence while its save panel is open, even if
    // the result container lets go of it meanwhile.
    QObject::connect(soundAction, &QAction::triggered, window, [doc] {
        if (!doc || !doc->resultContainer()) return;
        if (const std::shared_ptr<PTSoundBlock> sound = doc->resultContainer()->soundBlock())
            sound->saveAudioFile();
    });
    auto updateSoundAction = [doc, soundAction] {
        soundAction->setEnabled(doc && doc->resultContainer() && doc->resultContainer()->soundBlock());
    };
    // The action follows the number of blocks in the result container. The direct call after the
    // connection sets the state for the start, before any signal has come.
    if (PTResultContainer* result = document->resultContainer())
        QObject::connect(result, &PTBlockContainer::blockCountDidChange, soundAction, updateSoundAction);
    updateSoundAction();
    auto* variationsAction = new QAction(QObject::tr("E&xport Variations…"), window);
    variationsAction->setObjectName(QStringLiteral("exportVariationsAction"));
    QObject::connect(variationsAction, &QAction::triggered, window, [doc] {
        if (!doc) return;
        VariationsRequest request;
        // Beside a saved project, else where the last export went; the type last written.
        request.folder = PTSoundSavePanel::startFolder(doc->filePath());
        const QString lastType = PTSoundSavePanel::rememberedFileType();
        // A remembered type is taken only if it can still be written; otherwise the request keeps
        // its own default. The instrument action below does the same.
        if (fileTypeForExtension(SRAudioFileType::encodableFileTypes(), lastType.toStdString()))
            request.typeExtension = lastType;
        request.pattern = projectName(*doc) + QStringLiteral("_{n}");
        // Dropping 16 bits leaves 48, so the number is at most 281474976710655: 15 digits in place
        // of up to 20.
        request.seed = freshSeed() >> 16; // short enough to read off and type again
        const bool confirmed =
            variationsDialog() ? variationsDialog()(request) : askForVariations(*doc, request);
        if (!confirmed) return;
        // Folder and type are remembered once the dialog is confirmed, before the export, so they
        // are proposed again even if the export fails or is stopped.
        PTSoundSavePanel::rememberExportFolder(request.folder);
        PTSoundSavePanel::rememberFileType(request.typeExtension);
        exportVariations(*doc, request);
    });
    auto* instrumentAction = new QAction(QObject::tr("Export &Instrument…"), window);
    instrumentAction->setObjectName(QStringLiteral("exportInstrumentAction"));
    instrumentAction->setToolTip(QObject::tr("The sound at every few keys and an SFZ file for samplers"));
    QObject::connect(instrumentAction, &QAction::triggered, window, [doc] {
        if (!doc) return;
        InstrumentRequest request;
        request.folder = PTSoundSavePanel::startFolder(doc->filePath());
        const QString lastType = PTSoundSavePanel::rememberedFileType();
        if (fileTypeForExtension(SRAudioFileType::encodableFileTypes(), lastType.toStdString()))
            request.typeExtension = lastType;
        const bool confirmed =
            instrumentDialog() ? instrumentDialog()(request) : askForInstrument(*doc, request);
        if (!confirmed) return;
        PTSoundSavePanel::rememberExportFolder(request.folder);
        PTSoundSavePanel::rememberFileType(request.typeExtension);
        exportInstrument(*doc, request);
    });
    auto* wavetableAction = new QAction(QObject::tr("Export &Wavetable…"), window);
    wavetableAction->setObjectName(QStringLiteral("exportWavetableAction"));
    QObject::connect(wavetableAction, &QAction::triggered, window, [doc] {
        if (doc) exportWavetable(*doc);
    });
    QMenu* file = window->fileMenu();
    QAction* before = nullptr;
    const QList<QAction*> actions = file->actions();
    // Looks for the last separator by going backwards. Without one, before stays null, and the
    // insert calls then append to the end of the menu.
    for (qsizetype i = actions.size() - 1; i >= 0; --i)
        if (actions[i]->isSeparator()) {
            before = actions[i];
            break;
        }
    // Each entry goes directly before the same separator, so they end up in the order of the
    // calls: the new separator, sound, variations, instrument, wavetable, then the old separator
    // and what follows it.
    file->insertSeparator(before);
    file->insertAction(before, soundAction);
    file->insertAction(before, variationsAction);
    file->insertAction(before, instrumentAction);
    file->insertAction(before, wavetableAction);
}

} // namespace PTVariationCommands
