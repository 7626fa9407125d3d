// Making a sound from the canvases: its length, pitch and place in the result area, undo, playing
// it through the window's button into the test sound server, and going back to a kept sound.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cmath>
#include <thread>

#include "blocks/PTCurveBlock.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTSoundBlock.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"
#include "document/PTDocument.h"
#include "document/PTLiveAudition.h"
#include "model/PTProjectModel.h"
#include "platform/DocumentController.h"
#include "platform/DocumentWindow.h"
#include "platform/LocalizedStrings.h"
#include "support/PulseTestServer.h"
#include "support/WaitFor.h"
#include "synthesis/PTAudioClip.h"

using namespace std::chrono_literals;

namespace {
void endEvent() { QCoreApplication::processEvents(); }

struct CreateSound : ::testing::Test {
    DocumentController controller{[] { return std::make_unique<PTDocument>(); }, "Pebbletone Project", "pebbletone"};
    PTDocument* doc = nullptr;
    QTemporaryDir settings;
    void SetUp() override {
        ASSERT_EQ(pt_test::requirePulseServer(), "");
        // These tests hear created sounds only: no sound of each change in between.
        PTLiveAudition::setSettingsFile(settings.filePath("settings.ini"));
        doc = static_cast<PTDocument*>(controller.newDocument());
        doc->liveAudition()->setPlaysOnChange(false);
        endEvent();
    }
    void TearDown() override { PTLiveAudition::setSettingsFile(QString()); }
    // A steady loudness, as a user would drop it in.
    void addLoudness(double level = 1.0) {
        doc->amplitudeCanvas()->addBlock(std::make_shared<PTLineBlock>(level, level));
        endEvent();
    }
};
} // namespace

TEST_F(CreateSound, DefaultsGiveFourSecondsAtTheBasePitchInTheResultAreaAndPlay) {
    addLoudness();
    ASSERT_TRUE(doc->readyToCreate());
    doc->createSound();
    endEvent();
    std::shared_ptr<PTSoundBlock> sound = doc->resultContainer()->soundBlock();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->audioClip()->sampleCount(), 176400u);
    EXPECT_EQ(sound->audioClip()->samplingRate(), 44100.0);
    EXPECT_EQ(sound->middleFrequency(), 80.0 * std::pow(2.0, 2.5));
    EXPECT_EQ(sound->position(), PTBlockPositionBoth);
    EXPECT_TRUE(sound->isPlaying());
    // The sound holds copies: the canvases' blocks stay the user's.
    EXPECT_EQ(sound->waveFormBlocks().size(), 4u);
    EXPECT_NE(sound->waveFormBlocks()[0], doc->waveFormCanvas()->blocks()[0]);

    doc->playOrStopSound();
    EXPECT_FALSE(sound->isPlaying());
    doc->playOrStopSound();
    EXPECT_TRUE(sound->isPlaying());
    sound->stop();

    EXPECT_EQ(doc->documentWindow()->undoAction()->text(), "Undo Create Sound");
    EXPECT_TRUE(doc->isDocumentEdited());
    doc->undoManager()->undo();
    EXPECT_EQ(doc->resultContainer()->soundBlock(), nullptr);
    doc->undoManager()->redo();
    EXPECT_EQ(doc->resultContainer()->soundBlock(), sound);
}

TEST_F(CreateSound, EmptyCanvasesGiveSilenceAndASecondSoundReplacesTheFirst) {
    doc->waveFormCanvas()->setBlocks({});
    doc->setDuration(0.05);
    doc->createSound(); // not ready, still allowed: silence
    endEvent();
    std::shared_ptr<PTSoundBlock> first = doc->resultContainer()->soundBlock();
    ASSERT_NE(first, nullptr);
    first->stop();
    const auto* samples = first->audioClip()->data()->samples();
    for (uint32_t i = 0; i < first->audioClip()->sampleCount(); ++i) ASSERT_EQ(samples[i], 0.0) << i;

    doc->createSound();
    endEvent();
    EXPECT_NE(doc->resultContainer()->soundBlock(), first);
    EXPECT_EQ(doc->resultContainer()->blocks().size(), 1u);
    doc->resultContainer()->soundBlock()->stop();
}

