// Play on Change: which changes play the sound again (once per event), which play nothing, the
// empty-canvas message, one sound at a time with Create, the switch and its setting, and a window
// without a sound server.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <thread>

#include "animation/PTAnimator.h"
#include "blocks/PTCurveBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTSoundBlock.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"
#include "document/PTDocument.h"
#include "document/PTLiveAudition.h"
#include "model/PTProjectModel.h"
#include "platform/DocumentController.h"
#include "platform/DocumentWindow.h"
#include "platform/DragSession.h"
#include "support/PulseTestServer.h"
#include "support/WaitFor.h"
#include "synthesis/PTAudioClip.h"

using namespace std::chrono_literals;

namespace {
// Changes are gathered and played after the event that made them, not inside the setters, so a
// test has to call this before it reads the request count. The second pass delivers what the first
// one queued.
void endEvent() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Opens a window with its own settings file and a real sound server. The tests mostly judge the
// preview by how far the player's request count moves, which holds even when a sound is too short
// to be caught playing.
struct LiveAudition : ::testing::Test {
    QTemporaryDir settings;
    std::unique_ptr<DocumentController> controller;
    PTDocument* doc = nullptr;

    void SetUp() override {
        ASSERT_EQ(pt_test::requirePulseServer(), "");
        // Set before the first window opens, since the window reads from this file whether Play on
        // Change is on.
        PTLiveAudition::setSettingsFile(settings.filePath("settings.ini"));
        controller = std::make_unique<DocumentController>([] { return std::make_unique<PTDocument>(); },
                                                          "Pebbletone Project", "pebbletone");
        doc = newDocument();
    }
    void TearDown() override {
        // Closing the windows comes before the settings path is put back, so nothing they store on
        // the way out lands in the user's file.
        controller.reset();
        PTLiveAudition::setSettingsFile(QString());
    }
    // Lets the events of opening run out before the document is handed over, so they can't be
    // mistaken for the effect of a test's first change. Windows opened this way in one test share
    // its settings file.
    PTDocument* newDocument() {
        auto* d = static_cast<PTDocument*>(controller->newDocument());
        endEvent();
        return d;
    }
    PTLiveAudition& audition() const { return *doc->liveAudition(); }
    // A running count for this window's player. Tests compare it before and after a change, since
    // addLoudness() already moves it by one while Play on Change is on.
    uint64_t requests() const { return audition().player()->requestCount(); }
    // A steady loudness, as a user would drop it in (the new window has a wave, no loudness).
    void addLoudness() {
        doc->amplitudeCanvas()->addBlock(std::make_shared<PTLineBlock>(1.0, 1.0));
        endEvent();
    }
};

TEST_F(LiveAudition, EveryChangeOfTheSoundPlaysItOnceAndUndoRedoToo) {
    EXPECT_EQ(requests(), 0u) << "opening the window plays nothing";
    addLoudness();
    EXPECT_EQ(requests(), 1u);
    EXPECT_TRUE(audition().isPlaying());
    // Taken after the loudness was added, so the comparison at the end sees only the steps of the
    // changes below.
    const auto steps = doc->undoManager()->undoStepNames();

    // The rows run in this order on one document, and each must really alter what the row before
    // left. Undo takes the loop out and redo puts it back, and the last row moves the duration
    // from 1.5 to 0.5. A row that sets a value already there would play nothing and fail.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"duration", [&] { doc->setDuration(1.5); }},
        {"pitch", [&] { doc->setFrequency(3.0); }},
        {"preset", [&] { doc->setPresetWaveForm(std::optional<int>(1)); }},
        {"flip", [&] { doc->waveFormCanvas()->blocks()[0]->setFlipped(true); }},
        {"a loop dropped in", [&] { doc->frequencyCanvas()->addBlock(std::make_shared<PTLoopBlock>()); }},
        {"undo", [&] { doc->undoManager()->undo(); }},
        {"redo", [&] { doc->undoManager()->redo(); }},
        // Several changes in one event: one sound, of the last state.
        {"two in one event", [&] {
             doc->setDuration(0.5);
             doc->setFrequency(2.0);
         }},
    };
    // The count is read afresh for each row, so a missing sound and a doubled one both fail under
    // the name of their own change.
    for (const auto& [name, change] : changes) {
        const uint64_t before = requests();
        change();
        endEvent();
        EXPECT_EQ(requests(), before + 1) << name;
        EXPECT_TRUE(audition().isPlaying()) << name;
    }
    // The preview took no undo step of its own and left the result area alone.
    EXPECT_EQ(doc->resultContainer()->soundBlock(), nullptr);
    EXPECT_GT(doc->undoManager()->undoStepNames().size(), steps.size());
}

