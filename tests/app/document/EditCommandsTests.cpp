// The Edit menu's Cut, Copy, Paste and Duplicate in project windows: where they act, when they are
// enabled, pasting between windows, and what the status bar says of a paste that cannot be done.
#include <gtest/gtest.h>

#include "platform/Announcer.h"
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>

#include "app/model/ProjectFixtures.h"
#include "blocks/PTBlock.h"
#include "blocks/PTBlockDescription.h"
#include "containers/PTBlockClipboard.h"
#include "containers/PTSoundBlock.h"
#include "document/PTDocument.h"
#include "document/PTEditCommands.h"
#include "document/PTLiveAudition.h"
#include "platform/DocumentController.h"
#include "platform/DocumentWindow.h"

namespace {

// Stands for the return to the event loop after a user's action: whatever the action posted has
// run before the test looks at the result.
void endEvent() {
    QCoreApplication::processEvents();
}

// Takes a snapshot of each block in order, the form the clipboard encodes, so that blocks from
// different windows can be compared as bytes.
PTBlockModelList modelsOf(const PTBlockArray& blocks) {
    PTBlockModelList models;
    for (const auto& b : blocks)
        models.push_back(b->snapshot());
    return models;
}

// Opens one project window per test; open() adds further ones under the same controller. Tests
// first pick a container with target(), then trigger an action and call endEvent() before
// checking.
struct EditFixture : ::testing::Test {
    DocumentController controller{[] { return std::make_unique<PTDocument>(); }, "Pebbletone Project",
                                  "pebbletone"};
    PTDocument* doc = nullptr;
    PTEditCommands* commands = nullptr;
    QTemporaryDir settings;
    void SetUp() override {
        // The clipboard belongs to the whole application, so blocks left by an earlier test would
        // otherwise enable Paste here.
        QApplication::clipboard()->clear();
        // The status bar here speaks of edits only: no sound of each change, and no note of a
        // missing sound server.
        PTLiveAudition::setSettingsFile(settings.filePath("settings.ini"));
        doc = open();
        doc->liveAudition()->setPlaysOnChange(false);
    }
    // The settings path is static and outlives the fixture, so it is reset before the temporary
    // directory is removed.
    void TearDown() override { PTLiveAudition::setSettingsFile(QString()); }
    PTDocument* open() {
        // The cast holds because the controller's factory makes nothing but PTDocument. The
        // pointer is not owned by the caller.
        auto* d = static_cast<PTDocument*>(controller.newDocument());
        endEvent();
        return d;
    }
    static PTEditCommands* commandsOf(PTDocument* d) {
        return d->documentWindow()->findChild<PTEditCommands*>();
    }
    // Gives the container the commands' attention, as a click or Tab would, and updates the commands.
    static void target(PTDocument* d, PTBlockContainer* c) {
        // The container is set directly, so no test depends on real keyboard focus. The enabled
        // states are then recomputed at once; tests call this again after changing a selection or
        // the clipboard by hand.
        commandsOf(d)->setFocusContainer(c);
        commandsOf(d)->updateActions();
    }
    static std::vector<bool> enabled(PTDocument* d) {
        PTEditCommands* c = commandsOf(d);
        return {c->cutAction()->isEnabled(), c->copyAction()->isEnabled(), c->pasteAction()->isEnabled(),
                c->duplicateAction()->isEnabled()};
    }
};

} // namespace

