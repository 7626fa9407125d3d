// Mutate, Export Variations, Export Instrument and Export Wavetable in a document window: one undo step that undo
// takes back exactly, locked blocks untouched, the same variation as pebbletone-render for a seed,
// files written with progress and a Stop that stops.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <cstring>

#include "app/model/ProjectFixtures.h"
#include "archive/KeyedArchiver.h"
#include "blocks/PTBlock.h"
#include "blocks/PTSoundSavePanel.h"
#include "containers/PTResultContainer.h"
#include "document/PTDocument.h"
#include "document/PTVariationCommands.h"
#include "export/PTInstrumentExport.h"
#include "export/PTWavetableExport.h"
#include "model/PTMutation.h"
#include "platform/DocumentController.h"
#include "platform/DocumentWindow.h"
#include "platform/UndoManager.h"
#include "support/ReadAudioFile.h"
#include "synthesis/PTSynthesizerArray.h"
#include "variations/PTVariations.h"

namespace {

// Drives the document window's Mutate and export commands, mostly by triggering their menu
// actions, and checks the results against the same models and exporters called directly. The
// fixture loads a project with two locked blocks, an empty undo stack and a clean change state, so
// encoded project bytes can be compared before and after a step. Dialogs and progress are replaced
// by static hooks that fill in the request or cancel the run, and these must be reset between
// tests. Pending Qt events are run after most commands, before the state that depends on them is
// read.
void endEvent() { QCoreApplication::processEvents(); }

// Encoding a block on its own lets two blocks be compared whole without naming their fields. Equal
// bytes mean equal encoded state; anything a block does not encode goes unnoticed.
QByteArray bytesOf(const PTBlockModel& block) {
    KeyedArchiver coder;
    coder.encodeObject(&block, "block");
    return coder.finishEncoding();
}

// Members go in reverse order, so both temporary folders are removed before the controller.
// TearDown has let go of the settings file by then.
struct VariationCommandsTest : ::testing::Test {
    DocumentController controller{[] { return std::make_unique<PTDocument>(); }, "Pebbletone Project", "pebbletone"};
    PTDocument* doc = nullptr;
    // The settings file has a folder of its own, so listings of the export folder hold only what
    // an export wrote.
    QTemporaryDir dir, settingsDir;
    void SetUp() override {
        // A fresh settings file for each test means no export folder or type is remembered yet;
        // ExportsOfAnUnsavedProjectStartWhereTheLastWent counts on that for its first proposal.
        PTSoundSavePanel::setSettingsFile(QDir(settingsDir.path()).filePath("pebbletone.ini"));
        // The amount is static and would carry over from an earlier test. The default is needed
        // because the expected results come from PTMutation::mutated called with a project and
        // seed alone.
        PTVariationCommands::setCurveAmount(PTMutation::defaultCurveAmount);
        // The cast holds because the controller's factory makes nothing but PTDocument.
        doc = static_cast<PTDocument*>(controller.newDocument());
        endEvent();
        PTProjectModel project = makeRichProject(0.3, 2.0);
        project.waveFormBlocks[1]->setLocked(true); // a sine
        project.amplitudeBlocks[1]->setLocked(true); // the fade with a random block inside
        // The document gets the project as encoded bytes, so the two locks set above reach it only
        // if they are encoded and decoded.
        doc->decodeProject(project.encodeProject());
        // Drops whatever loading left on the stack: later checks expect "Mutate" as the sole step,
        // or nothing to undo at all.
        doc->undoManager()->removeAllActions();
        endEvent();
        // Comes after the events have run, so changes counted during them are cleared too. The
        // Mutate test needs an unedited document at the start and again after its undo.
        doc->updateChangeCount(ChangeCleared); // as if just saved
    }
    // The hooks are static and several capture locals of a test body by reference. Those locals
    // are gone once the body returns, also when a failed ASSERT ends it early, so the hooks have
    // to be emptied here.
    void TearDown() override {
        PTVariationCommands::setVariationsDialog({});
        PTVariationCommands::setInstrumentDialog({});
        PTVariationCommands::setWavetableDialog({});
        PTVariationCommands::setProgressObserver({});
        PTSoundSavePanel::setSettingsFile({});
        PTSoundSavePanel::setRunner({});
    }
    // Looks the action up by object name anywhere below the window; findChild gives null if there
    // is no such action.
    QAction* action(const char* name) { return doc->documentWindow()->findChild<QAction*>(QLatin1String(name)); }
};

} // namespace