// What counts is whether the sound's content differs once the event is over, not whether a setter
// ran or a block was touched.
TEST_F(LiveAudition, ChangesThatLeaveTheSoundAsItWasPlayNothing) {
    addLoudness();
    // Read once for all rows, so a request that comes late from one row is still caught by the
    // next.
    const uint64_t before = requests();
    const std::pair<const char*, std::function<void()>> nonChanges[] = {
        {"select all", [&] { doc->setAllBlocksSelected(true); }},
        {"deselect", [&] { doc->setAllBlocksSelected(false); }},
        {"the same duration", [&] { doc->setDuration(doc->duration()); }},
        {"a block kept in the user's toolbox", [&] { doc->userToolbox()->addBlock(std::make_shared<PTLineBlock>()); }},
        {"a flip undone in the same event", [&] {
             // The block is flipped and flipped back with no return to the event loop in between,
             // so the state at the end of the event equals the one last played.
             auto block = doc->waveFormCanvas()->blocks()[0];
             block->setFlipped(!block->flipped());
             block->setFlipped(!block->flipped());
         }},
    };
    for (const auto& [name, change] : nonChanges) {
        change();
        endEvent();
        EXPECT_EQ(requests(), before) << name;
    }
}

TEST_F(LiveAudition, AnEmptyCanvasPlaysNothingAndTheStatusBarSaysSo) {
    // The new window's loudness canvas is empty.
    doc->setDuration(2.0);
    endEvent();
    // The count shows that the player was not even asked, which is more than silence would prove.
    EXPECT_EQ(requests(), 0u);
    EXPECT_FALSE(audition().isPlaying());
    QStatusBar* bar = doc->documentWindow()->statusBar();
    EXPECT_TRUE(bar->currentMessage().contains("loudness")) << bar->currentMessage().toStdString();
    // The missing loudness is told in the status bar alone: a dialog would stand in the way of
    // every edit made before the canvases are filled.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    addLoudness();
    EXPECT_TRUE(audition().isPlaying());
    EXPECT_EQ(bar->currentMessage(), "") << "the message goes when it is no longer true";
    // The array holds shared pointers, so the blocks outlive their removal and the very same wave
    // can be put back later.
    const PTBlockArray wave = doc->waveFormCanvas()->blocks();
    doc->waveFormCanvas()->setBlocks({});
    endEvent();
    EXPECT_FALSE(audition().isPlaying()) << "the sound of the older state stops";
    EXPECT_TRUE(bar->currentMessage().contains("wave")) << bar->currentMessage().toStdString();
    // Off, a wave again makes the message untrue as well, though nothing plays.
    audition().setPlaysOnChange(false);
    doc->waveFormCanvas()->setBlocks(wave);
    endEvent();
    EXPECT_EQ(bar->currentMessage(), "");
}

TEST_F(LiveAudition, SpaceBeforeASoundSaysCreateFirstAndTheMenuItemWaitsForASound) {
    // Turned off so that the messages and the playing state below come from Space and Create
    // alone, not from a preview.
    audition().setPlaysOnChange(false);
    QAction* play = doc->documentWindow()->findChild<QAction*>("playOrStopMenuItem");
    ASSERT_NE(play, nullptr);
    EXPECT_FALSE(play->isEnabled());
    EXPECT_EQ(play->shortcut(), QKeySequence(Qt::Key_Space));
    QStatusBar* bar = doc->documentWindow()->statusBar();
    // The document is called directly because the menu action is disabled at this point, and
    // triggering a disabled QAction does nothing.
    doc->playOrStopSound(); // Space
    EXPECT_TRUE(bar->currentMessage().startsWith("Create a sound first")) << bar->currentMessage().toStdString();

    addLoudness();
    doc->createSound();
    endEvent();
    ASSERT_NE(doc->resultContainer()->soundBlock(), nullptr);
    EXPECT_TRUE(play->isEnabled());
    EXPECT_EQ(bar->currentMessage(), "") << "there is a sound now";
    // createSound() starts its sound by itself, so this first trigger stops it.
    play->trigger();
    EXPECT_FALSE(doc->resultContainer()->soundBlock()->isPlaying());
    // Undoing Create takes the sound block out of the result area, and the menu item has to go
    // back to disabled with it.
    doc->undoManager()->undo();
    endEvent();
    EXPECT_EQ(doc->resultContainer()->soundBlock(), nullptr);
    EXPECT_FALSE(play->isEnabled());
}