// Moves the target from nothing to a canvas, a palette and another canvas, changing one condition
// at a time. Cut, Copy and Duplicate follow the target's own selection, Paste the clipboard's
// content, and each also depends on what the target permits.
TEST_F(EditFixture, CommandsStandInTheEditMenuAndAreEnabledOnlyWhenTheyCanAct) {
    PTEditCommands* c = commandsOf(doc);
    ASSERT_NE(c, nullptr);
    QStringList titles;
    for (QAction* a : doc->documentWindow()->editMenu()->actions())
        if (!a->isSeparator()) titles << a->text().remove('&');
    // Separators are already dropped and the mnemonic ampersands removed, so positions count real
    // items only. The first two items are left out of the comparison.
    EXPECT_EQ(titles.mid(2, 5), (QStringList{"Cut", "Copy", "Paste", "Duplicate", "Select All"}));
    // Cut's keys differ between platforms, so the expected shortcut is the platform's first
    // binding, or an empty sequence where it has none.
    EXPECT_EQ(c->cutAction()->shortcut(), QKeySequence::keyBindings(QKeySequence::Cut).value(0));
    EXPECT_EQ(c->duplicateAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));

    using E = std::vector<bool>; // cut, copy, paste, duplicate
    target(doc, nullptr);
    EXPECT_EQ(enabled(doc), (E{false, false, false, false}));
    target(doc, doc->waveFormCanvas());
    EXPECT_EQ(enabled(doc), (E{false, false, false, false})); // nothing selected, nothing to paste
    doc->waveFormCanvas()->blocks()[0]->setSelected(true);
    target(doc, doc->waveFormCanvas());
    // Paste stays off because SetUp emptied the clipboard and nothing has been copied yet.
    EXPECT_EQ(enabled(doc), (E{true, true, false, true}));
    // A palette lends copies: copying only, and it takes nothing.
    doc->sineToolbox()->blocks()[0]->setSelected(true);
    target(doc, doc->sineToolbox());
    EXPECT_EQ(enabled(doc), (E{false, true, false, false}));
    // After this the clipboard holds a block, yet Paste stays off for the palette: the target has
    // to take blocks too. The amplitude canvas below, with the same clipboard, enables it.
    c->copyAction()->trigger();
    endEvent();
    EXPECT_EQ(enabled(doc), (E{false, true, false, false}));
    target(doc, doc->amplitudeCanvas());
    EXPECT_EQ(enabled(doc), (E{false, false, true, false}));
    // Other programs' clipboard content is nothing to paste.
    QApplication::clipboard()->setText("a line of text");
    target(doc, doc->amplitudeCanvas());
    EXPECT_FALSE(c->pasteAction()->isEnabled());
}

// Follows two blocks from one window to the other by their encoded bytes, taken before the cut and
// compared with the pasted blocks and finally with the clipboard. Each window names the step in
// its own undo manager.
TEST_F(EditFixture, CutInOneWindowPastesIntoAnotherBlockForBlock) {
    PTDocument* second = open();
    PTWaveCanvas* from = doc->waveFormCanvas();
    const PTBlockArray before = from->blocks();
    // Blocks 1 and 2 are used below, so fewer than three would index past the end.
    ASSERT_GE(before.size(), 3u);
    before[1]->setSelected(true), before[2]->setSelected(true);
    const QByteArray cutBlocks = PTBlockClipboard::encodeBlocks(modelsOf({before[1], before[2]}));
    target(doc, from);
    commandsOf(doc)->cutAction()->trigger();
    endEvent();
    EXPECT_EQ(from->blocks().size(), before.size() - 2);
    EXPECT_EQ(doc->undoManager()->undoMenuItemTitle(), "Undo Cut");

    PTWaveCanvas* to = second->waveFormCanvas(); // of the same colour
    // The count before pasting marks where the new blocks begin. A new project's wave canvas has
    // four blocks, so the pasted pair is at indices 4 and 5, and duplicating brings the total to
    // eight.
    const size_t held = to->blocks().size();
    target(second, to);
    ASSERT_TRUE(commandsOf(second)->pasteAction()->isEnabled());
    commandsOf(second)->pasteAction()->trigger();
    endEvent();
    const PTBlockArray all = to->blocks();
    PTBlockArray pasted(all.begin() + qsizetype(held), all.end());
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_EQ(PTBlockClipboard::encodeBlocks(modelsOf(pasted)), cutBlocks);
    // The pasted blocks become the selection, which is what lets Duplicate act on them below
    // without selecting anything first.
    EXPECT_EQ(to->selectedBlocks(), pasted);
    EXPECT_EQ(second->undoManager()->undoMenuItemTitle(), "Undo Paste");
    EXPECT_TRUE(second->documentWindow()->statusBar()->currentMessage().isEmpty());

    // Duplicate: right after the pasted pair, the clipboard as it was.
    commandsOf(second)->duplicateAction()->trigger();
    endEvent();
    EXPECT_EQ(to->blocks().size(), held + 4);
    EXPECT_EQ(second->undoManager()->undoMenuItemTitle(), "Undo Duplicate");
    // Duplicate works without the clipboard: the bytes are still those of the cut.
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data(PTBlockClipboard::mimeType()), cutBlocks);
}