TEST_F(CreateSound, TheCreateButtonSoundsAtTheServersSink) {
    addLoudness(0.5);
    const double seconds = 0.3;
    doc->setDuration(seconds);
    doc->window()->show();
    endEvent();
    pt_test::SinkRecorder recorder;
    ASSERT_EQ(recorder.error(), "");
    ASSERT_TRUE(doc->createButton()->isEnabled());
    QTest::mouseClick(doc->createButton(), Qt::LeftButton);
    std::shared_ptr<PTSoundBlock> sound = doc->resultContainer()->soundBlock();
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(waitFor([&] { return !sound->isPlaying(); }));
    std::this_thread::sleep_for(100ms);
    recorder.stop();

    const auto left = recorder.channel(0);
    const pt_test::SoundExtent extent = pt_test::soundExtent(left);
    ASSERT_GT(extent.frames, 0u);
    EXPECT_NEAR(double(extent.frames) / 44100, seconds, 0.02);
    // The oscillator moves through its one-period table by whole steps: the tone is that step's.
    const uint32_t count = PTDocument::sampleCountForDuration(seconds);
    const double step = std::trunc(doc->middleFrequency() * count / 44100.0);
    const std::size_t edge = (extent.longestEnd - extent.longestBegin) / 10;
    EXPECT_NEAR(pt_test::toneFrequency(left, extent.longestBegin + edge, extent.longestEnd - edge),
                step * 44100.0 / count, 2.0);
}

TEST_F(CreateSound, OneSoundAtATimeAndABlockLeavingTheWindowStops) {
    addLoudness();
    doc->createSound();
    endEvent();
    std::shared_ptr<PTSoundBlock> first = doc->resultContainer()->soundBlock();
    ASSERT_TRUE(first && first->isPlaying());
    EXPECT_TRUE(first->playButton()->isChecked());

    // Create while it plays: the new sound takes over.
    doc->createSound();
    endEvent();
    std::shared_ptr<PTSoundBlock> second = doc->resultContainer()->soundBlock();
    ASSERT_NE(second, first);
    EXPECT_TRUE(second->isPlaying());
    EXPECT_FALSE(first->isPlaying());
    EXPECT_FALSE(first->playButton()->isChecked());

    // Undo of Create takes the playing sound out of the window: it stops. Redo does not play it.
    doc->undoManager()->undo();
    endEvent();
    EXPECT_EQ(doc->resultContainer()->soundBlock(), first);
    EXPECT_FALSE(second->isPlaying());
    EXPECT_FALSE(second->playButton()->isChecked());
    doc->undoManager()->redo();
    endEvent();
    EXPECT_FALSE(second->isPlaying());

    // A kept sound on the user's toolbox and one inside a loop block on the pitch canvas: starting
    // either stops the other; deleting the kept one, or the loop around the other, stops it.
    auto kept = std::static_pointer_cast<PTSoundBlock>(second->copy());
    auto nested = std::static_pointer_cast<PTSoundBlock>(second->copy());
    auto loop = std::make_shared<PTLoopBlock>();
    doc->toolboxToolbox()->addBlock(kept);
    doc->frequencyCanvas()->addBlock(loop);
    loop->canvas()->addBlock(nested);
    endEvent();
    doc->playOrStopSound(); // Space: the result's sound
    EXPECT_TRUE(second->isPlaying());
    EXPECT_TRUE(second->playButton()->isChecked());
    kept->playButton()->click();
    EXPECT_TRUE(kept->isPlaying());
    EXPECT_FALSE(second->isPlaying());
    EXPECT_FALSE(second->playButton()->isChecked());
    kept->removeFromSuperview();
    endEvent();
    EXPECT_FALSE(kept->isPlaying());
    EXPECT_FALSE(kept->playButton()->isChecked());

    nested->play();
    ASSERT_TRUE(nested->isPlaying());
    loop->removeFromSuperview();
    endEvent();
    EXPECT_FALSE(nested->isPlaying());

    // A sound outside any document window is no part of it.
    auto loose = std::static_pointer_cast<PTSoundBlock>(second->copy());
    loose->play();
    second->play();
    EXPECT_TRUE(loose->isPlaying());
    EXPECT_TRUE(second->isPlaying());
    loose->stop();
    second->stop();
}