// The button in the window and the action in the menu are two controls for one state. The test
// works each of them in turn and checks that the button's mark and tooltip follow both.
TEST_F(LiveAudition, TheSwitchShowsWhetherItIsOn) {
    auto* box = doc->documentWindow()->findChild<QAbstractButton*>("playOnChange");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isCheckable());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(box->toolTip().startsWith("Play on Change is on")) << box->toolTip().toStdString();
    box->click();
    EXPECT_FALSE(audition().playsOnChange());
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(box->toolTip().startsWith("Play on Change is off")) << box->toolTip().toStdString();
    audition().switchAction()->trigger(); // the menu item
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(box->toolTip().startsWith("Play on Change is on"));
}

TEST_F(LiveAudition, PreviewAndCreatedSoundsTakeTurns) {
    addLoudness();
    ASSERT_TRUE(audition().isPlaying());
    // The preview is still playing here, so Create has to silence it before its own sound is
    // heard.
    doc->createSound();
    endEvent();
    std::shared_ptr<PTSoundBlock> sound = doc->resultContainer()->soundBlock();
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_FALSE(audition().isPlaying()) << "Create stops the preview";
    EXPECT_EQ(doc->documentWindow()->undoAction()->text(), "Undo Create Sound");

    // Differs from the 2.5 of a new document, so it counts as a change and starts the preview.
    doc->setFrequency(3.5);
    endEvent();
    EXPECT_TRUE(audition().isPlaying());
    EXPECT_FALSE(sound->isPlaying()) << "the preview stops the created sound";
    EXPECT_EQ(doc->resultContainer()->soundBlock(), sound) << "and leaves it in place";

    // While the preview plays, Space only stops it and leaves the created sound silent. The next
    // Space, with nothing playing, starts the created sound.
    doc->playOrStopSound(); // Space
    EXPECT_FALSE(audition().isPlaying());
    EXPECT_FALSE(sound->isPlaying());
    doc->playOrStopSound();
    EXPECT_TRUE(sound->isPlaying());
    // Ends the sound so that it does not play on while the window is torn down.
    sound->stop();
}

TEST_F(LiveAudition, TheSwitchIsOnAtFirstRememberedAndOffPlaysNothingUntilCreate) {
    EXPECT_TRUE(audition().playsOnChange());
    QAction* toggle = audition().switchAction();
    // In the Sound menu, beside Create and Play or Stop.
    QMenu* soundMenu = doc->documentWindow()->findChild<QMenu*>("soundMenu");
    ASSERT_NE(soundMenu, nullptr);
    EXPECT_TRUE(soundMenu->actions().contains(toggle));
    EXPECT_EQ(soundMenu->actions().size(), 5); // Create, Play or Stop, a separator, Play on Change, Keys

    addLoudness();
    ASSERT_TRUE(audition().isPlaying());
    // The switch is turned off in the middle of a preview, so this covers both stopping the
    // current sound and keeping later changes quiet.
    toggle->trigger();
    EXPECT_FALSE(audition().playsOnChange());
    EXPECT_FALSE(audition().isPlaying()) << "turning it off stops the preview";
    // Read after the switch went off. The change of duration that follows must leave it as it is,
    // while Create must still play.
    const uint64_t before = requests();
    doc->setDuration(1.0);
    endEvent();
    EXPECT_EQ(requests(), before);
    doc->createSound();
    endEvent();
    ASSERT_NE(doc->resultContainer()->soundBlock(), nullptr);
    EXPECT_TRUE(doc->resultContainer()->soundBlock()->isPlaying());
    doc->resultContainer()->soundBlock()->stop();

    // Remembered for the next window; and back on.
    PTDocument* second = newDocument();
    // The second window was opened after the first one stored its switch as off, so it has to
    // start that way, with its menu item unchecked.
    EXPECT_FALSE(second->liveAudition()->playsOnChange());
    EXPECT_FALSE(second->liveAudition()->switchAction()->isChecked());
    second->liveAudition()->switchAction()->trigger();
    // The second window has just turned the switch on, and a third one, opened here, must find
    // that stored.
    EXPECT_TRUE(newDocument()->liveAudition()->playsOnChange());
    // Turning it on plays nothing by itself.
    EXPECT_EQ(second->liveAudition()->player()->requestCount(), 0u);
}