TEST_F(VariationCommandsTest, MutateIsOneUndoStepThatUndoTakesBackExactly) {
    const QByteArray before = doc->encodeProject();
    ASSERT_FALSE(doc->isDocumentEdited());
    QAction* mutate = action("mutateAction");
    ASSERT_NE(mutate, nullptr);
    EXPECT_EQ(mutate->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    EXPECT_TRUE(doc->documentWindow()->editMenu()->actions().contains(mutate));
    mutate->trigger();
    endEvent();
    const QByteArray after = doc->encodeProject();
    EXPECT_NE(after, before);
    EXPECT_TRUE(doc->isDocumentEdited());

    // Locked blocks (and what they hold) as they were, bit for bit.
    const PTProjectModel was = PTProjectModel::fromData(before), now = PTProjectModel::fromData(after);
    // Index 1 in both arrays is what SetUp locked. Blocks 0 and 4 below are unlocked and must
    // differ, which shows that the mutation did reach the array.
    EXPECT_EQ(bytesOf(*now.waveFormBlocks[1]), bytesOf(*was.waveFormBlocks[1]));
    EXPECT_EQ(bytesOf(*now.amplitudeBlocks[1]), bytesOf(*was.amplitudeBlocks[1]));
    EXPECT_NE(bytesOf(*now.waveFormBlocks[0]), bytesOf(*was.waveFormBlocks[0]));
    EXPECT_NE(bytesOf(*now.waveFormBlocks[4]), bytesOf(*was.waveFormBlocks[4])); // the random block

    UndoManager* um = doc->undoManager();
    // Comparing the whole list, not just the last name, fails if the blocks' changes were recorded
    // as several steps.
    EXPECT_EQ(um->undoStepNames(), QStringList{QStringLiteral("Mutate")});
    um->undo();
    endEvent();
    EXPECT_EQ(doc->encodeProject(), before);
    EXPECT_FALSE(doc->isDocumentEdited());
    um->redo();
    endEvent();
    // Redo has to bring back the very same mutation; drawing a new one would give other bytes.
    EXPECT_EQ(doc->encodeProject(), after);
}

TEST_F(VariationCommandsTest, TheWindowMutatesAsTheRendererDoesForASeed) {
    const PTProjectModel project = PTProjectModel::fromData(doc->encodeProject());
    // The second seed is 2^48 - 1. Cut to 32 bits on its way it would become 0xFFFFFFFF, another
    // seed, so the comparison covers the full width.
    for (uint64_t seed : {uint64_t(7), uint64_t(0xFFFFFFFFFFFFull)}) {
        PTVariationCommands::mutate(*doc, seed);
        endEvent();
        EXPECT_EQ(doc->encodeProject(), PTMutation::mutated(project, seed).encodeProject()) << seed;
        // Both seeds are compared with mutations of the project read at the top, so the first one
        // must be undone before the second starts.
        doc->undoManager()->undo();
        endEvent();
    }
}

// Mutate gives the mutated models to the blocks already in the window: the same views stay, with
// their selection, through the step, its undo and its redo.
TEST_F(VariationCommandsTest, MutateChangesTheBlocksInPlace) {
    PTWaveCanvas* wave = doc->waveFormCanvas();
    // Keeps the blocks as they are before the step; the comparison below is of the pointers, not
    // of the contents.
    const PTBlockArray views = wave->blocks();
    views[0]->setSelected(true);
    const QByteArray before = bytesOf(views[0]->model());
    // The size is asserted before indexing. A failed ASSERT leaves only this lambda, not the test,
    // and the trace tells which of the three steps it was.
    auto expectTheSameViews = [&](const char* after) {
        SCOPED_TRACE(after);
        const PTBlockArray now = wave->blocks();
        ASSERT_EQ(now.size(), views.size());
        for (size_t i = 0; i < views.size(); ++i)
            EXPECT_EQ(now[i], views[i]) << i;
        EXPECT_TRUE(views[0]->selected());
    };
    PTVariationCommands::mutate(*doc, 11);
    endEvent();
    expectTheSameViews("Mutate");
    EXPECT_NE(bytesOf(views[0]->model()), before);
    doc->undoManager()->undo();
    // Checked without running events first: the views must already be right when undo returns, and
    // likewise after redo.
    expectTheSameViews("Undo");
    EXPECT_EQ(bytesOf(views[0]->model()), before);
    doc->undoManager()->redo();
    expectTheSameViews("Redo");
    EXPECT_NE(bytesOf(views[0]->model()), before);
}

TEST_F(VariationCommandsTest, LockingFromTheBlocksMenuIsUndoableAndKeptByCopies) {
    auto block = doc->waveFormCanvas()->blocks()[0];
    EXPECT_FALSE(block->locked());
    block->setLocked(true);
    endEvent();
    // The lock has to survive two separate routes: copying the block, and encoding and decoding
    // the project.
    EXPECT_TRUE(block->copy()->locked());
    EXPECT_TRUE(PTProjectModel::fromData(doc->encodeProject()).waveFormBlocks[0]->locked());
    doc->undoManager()->undo();
    endEvent();
    EXPECT_FALSE(block->locked());
}

TEST_F(VariationCommandsTest, ExportVariationsWritesTheFilesAndStopStops) {
    PTVariationCommands::VariationsRequest asked;
    PTVariationCommands::setVariationsDialog([&](PTVariationCommands::VariationsRequest& request) {
        // Copied before the fields are overwritten, so the proposed pattern can be checked after
        // the export.
        asked = request;
        request.count = 3;
        request.folder = dir.path();
        request.pattern = QStringLiteral("step_{n}");
        // The first file takes this seed and later ones count up: 40, 41 and 42 for the three
        // files.
        request.seed = 40;
        return true;
    });
    QAction* exportAction = action("exportVariationsAction");
    ASSERT_NE(exportAction, nullptr);
    EXPECT_TRUE(doc->documentWindow()->fileMenu()->actions().contains(exportAction));
    exportAction->trigger();
    endEvent();
    EXPECT_TRUE(asked.pattern.endsWith(QLatin1String("_{n}")));
    const PTProjectModel project = PTProjectModel::fromData(doc->encodeProject());
    for (int i = 1; i <= 3; ++i) {
        // With a count of 3 the number is still padded to two digits, so {n} gives step_01.wav to
        // step_03.wav.
        const QString path = QDir(dir.path()).filePath(QStringLiteral("step_0%1.wav").arg(i));
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        // The file is the project's variation of its seed.
        const ReadBackSound sound = readAudioFileAsDoubles(path.toStdString());
        // Numbering starts at 1, so file 1 has seed 39 + 1 = 40 and file 3 has 42.
        const auto clip = PTMutation::mutated(project, 39 + uint64_t(i)).createSound();
        ASSERT_EQ(sound.samples.size(), clip->sampleCount());
        for (size_t k = 0; k < sound.samples.size(); k += 97)
            ASSERT_NEAR(sound.samples[k], clip->data()->samples()[k], 1.0 / 2147483648.0 * 2) << k;
    }
    // The window's project is unchanged by exporting.
    EXPECT_FALSE(doc->undoManager()->canUndo());

    // Stop after the first file: the rest are not written.
    QTemporaryDir stopped;
    PTVariationCommands::VariationsRequest request;
    request.count = 50;
    request.folder = stopped.path();
    request.pattern = QStringLiteral("v{n}");
    // Cancels from inside the export as soon as the dialog shows one file done. For a widget of
    // another kind the cast gives null and nothing happens.
    PTVariationCommands::setProgressObserver([](QWidget* w) {
        auto* progress = qobject_cast<QProgressDialog*>(w);
        if (progress && progress->value() >= 1) progress->cancel();
    });
    const int written = PTVariationCommands::exportVariations(*doc, request);
    // A range, not exactly 1, leaves room for files finished after the cancel. The returned count
    // must still equal the files on disk, so a leftover partial file would be caught.
    EXPECT_GE(written, 1);
    EXPECT_LT(written, 50);
    EXPECT_EQ(QDir(stopped.path()).entryList(QDir::Files).size(), written);
}

// The exports work from a copy of the window's project: it makes the variations the saved file
// makes, bit for bit, and stays as it was while the window changes on.
TEST_F(VariationCommandsTest, VariationsOfTheWindowsCopyAreThoseOfTheSavedFile) {
    const PTProjectModel copy = doc->projectModel();
    const PTProjectModel saved = PTProjectModel::fromData(doc->encodeProject());
    EXPECT_EQ(copy.encodeProject(), saved.encodeProject());
    // The second seed is 2^40, whose low 32 bits are all zero, so losing the upper bits would
    // show.
    for (uint64_t seed : {uint64_t(5), uint64_t(1) << 40}) {
        const auto fromCopy = PTMutation::mutated(copy, seed).createSound();
        const auto fromFile = PTMutation::mutated(saved, seed).createSound();
        ASSERT_EQ(fromCopy->sampleCount(), fromFile->sampleCount());
        // memcmp needs equal lengths, hence the ASSERT above. Comparing bytes is stricter than
        // comparing doubles, as it also tells 0.0 from -0.0.
        EXPECT_EQ(std::memcmp(fromCopy->data()->samples(), fromFile->data()->samples(),
                              fromCopy->sampleCount() * sizeof(double)),
                  0)
            << seed;
    }
    // Changes the window's blocks and its duration after the copy was taken. If the copy shared
    // either with the document, its bytes would no longer match the saved ones.
    PTVariationCommands::mutate(*doc, 9);
    doc->setDuration(2.0);
    endEvent();
    EXPECT_EQ(copy.encodeProject(), saved.encodeProject());
}

TEST_F(VariationCommandsTest, ExportInstrumentWritesEveryKeysSampleThenTheMapAndStopLeavesNoMap) {
    PTVariationCommands::setInstrumentDialog([&](PTVariationCommands::InstrumentRequest& request) {
        request.folder = dir.path();
        // From 57 to 69 in steps of 6 gives keys 57, 63 and 69, the three samples expected below.
        request.lowKey = 57, request.highKey = 69, request.every = 6;
        return true;
    });
    QAction* exportAction = action("exportInstrumentAction");
    ASSERT_NE(exportAction, nullptr);
    EXPECT_TRUE(doc->documentWindow()->fileMenu()->actions().contains(exportAction));
    exportAction->trigger();
    endEvent();
    // Sorting by name puts the keys in rising order, since the number at the end is padded to
    // three digits; samples[2] is therefore key 69.
    const QStringList samples = QDir(dir.path()).entryList({"*.wav"}, QDir::Files, QDir::Name);
    ASSERT_EQ(samples.size(), 3) << samples.join(' ').toStdString();
    ASSERT_EQ(QDir(dir.path()).entryList({"*.sfz"}, QDir::Files).size(), 1);
    // The highest key's file is the project's sound with its middle frequency on A4.
    EXPECT_TRUE(samples[2].endsWith(QLatin1String("_069.wav")));
    PTProjectModel project = PTProjectModel::fromData(doc->encodeProject());
    // The expected sound is made anew at the key's pitch, so a sample that was merely resampled
    // from another key would not match.
    project.frequency = PTInstrumentExport::pitchForKey(69);
    const auto clip = project.createSound();
    const ReadBackSound sound = readAudioFileAsDoubles(QDir(dir.path()).filePath(samples[2]).toStdString());
    ASSERT_EQ(sound.samples.size(), clip->sampleCount());
    for (size_t k = 0; k < sound.samples.size(); k += 97)
        ASSERT_NEAR(sound.samples[k], clip->data()->samples()[k], 2.0 / 2147483648.0) << k;
    EXPECT_FALSE(doc->undoManager()->canUndo());

    // Stopped after the first sample: no map names samples that are not there.
    QTemporaryDir stopped;
    PTVariationCommands::InstrumentRequest request;
    // Only the folder is set. The key range and spacing are the struct's defaults, and the limit
    // of 21 below goes with them.
    request.folder = stopped.path();
    PTVariationCommands::setProgressObserver([](QWidget* w) {
        auto* progress = qobject_cast<QProgressDialog*>(w);
        if (progress && progress->value() >= 1) progress->cancel();
    });
    const int written = PTVariationCommands::exportInstrument(*doc, request);
    EXPECT_GE(written, 1);
    EXPECT_LT(written, 21);
    EXPECT_EQ(QDir(stopped.path()).entryList({"*.wav"}, QDir::Files).size(), written);
    EXPECT_TRUE(QDir(stopped.path()).entryList({"*.sfz"}, QDir::Files).isEmpty());
}

TEST_F(VariationCommandsTest, ExportWavetableWritesTheWaveFormCanvasPeriod) {
    const QString path = QDir(dir.path()).filePath(QStringLiteral("table.wav"));
    PTVariationCommands::setWavetableDialog([&](QString& p, uint32_t& length) {
        p = path;
        length = 1024;
        return true;
    });
    QAction* exportAction = action("exportWavetableAction");
    ASSERT_NE(exportAction, nullptr);
    exportAction->trigger();
    endEvent();
    const PTProjectModel project = PTProjectModel::fromData(doc->encodeProject());
    const std::vector<double> period = PTWavetableExport::period(PTSynthesizableArray(project.waveFormBlocks), 1024);
    const ReadBackSound sound = readAudioFileAsDoubles(path.toStdString());
    ASSERT_EQ(sound.samples.size(), 1024u);
    // The file is compared exactly, so the expected value is first rounded to float; a double with
    // no exact float equivalent would otherwise differ.
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(sound.samples[i], double(float(period[i]))) << i;
}

// An unsaved project's exports start in the folder the last export went to, and Export Variations
// on the type written last.
TEST_F(VariationCommandsTest, ExportsOfAnUnsavedProjectStartWhereTheLastWent) {
    ASSERT_TRUE(doc->filePath().isEmpty());
    QTemporaryDir first, second;
    QStringList folders, types;
    bool confirm = true;
    QString target;
    // Notes what the dialog was offered before overwriting it. The flag and the folder are
    // captured by reference, so the test steers later openings by changing them.
    PTVariationCommands::setVariationsDialog([&](PTVariationCommands::VariationsRequest& request) {
        folders << request.folder;
        types << request.typeExtension;
        request.count = 1;
        request.folder = target;
        request.typeExtension = QStringLiteral("flac");
        return confirm;
    });
    QString proposed;
    PTVariationCommands::setWavetableDialog([&](QString& p, uint32_t& length) {
        proposed = p;
        p = QDir(second.path()).filePath(QStringLiteral("table.wav"));
        length = 256;
        return true;
    });
    target = first.path();
    action("exportVariationsAction")->trigger(); // nothing remembered: home, WAV
    endEvent();
    EXPECT_EQ(QDir(first.path()).entryList({"*.flac"}, QDir::Files).size(), 1);
    action("exportWavetableAction")->trigger(); // proposed in the variations' folder
    endEvent();
    // Both exports share one remembered folder: the wavetable is offered the place the variations
    // went to.
    EXPECT_EQ(QFileInfo(proposed).absolutePath(), QFileInfo(first.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(proposed).fileName().endsWith(QLatin1String(" wavetable.wav")));
    ASSERT_TRUE(QFile::exists(QDir(second.path()).filePath("table.wav")));
    // From here the dialog is opened just to read its proposals; the hook returns false, as for a
    // cancelled dialog.
    confirm = false;
    action("exportVariationsAction")->trigger(); // in the wavetable's folder, FLAC
    endEvent();
    // Two openings of the variations dialog so far; the wavetable export has its own hook and adds
    // no entry.
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0], QDir::homePath());
    EXPECT_EQ(types[0], QStringLiteral("wav"));
    EXPECT_EQ(QFileInfo(folders[1]).absoluteFilePath(), QFileInfo(second.path()).absoluteFilePath());
    // Still FLAC although a .wav wavetable was written in between: that export moves the
    // remembered folder but not the variations' type.
    EXPECT_EQ(types[1], QStringLiteral("flac"));

    // A saved project's exports start beside it.
    const QString saved = QDir(first.path()).filePath(QStringLiteral("Bells.pebbletone"));
    // The last export went to the second folder and this path lies in the first, so the proposal
    // shows that the project's own folder wins over the remembered one.
    doc->setFilePath(saved);
    action("exportVariationsAction")->trigger();
    endEvent();
    ASSERT_EQ(folders.size(), 3);
    EXPECT_EQ(QFileInfo(folders[2]).absoluteFilePath(), QFileInfo(first.path()).absoluteFilePath());
}