// Covers two kinds of refusal: a readable block that the target does not take, and data of the
// right type that cannot be decoded. Both must leave the project and the undo history as they
// were.
TEST_F(EditFixture, APasteThatCannotBeDoneSaysWhyInTheStatusBar) {
    PTWaveCanvas* amplitude = doc->amplitudeCanvas();
    const QByteArray before = doc->encodeProject();
    auto loop = std::make_shared<PTLoopBlockModel>();
    // The clipboard takes ownership of the mime data, hence release().
    QApplication::clipboard()->setMimeData(PTBlockClipboard::mimeDataOf({loop}).release());
    target(doc, doc->resultContainer());
    commandsOf(doc)->pasteAction()->trigger();
    endEvent();
    QStatusBar* status = doc->documentWindow()->statusBar();
    EXPECT_TRUE(status->currentMessage().contains("only a sound block"))
        << status->currentMessage().toStdString();

    auto* hostile = new QMimeData;
    // The type is the one Paste looks for, so only decoding the content can show that there are no
    // blocks in it.
    hostile->setData(PTBlockClipboard::mimeType(), "bplist00 but nothing after it");
    QApplication::clipboard()->setMimeData(hostile);
    target(doc, amplitude);
    commandsOf(doc)->pasteAction()->trigger();
    endEvent();
    EXPECT_TRUE(status->currentMessage().startsWith("The clipboard's blocks could not be read"))
        << status->currentMessage().toStdString();
    // Comparing the whole encoded project catches a change in any canvas or setting it saves, not
    // just in the two targets.
    EXPECT_EQ(doc->encodeProject(), before);
    EXPECT_FALSE(doc->undoManager()->canUndo());
}

TEST_F(EditFixture, ScreenReadersHearTheWindowsHeadingsAndLabels) {
    // Every container is named by the heading over it, word for word.
    QStringList headings;
    // Headings are recognised by their markup: a label starting with "<b>Wave</b>" yields "Wave",
    // and whatever follows the closing tag is ignored.
    static const QRegularExpression bold("^<b>([^<]*)</b>");
    for (QLabel* label : doc->documentWindow()->findChildren<QLabel*>()) {
        const auto match = bold.match(label->text());
        if (match.hasMatch()) headings << match.captured(1);
    }
    const std::pair<PTBlockContainer*, const char*> containers[] = {
        {doc->waveFormCanvas(), "Wave"},      {doc->amplitudeCanvas(), "Loudness"},
        {doc->frequencyCanvas(), "Pitch"},    {doc->sineToolbox(), "Sine"},
        {doc->lineToolbox(), "Line"},         {doc->otherToolbox(), "Other"},
        {doc->toolboxToolbox(), "My blocks"}, {doc->resultContainer(), "Sound"},
    };
    // The expected word is checked against both the accessible name and the visible headings, so
    // renaming only one of them fails.
    for (const auto& [container, heading] : containers) {
        SCOPED_TRACE(heading);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(container);
        EXPECT_EQ(iface->text(QAccessible::Name), heading);
        EXPECT_TRUE(headings.contains(heading)) << headings.join(", ").toStdString();
    }
    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(doc->waveFormCanvas());
    // The number is read from the canvas, so the check does not depend on how many blocks a new
    // project starts with.
    EXPECT_EQ(canvas->text(QAccessible::Description),
              QString("%1 blocks").arg(doc->waveFormCanvas()->blocks().size()));

    // A field is named as its label once; the unit follows in its description.
    for (QLabel* label : doc->documentWindow()->findChildren<QLabel*>()) {
        // A buddy is the field a label stands for; labels without one, such as plain text, name no
        // field.
        if (!label->buddy()) continue;
        SCOPED_TRACE(label->text().toStdString());
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(label->buddy());
        EXPECT_EQ(field->text(QAccessible::Name), label->text());
        // A reader may speak the name and then the description, so the label must not occur in
        // both, whatever its case. The description still may not be empty, since it carries the
        // unit.
        EXPECT_FALSE(field->text(QAccessible::Description).contains(label->text(), Qt::CaseInsensitive));
        EXPECT_FALSE(field->text(QAccessible::Description).isEmpty());
    }
}