TEST_F(CreateSound, DroppedSoundBringsBackItsCanvasesPitchAndDuration) {
    const PTBlockArray wave{std::make_shared<PTSineBlock>(0, 1)}, loudness{std::make_shared<PTLineBlock>(1, 0.5)},
        pitch{std::make_shared<PTLineBlock>(0.25, 0.75)};
    auto kept = std::make_shared<PTSoundBlock>(wave, loudness, pitch, 160.0, 44100.0, 88200);
    doc->undoManager()->setActionName(localizedString("PTCopyUndoActionName")); // as the drop names it
    doc->resultContainer()->addBlock(kept, 0);
    doc->resultContainer()->concludeDrop({kept}); // what a drop ends with
    endEvent();
    EXPECT_EQ(doc->frequency(), 1.0);
    EXPECT_EQ(doc->duration(), 2.0);
    // One step, named by the drop, not by the duration and pitch it brought back.
    EXPECT_EQ(doc->undoManager()->undoActionName(), localizedString("PTCopyUndoActionName"));
    const struct {
        PTWaveCanvas* canvas;
        const PTBlockArray& from;
    } restored[] = {{doc->waveFormCanvas(), kept->waveFormBlocks()},
                    {doc->amplitudeCanvas(), kept->amplitudeBlocks()},
                    {doc->frequencyCanvas(), kept->frequencyBlocks()}};
    for (const auto& r : restored) {
        const PTBlockArray now = r.canvas->blocks();
        ASSERT_EQ(now.size(), 1u);
        EXPECT_NE(now[0], r.from[0]); // copies: the kept sound's blocks stay its own
        auto* curve = dynamic_cast<PTCurveBlock*>(now[0].get());
        auto* original = dynamic_cast<PTCurveBlock*>(r.from[0].get());
        ASSERT_TRUE(curve && original);
        EXPECT_EQ(typeid(*curve), typeid(*original));
        EXPECT_EQ(curve->leftValue(), original->leftValue());
        EXPECT_EQ(curve->rightValue(), original->rightValue());
    }
    // One undo step takes it all back.
    doc->undoManager()->undo();
    EXPECT_EQ(doc->frequency(), 2.5);
    EXPECT_EQ(doc->duration(), 4.0);
    EXPECT_EQ(doc->waveFormCanvas()->blocks().size(), 4u);
    EXPECT_TRUE(doc->amplitudeCanvas()->blocks().empty());
}

// Create pressed while a drag shows its placeholder on a canvas: the placeholder is no block of
// the sound, and the sound can still be taken apart onto the canvases.
TEST_F(CreateSound, APlaceholderIsNoPartOfTheSoundMadeDuringADrag) {
    addLoudness();
    PTWaveCanvas* wave = doc->waveFormCanvas();
    const size_t blocks = wave->blocks().size();
    wave->addBlock(std::make_shared<PTDummyBlock>(std::make_shared<PTLineBlock>(0.5, 0.5)), 1);
    endEvent();
    doc->createSound();
    endEvent();
    std::shared_ptr<PTSoundBlock> sound = doc->resultContainer()->soundBlock();
    ASSERT_TRUE(sound);
    const auto& model = static_cast<const PTSoundBlockModel&>(sound->model());
    ASSERT_EQ(model.waveFormBlocks().size(), blocks);
    for (const auto& m : model.waveFormBlocks())
        EXPECT_EQ(dynamic_cast<const PTPlaceholderBlockModel*>(m.get()), nullptr);
    sound->stop();

    wave->blocks()[1]->removeFromSuperview(); // the drag is over
    doc->resultContainerSoundBlockDropped(sound.get());
    endEvent();
    EXPECT_EQ(wave->blocks().size(), blocks);
    EXPECT_EQ(doc->amplitudeCanvas()->blocks().size(), 1u);
}

// The document's model holds the duration and the pitch: the fields, the project handed out for
// saving and the created sound all follow it through undo and redo.
TEST_F(CreateSound, TheSettingsReachTheFieldsTheFileAndTheSoundThroughUndoAndRedo) {
    addLoudness();
    doc->durationField()->setValue(0.5);
    endEvent();
    doc->frequencyField()->setValue(1.0);
    endEvent();
    auto expectSettings = [this](double duration, double frequency) {
        EXPECT_EQ(doc->durationField()->value(), duration);
        EXPECT_EQ(doc->frequencyField()->value(), frequency);
        const PTProjectModel project = doc->projectModel();
        EXPECT_EQ(project.duration, duration);
        EXPECT_EQ(project.frequency, frequency);
        const PTProjectModel saved = PTProjectModel::fromData(doc->encodeProject());
        EXPECT_EQ(saved.duration, duration);
        EXPECT_EQ(saved.frequency, frequency);
    };
    expectSettings(0.5, 1.0);
    UndoManager* undo = doc->undoManager();
    undo->undo();
    expectSettings(0.5, 2.5);
    undo->undo();
    expectSettings(4.0, 2.5);
    undo->redo();
    undo->redo();
    expectSettings(0.5, 1.0);

    doc->createSound();
    endEvent();
    std::shared_ptr<PTSoundBlock> sound = doc->resultContainer()->soundBlock();
    ASSERT_NE(sound, nullptr);
    sound->stop();
    EXPECT_EQ(sound->audioClip()->sampleCount(), 22050u);
    EXPECT_EQ(sound->middleFrequency(), 160.0);
}