// File ▸ Export Sound… (Ctrl+E) is there while there is a sound and opens the sound's save panel.
TEST_F(VariationCommandsTest, ExportSoundIsEnabledWhileThereIsASound) {
    QAction* exportSound = action("exportSoundAction");
    ASSERT_NE(exportSound, nullptr);
    EXPECT_TRUE(doc->documentWindow()->fileMenu()->actions().contains(exportSound));
    EXPECT_EQ(exportSound->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    // The project came with its sound; without one the item is off and opens nothing.
    ASSERT_TRUE(doc->resultContainer()->soundBlock());
    EXPECT_TRUE(exportSound->isEnabled());
    doc->resultContainer()->setSoundBlock(nullptr);
    endEvent();
    EXPECT_FALSE(exportSound->isEnabled());
    int opened = 0;
    // Stands in for running the save panel and counts how often it would have opened.
    PTSoundSavePanel::setRunner([&](QFileDialog&) {
        ++opened;
        return false;
    });
    // Qt does not emit triggered for a disabled action, so the count has to stay at 0.
    exportSound->trigger();
    EXPECT_EQ(opened, 0);

    doc->createSound();
    endEvent();
    ASSERT_TRUE(doc->resultContainer()->soundBlock());
    EXPECT_TRUE(exportSound->isEnabled());
    exportSound->trigger();
    EXPECT_EQ(opened, 1);

    // Takes back the sound's creation, so the container is empty again and the menu item must
    // follow an undo as it does a direct change.
    doc->undoManager()->undo();
    endEvent();
    EXPECT_FALSE(doc->resultContainer()->soundBlock());
    EXPECT_FALSE(exportSound->isEnabled());
}