TEST_F(EditFixture, CreateSoundInTheMenuIsEnabledWithTheButtonAndCreatingIsAnnounced) {
    auto* menu = doc->documentWindow()->findChild<QMenu*>("soundMenu");
    ASSERT_NE(menu, nullptr);
    QAction* create = menu->actions().value(0);
    ASSERT_NE(create, nullptr);
    QPushButton* button = nullptr;
    // The button is looked up by the text a user sees; another wording leaves the pointer null and
    // stops the test at the assertion.
    for (QPushButton* b : doc->documentWindow()->findChildren<QPushButton*>())
        if (b->text() == "Create") button = b;
    ASSERT_NE(button, nullptr);
    // The menu is never opened: the item follows the button all the same.
    for (bool ready : {false, true}) {
        doc->setReadyToCreate(ready);
        EXPECT_EQ(button->isEnabled(), ready);
        EXPECT_EQ(create->isEnabled(), ready);
    }
    doc->setDuration(0.5);
    doc->createSound();
    // The announcement is read without processing events, so it has to be made before
    // createSound() returns. The 0.5 is the duration set above.
    EXPECT_EQ(Announcer::lastAnnouncement(doc->resultContainer()), "Sound created, 0.5 seconds, playing");
}

// Pastes the same clipboard content twice: as an ordinary block on a canvas, then on the result
// area, where it also replaces the canvases' blocks.
TEST_F(EditFixture, ASoundPastedOnTheResultAreaBringsBackWhatItWasMadeFrom) {
    // The project is a temporary; the shared pointer keeps its sound model alive for the
    // comparison near the end.
    std::shared_ptr<PTSoundBlockModel> sound = makeRichProject(1, 2).resultBlock;
    QApplication::clipboard()->setMimeData(PTBlockClipboard::mimeDataOf({sound}).release());

    // On a canvas it is a block like any other, across both halves, as a drop puts it there.
    target(doc, doc->waveFormCanvas());
    const size_t held = doc->waveFormCanvas()->blocks().size();
    commandsOf(doc)->pasteAction()->trigger();
    endEvent();
    ASSERT_EQ(doc->waveFormCanvas()->blocks().size(), held + 1);
    // The pasted block is found through the selection, as pasting selects what it adds.
    EXPECT_NE(std::dynamic_pointer_cast<PTSoundBlock>(doc->waveFormCanvas()->selectedBlocks().at(0)),
              nullptr);
    EXPECT_EQ(doc->waveFormCanvas()->selectedBlocks().at(0)->position(), PTBlockPositionBoth);
    // Takes the first paste back, so that the canvas holds its original blocks again when the
    // second paste begins.
    doc->undoManager()->undo();
    EXPECT_EQ(doc->waveFormCanvas()->blocks().size(), held);

    target(doc, doc->resultContainer());
    commandsOf(doc)->pasteAction()->trigger();
    endEvent();
    std::shared_ptr<PTSoundBlock> shown = doc->resultContainer()->soundBlock();
    ASSERT_NE(shown, nullptr);
    // The clip came through the clipboard with its three samples; a sound created with a new
    // project's settings would have 176400.
    EXPECT_EQ(shown->audioClip()->sampleCount(), 3u);
    EXPECT_EQ(shown->middleFrequency(), 452.5);
    // The canvases take the blocks the sound was made from (in their own colours).
    const PTBlockArray wave = doc->waveFormCanvas()->blocks();
    ASSERT_EQ(wave.size(), 1u);
    // Descriptions are compared instead of encoded bytes, because the canvas gives the blocks its
    // own colour.
    EXPECT_EQ(blockDescription(wave[0]->model()), blockDescription(*sound->waveFormBlocks()[0]));
    // One step, named for what the user did.
    EXPECT_EQ(doc->undoManager()->undoStepNames(), QStringList{"Paste"});
    doc->undoManager()->undo();
    EXPECT_EQ(doc->resultContainer()->soundBlock(), nullptr);
    EXPECT_EQ(doc->waveFormCanvas()->blocks().size(), held);
}