TEST_F(LiveAudition, WithoutASoundServerTheFirstFailureShowsOnceAndEditingGoesOn) {
    // The environment belongs to the whole process, so the address is kept here and put back at
    // the end.
    const QByteArray server = qgetenv("PULSE_SERVER");
    // In place before the loudness is added, which is the first change that plays, so already the
    // first attempt to reach the server fails.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pebbletone-no-server");
    addLoudness();
    QStatusBar* bar = doc->documentWindow()->statusBar();
    const QString first = bar->currentMessage();
    EXPECT_TRUE(first.contains("could not be played")) << first.toStdString();
    EXPECT_FALSE(audition().isPlaying());
    // Emptied by hand, so that a bar that is still empty after the next change proves the second
    // failure was not shown.
    bar->clearMessage();
    // A real change from 4.0, so it would start another attempt to play. The edit itself must
    // still go through, as the check of the duration shows.
    doc->setDuration(2.0);
    endEvent();
    EXPECT_EQ(bar->currentMessage(), "") << "the failure is shown once";
    EXPECT_EQ(doc->duration(), 2.0);
    EXPECT_TRUE(audition().switchAction()->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    qputenv("PULSE_SERVER", server);
}

// What the models tell reaches the preview however deep it starts, and what happens while blocks
// move (a drag, an animation) is heard once they rest, as they rest.
TEST_F(LiveAudition, ChangesDeepInsideOrWhileBlocksMoveAreHeardOnceWhenTheyRest) {
    addLoudness();
    auto loop = std::make_shared<PTLoopBlock>();
    doc->waveFormCanvas()->addBlock(loop);
    endEvent();
    // The sine sits on the canvas of a loop that itself sits on the wave canvas, so news of its
    // flip has to pass through the loop to reach the preview.
    auto inner = std::make_shared<PTSineBlock>();
    loop->canvas()->addBlock(inner);
    endEvent();
    uint64_t before = requests();
    inner->setFlipped(true); // two levels down
    endEvent();
    EXPECT_EQ(requests(), before + 1) << "a change inside a loop";

    // While a drag is under way nothing plays; its end plays once.
    before = requests();
    // Filled in from within the drag and compared afterwards, since dragImage() returns only when
    // the runner is done.
    uint64_t duringDrag = 0;
    // The runner takes the place of the real drag, which would wait for the mouse. What it does
    // happens while the drag is under way: even with the event loop running, the new duration must
    // not be played yet.
    DragSession::setRunner([&](DragSession&) {
        doc->setDuration(1.25);
        endEvent();
        duringDrag = requests();
        return 0u;
    });
    DragSession::dragImage(inner.get(), QImage(), QPoint());
    // Takes the runner out again, because it holds references to this test's local variables.
    DragSession::setRunner({});
    EXPECT_EQ(duringDrag, before);
    // The change held back during the drag is played on the first return to the event loop after
    // it.
    endEvent();
    EXPECT_EQ(requests(), before + 1) << "after the drag";

    // A block that grows in with animation plays once it has its width, not on its way.
    std::vector<float> heardWidths;
    // Notes the width of the first wave block in each project handed over for playing. The new
    // block goes in at index 0, so it is the one measured.
    QObject::connect(&audition(), &PTLiveAudition::soundChanged, [&](std::shared_ptr<const PTProjectModel> project) {
        heardWidths.push_back(project->waveFormBlocks.front()->width());
    });
    before = requests();
    auto grown = std::make_shared<PTLineBlock>();
    grown->setWidth(120);
    // The last argument asks for the animation, so the block's width grows over several passes of
    // the event loop.
    doc->waveFormCanvas()->addBlock(grown, 0, true);
    // Keeps the event loop running until the animation ends. The limit of 400 rounds lets a stuck
    // animation fail the checks below instead of hanging the test.
    for (int i = 0; i < 400 && doc->waveFormCanvas()->animator()->running(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(2ms);
    }
    endEvent();
    EXPECT_EQ(requests(), before + 1);
    // One entry with the full 120 proves both points: a sound played on the way would add an entry
    // with a smaller width.
    EXPECT_EQ(heardWidths, std::vector<float>{120.0f});
}

} // namespace
