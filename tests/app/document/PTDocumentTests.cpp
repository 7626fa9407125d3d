// The document: its settings with undo, the sample count, a new window's state and the keep-alive list.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QStatusBar>
#include <cmath>
#include <functional>
#include <limits>

#include <QAction>
#include <QFile>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include "blocks/PTBlock.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTSoundBlock.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"
#include "document/PTDocument.h"
#include "platform/DocumentController.h"
#include "platform/DocumentWindow.h"
#include "platform/HelpManager.h"
#include "synthesis/PTSynthesizer.h"

namespace {
// Ends the current event's undo group, as returning to the event loop would.
void endEvent() { QCoreApplication::processEvents(); }

// Gives each test a fresh document opened by a controller. The event loop runs once after opening,
// so what opening queued is done and the tests start with a closed undo group.
struct DocumentFixture : ::testing::Test {
    DocumentController controller{[] { return std::make_unique<PTDocument>(); }, "Pebbletone Project", "pebbletone"};
    // Belongs to the controller. It may be pointed at a newer document within a test, and the
    // lambdas in the tables that read it through this then follow.
    PTDocument* doc = nullptr;
    void SetUp() override {
        doc = static_cast<PTDocument*>(controller.newDocument());
        endEvent();
    }
};
} // namespace

TEST_F(DocumentFixture, NewDocumentHasDefaultsNothingToUndoAndNoModifiedMark) {
    EXPECT_EQ(doc->duration(), 4.0);
    EXPECT_EQ(doc->frequency(), 2.5);
    EXPECT_FALSE(doc->undoManager()->canUndo());
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_FALSE(doc->documentWindow()->isWindowModified());
    EXPECT_EQ(doc->durationField()->value(), 4.0);
    EXPECT_EQ(doc->frequencyField()->value(), 2.5);
    // The pitch setting counts octaves above 80 Hz, so the default 2.5 gives 80 * 2^2.5, about
    // 452.5 Hz.
    EXPECT_DOUBLE_EQ(doc->middleFrequency(), 80.0 * std::pow(2.0, 2.5));
    // 4 seconds at 44100 samples a second.
    EXPECT_EQ(doc->sampleCount(), 176400u);
}

namespace {
// What a curve block is expected to look like, in the order in which the tables below list it.
struct Curve {
    const char* kind;
    double left, right;
    int32_t position;
    bool flipped;
    float width;
};

// Checks a whole row of blocks in order. The size is asserted first because the loop indexes
// blocks by the expected entries. A fatal failure leaves only this helper, and the calling test
// goes on.
void expectCurves(const PTBlockArray& blocks, std::initializer_list<Curve> expected) {
    ASSERT_EQ(blocks.size(), expected.size());
    size_t i = 0;
    for (const Curve& c : expected) {
        SCOPED_TRACE(testing::Message() << "block " << i);
        auto* b = dynamic_cast<PTCurveBlock*>(blocks[i++].get());
        ASSERT_NE(b, nullptr);
        // The cast above also accepts classes derived from PTCurveBlock, so the class name pins
        // down the exact one. The std::string makes this compare text and not addresses.
        EXPECT_EQ(b->metaObject()->className(), std::string(c.kind));
        EXPECT_EQ(b->leftValue(), c.left);
        EXPECT_EQ(b->rightValue(), c.right);
        EXPECT_EQ(b->position(), c.position);
        EXPECT_EQ(b->flipped(), c.flipped);
        EXPECT_EQ(b->width(), c.width);
    }
}

constexpr int32_t up = PTBlockPositionUpper, down = PTBlockPositionLower;
} // namespace

TEST_F(DocumentFixture, NewWindowHasTheWhistlePaletteColoursAndNothingToUndo) {
    // Each pair rises from 0 to 1 and falls back as its mirrored twin, first above the zero line
    // and then below it. Four widths of 50 make one period of 200.
    expectCurves(doc->waveFormCanvas()->blocks(), {{"PTSineBlock", 0, 1, up, false, 50},
                                                   {"PTSineBlock", 1, 0, up, true, 50},
                                                   {"PTSineBlock", 0, 1, down, false, 50},
                                                   {"PTSineBlock", 1, 0, down, true, 50}});
    EXPECT_TRUE(doc->amplitudeCanvas()->blocks().empty());
    EXPECT_TRUE(doc->frequencyCanvas()->blocks().empty());

    const QColor red = QColor::fromRgbF(1, 0, 0, 1);
    // Each container has a colour of its own kind: red for the toolboxes, then green, yellow and
    // blue for wave, pitch and loudness. The blocks inside must have taken it on, which the inner
    // loop checks.
    const struct {
        PTBlockContainer* container;
        size_t count;
        QColor color;
    } containers[] = {
        {doc->sineToolbox(), 10, red},
        {doc->lineToolbox(), 15, red},
        {doc->otherToolbox(), 3, red},
        {doc->userToolbox(), 0, red},
        {doc->waveFormCanvas(), 4, QColor::fromRgbF(0, 1, 0, 1)},
        {doc->frequencyCanvas(), 0, QColor::fromRgbF(1, 1, 0, 1)},
        {doc->amplitudeCanvas(), 0, QColor::fromRgbF(0, 0, 1, 1)},
    };
    for (const auto& c : containers) {
        SCOPED_TRACE(c.container->metaObject()->className());
        EXPECT_EQ(c.container->blockColor(), c.color);
        EXPECT_EQ(c.container->blocks().size(), c.count);
        for (const auto& b : c.container->blocks()) EXPECT_EQ(b->color(), c.color);
    }
    // Wave and pitch may go below zero, while loudness may not.
    EXPECT_TRUE(doc->waveFormCanvas()->allowsMinusValue());
    EXPECT_TRUE(doc->frequencyCanvas()->allowsMinusValue());
    EXPECT_FALSE(doc->amplitudeCanvas()->allowsMinusValue());
    // Dragging out of these three gives a copy, so their stock stays complete, and nothing can be
    // dropped into them. The user's toolbox is the reverse on both counts.
    for (PTToolbox* t : {doc->sineToolbox(), doc->lineToolbox(), doc->otherToolbox()}) {
        EXPECT_TRUE(t->duplicateBlockWhenDragged());
        EXPECT_FALSE(t->acceptsDrop());
    }
    EXPECT_FALSE(doc->userToolbox()->duplicateBlockWhenDragged());
    EXPECT_TRUE(doc->userToolbox()->acceptsDrop());
    EXPECT_FALSE(doc->undoManager()->canUndo());
    EXPECT_FALSE(doc->isDocumentEdited());
    // The wave alone is not enough to make a sound, since the loudness canvas starts out empty.
    EXPECT_FALSE(doc->readyToCreate());
    EXPECT_FALSE(doc->createButton()->isEnabled());
}

TEST_F(DocumentFixture, PalettesHoldTheirValuesInOrder) {
    const PTBlockArray sines = doc->sineToolbox()->blocks(), lines = doc->lineToolbox()->blocks();
    // The ten pairs in quarter steps whose right value is above the left one. Both toolboxes use
    // them in this order, the line toolbox after five level lines.
    const double rising[][2] = {{0, 1},       {0, 0.75},   {0, 0.5}, {0, 0.25},   {0.25, 1},
                                {0.25, 0.75}, {0.25, 0.5}, {0.5, 1}, {0.5, 0.75}, {0.75, 1}};
    ASSERT_EQ(sines.size(), 10u);
    ASSERT_EQ(lines.size(), 15u);
    for (size_t i = 0; i < 15; ++i) {
        auto* line = dynamic_cast<PTLineBlock*>(lines[i].get());
        ASSERT_NE(line, nullptr);
        // The first five lines are level at 0, 0.25, 0.5, 0.75 and 1, and the pairs follow. So i =
        // 3 expects 0.75 on both sides, and i = 7 expects rising[2], from 0 to 0.5.
        const double l = i < 5 ? 0.25 * double(i) : rising[i - 5][0], r = i < 5 ? 0.25 * double(i) : rising[i - 5][1];
        EXPECT_EQ(line->leftValue(), l) << i;
        EXPECT_EQ(line->rightValue(), r) << i;
        EXPECT_FALSE(line->flipped());
    }
    for (size_t i = 0; i < 10; ++i) {
        auto* sine = dynamic_cast<PTSineBlock*>(sines[i].get());
        ASSERT_NE(sine, nullptr);
        EXPECT_EQ(sine->leftValue(), rising[i][0]) << i;
        EXPECT_EQ(sine->rightValue(), rising[i][1]) << i;
    }
    const PTBlockArray others = doc->otherToolbox()->blocks();
    ASSERT_EQ(others.size(), 3u);
    EXPECT_NE(dynamic_cast<PTRandomBlock*>(others[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<PTLoopBlock*>(others[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<PTFadeBlock*>(others[2].get()), nullptr);
}

TEST_F(DocumentFixture, PresetsReplaceTheWaveUndoablyAndUnknownTagsDoNothing) {
    // Holds the blocks themselves by shared pointer, so the comparisons after undo ask for the
    // same block objects in the same order, not just for equal curves.
    const PTBlockArray whistle = doc->waveFormCanvas()->blocks();
    const QList<QAction*> menu = doc->presetActions();
    ASSERT_EQ(menu.size(), 3);

    menu[1]->trigger(); // pig
    endEvent();
    const PTBlockArray pig = doc->waveFormCanvas()->blocks();
    expectCurves(pig, {{"PTLineBlock", 0.25, 0.25, up, false, 50}, {"PTLineBlock", 0.25, 0.25, down, false, 50}});
    double samples[2][4];
    // Asks each block for its four samples, to show that the position decides the sign: the same
    // level of 0.25 comes out as 0.25 above the line and as -0.25 below it.
    for (int i = 0; i < 2; ++i) pig[size_t(i)]->synthesizerWithSampleCount(4)->nextSamples(samples[i], 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(samples[0][k], 0.25);
        EXPECT_EQ(samples[1][k], -0.25);
    }
    EXPECT_EQ(doc->undoManager()->undoMenuItemTitle(), "Undo Choose Preset");
    EXPECT_TRUE(doc->isDocumentEdited());
    doc->undoManager()->undo();
    EXPECT_EQ(doc->waveFormCanvas()->blocks(), whistle);

    menu[2]->trigger(); // mossie: bumps of 1/14 of the period, pauses of 5/14
    endEvent();
    // The widths add up to 280, so each 20 is 1/14 of the period and each 100 is 5/14.
    expectCurves(doc->waveFormCanvas()->blocks(), {{"PTSineBlock", 0, 0.5, up, false, 20},
                                                   {"PTSineBlock", 0.5, 0, up, true, 20},
                                                   {"PTLineBlock", 0, 0, up, false, 100},
                                                   {"PTSineBlock", 0, 0.5, down, false, 20},
                                                   {"PTSineBlock", 0.5, 0, down, true, 20},
                                                   {"PTLineBlock", 0, 0, up, false, 100}});

    QAction other(QStringLiteral("unknown"));
    other.setData(3);
    const PTBlockArray before = doc->waveFormCanvas()->blocks();
    // The cast picks the overload that reads the tag from the sending object, not the one that
    // takes a number.
    doc->setPresetWaveForm(static_cast<const QObject*>(&other));
    endEvent();
    EXPECT_EQ(doc->waveFormCanvas()->blocks(), before);
    // Had the unknown tag registered a step of its own, this undo would only take that back and
    // the whistle would not return.
    doc->undoManager()->undo(); // the only step left is the mossie's
    EXPECT_EQ(doc->waveFormCanvas()->blocks(), whistle);
    EXPECT_FALSE(doc->undoManager()->canUndo());

    // The document is no menu action and carries no tag, which counts as a choice of the whistle
    // and not as an unknown preset.
    doc->setPresetWaveForm(static_cast<const QObject*>(doc)); // no tag: whistle
    endEvent();
    EXPECT_EQ(doc->waveFormCanvas()->blocks().size(), 4u);
}

TEST_F(DocumentFixture, OnlyTheProjectsOwnContainersMarkItEdited) {
    // The containers are reached through functions because doc changes with every row: a plain
    // pointer stored here would belong to the first document.
    const struct {
        const char* name;
        std::function<PTBlockContainer*()> container;
        bool marks;
    } cases[] = {
        {"waveform", [this] { return doc->waveFormCanvas(); }, true},
        {"amplitude", [this] { return doc->amplitudeCanvas(); }, true},
        {"frequency", [this] { return doc->frequencyCanvas(); }, true},
        {"user toolbox", [this] { return doc->userToolbox(); }, true},
        {"result", [this] { return doc->resultContainer(); }, true},
        {"sine toolbox", [this] { return doc->sineToolbox(); }, false},
        {"line toolbox", [this] { return doc->lineToolbox(); }, false},
        {"other toolbox", [this] { return doc->otherToolbox(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each row, since one that is already marked as edited could show
        // nothing about the next container.
        PTDocument* fresh = static_cast<PTDocument*>(controller.newDocument());
        endEvent();
        doc = fresh;
        ASSERT_FALSE(doc->isDocumentEdited());
        doc->undoManager()->disableUndoRegistration(); // the block count alone must mark it
        c.container()->addBlock(std::make_shared<PTLineBlock>(0.5, 0.5));
        doc->undoManager()->enableUndoRegistration();
        endEvent();
        EXPECT_EQ(doc->isDocumentEdited(), c.marks);
        EXPECT_EQ(doc->documentWindow()->isWindowModified(), c.marks);
    }
}

TEST_F(DocumentFixture, ReadyToCreateNeedsLoudnessAndWave) {
    int changes = 0;
    // Counts the signal and not the state, so setting the same state again would show up as an
    // extra change.
    QObject::connect(doc, &PTDocument::readyToCreateChanged, [&] { ++changes; });
    // Makes a new block on each call, so that no two canvases are given the same one.
    auto line = [] { return std::make_shared<PTLineBlock>(1, 1); };
    EXPECT_FALSE(doc->readyToCreate()); // the whistle alone: no loudness

    doc->frequencyCanvas()->addBlock(line());
    EXPECT_FALSE(doc->readyToCreate());
    EXPECT_EQ(changes, 0); // unchanged: not set again

    doc->amplitudeCanvas()->addBlock(line());
    EXPECT_TRUE(doc->readyToCreate());
    EXPECT_TRUE(doc->createButton()->isEnabled());
    doc->amplitudeCanvas()->addBlock(line());
    // The second loudness block leaves the document ready as before, so no further signal may
    // come.
    EXPECT_EQ(changes, 1);

    doc->waveFormCanvas()->setBlocks({});
    EXPECT_FALSE(doc->readyToCreate());
    EXPECT_FALSE(doc->createButton()->isEnabled());
    doc->frequencyCanvas()->setBlocks({});
    doc->waveFormCanvas()->addBlock(line());
    EXPECT_TRUE(doc->readyToCreate()); // the pitch canvas may stay empty
    // Ready with the first loudness block, not ready with the wave gone, ready again with the wave
    // back: three changes. Emptying the pitch canvas adds none.
    EXPECT_EQ(changes, 3);
}

TEST_F(DocumentFixture, SelectAllReachesEveryContainer) {
    // The loudness canvas and the user's toolbox start empty, and the loops below would pass over
    // them without checking anything. The pitch canvas stays empty here.
    doc->amplitudeCanvas()->addBlock(std::make_shared<PTLineBlock>(1, 1));
    doc->userToolbox()->addBlock(std::make_shared<PTLineBlock>(1, 1));
    doc->documentWindow()->selectAllAction()->trigger();
    PTBlockContainer* const all[] = {doc->frequencyCanvas(), doc->amplitudeCanvas(), doc->waveFormCanvas(),
                                     doc->sineToolbox(),     doc->lineToolbox(),     doc->otherToolbox(),
                                     doc->userToolbox()};
    for (PTBlockContainer* c : all)
        for (const auto& b : c->blocks()) EXPECT_TRUE(b->selected()) << c->metaObject()->className();
    // Called through the base type, so the base class's interface must reach this document's
    // containers as well.
    static_cast<Document*>(doc)->setAllBlocksSelected(false);
    for (PTBlockContainer* c : all)
        for (const auto& b : c->blocks()) EXPECT_FALSE(b->selected());
}

// One course for both settings: the same value, a new value, undo, redo and undo again, with the
// edited mark checked along the way.
TEST_F(DocumentFixture, SettingsChangeUndoAndRedoUnderTheirNames) {
    struct Case {
        std::function<void(double)> set;
        std::function<double()> get;
        double before, after;
        const char* menuTitle;
    } cases[] = {
        {[this](double v) { doc->setDuration(v); }, [this] { return doc->duration(); }, 4.0, 2.0, "Undo Change Duration"},
        {[this](double v) { doc->setFrequency(v); }, [this] { return doc->frequency(); }, 2.5, 1.0, "Undo Change Pitch"},
    };
    UndoManager* undo = doc->undoManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menuTitle);
        c.set(c.before); // the current value: no step
        endEvent();
        EXPECT_FALSE(undo->canUndo());

        c.set(c.after);
        endEvent();
        EXPECT_EQ(c.get(), c.after);
        EXPECT_EQ(undo->undoMenuItemTitle(), c.menuTitle);
        EXPECT_EQ(doc->documentWindow()->undoAction()->text(), c.menuTitle);
        EXPECT_TRUE(doc->isDocumentEdited());
        EXPECT_TRUE(doc->documentWindow()->isWindowModified());

        undo->undo();
        EXPECT_EQ(c.get(), c.before);
        // Going back to the state at opening clears the edited mark, and redo has to set it again.
        EXPECT_FALSE(doc->isDocumentEdited());
        undo->redo();
        EXPECT_EQ(c.get(), c.after);
        EXPECT_TRUE(doc->isDocumentEdited());
        // Leaves nothing to undo, which the next row relies on: its first check expects that
        // setting the current value adds no step to an empty stack.
        undo->undo();
        EXPECT_FALSE(undo->canUndo());
    }
}

// The two directions are tested apart: first the field changes the document and follows its undo,
// then the document changes the field.
TEST_F(DocumentFixture, FieldsFollowTheDocumentAndChangeIt) {
    doc->durationField()->setValue(7.5);
    endEvent();
    EXPECT_EQ(doc->duration(), 7.5);
    doc->undoManager()->undo();
    EXPECT_EQ(doc->durationField()->value(), 4.0);
    doc->setFrequency(-1.0);
    EXPECT_EQ(doc->frequencyField()->value(), -1.0);
}

TEST_F(DocumentFixture, TypedValuesOutsideTheirRangeAreRefusedWithTheRangeNamed) {
    struct Case {
        QDoubleSpinBox* field;
        const char* typed;
        double value; // what the document has afterwards
        const char* note; // in the status bar, "" for none
    };
    QDoubleSpinBox* duration = doc->durationField();
    QDoubleSpinBox* pitch = doc->frequencyField();
    const char* durationRange = "The duration must be from 0.01 to 600 s; it stays at 4.00 s.";
    const char* pitchRange = "The pitch must be from -2 to 7.9 oct; it stays at 2.50 oct.";
    QStatusBar* status = doc->documentWindow()->statusBar();
    // The refused rows include values just past the range, such as 601 and 8, and an empty field.
    // The last two rows are ends of the ranges, 600 and -2, which must still be accepted.
    for (const Case& c : {Case{duration, "1000", 4.0, durationRange}, Case{duration, "601", 4.0, durationRange},
                          Case{duration, "-1", 4.0, durationRange}, Case{duration, "0", 4.0, durationRange},
                          Case{duration, "", 4.0, durationRange}, Case{pitch, "10", 2.5, pitchRange},
                          Case{pitch, "8", 2.5, pitchRange}, Case{pitch, "-2.5", 2.5, pitchRange},
                          Case{duration, "600", 600.0, ""}, Case{pitch, "-2", -2.0, ""}}) {
        SCOPED_TRACE(c.typed);
        status->clearMessage();
        // Clears the steps of the row before, so that the check of canUndo() below speaks of this
        // row alone.
        doc->undoManager()->removeAllActions();
        // Typing replaces the whole content: everything is selected, Backspace deletes it, and the
        // new text arrives key by key as from a user.
        c.field->selectAll();
        QTest::keyClick(c.field, Qt::Key_Backspace);
        QTest::keyClicks(c.field, c.typed);
        // The spin box must not block keys that lead out of the range, or typing 1000 could
        // silently end up as 100 and be accepted.
        EXPECT_EQ(c.field->text(), QString::fromUtf8(c.typed) + c.field->suffix()); // nothing typed is dropped
        // The value is judged only on Return. Until then the text stands in the field as typed.
        QTest::keyClick(c.field, Qt::Key_Return);
        endEvent();
        EXPECT_EQ(c.field == duration ? doc->duration() : doc->frequency(), c.value);
        // After a refusal the field has to show the document's old value again, not the refused
        // text.
        EXPECT_EQ(c.field->value(), c.value);
        if (*c.note) {
            EXPECT_EQ(status->currentMessage(), QString::fromUtf8(c.note));
        } else {
            // An accepted value may still leave another message, since a change of duration
            // without any loudness is answered by the one about the empty canvas. So only the
            // wording of the range message is ruled out.
            EXPECT_FALSE(status->currentMessage().contains("must be")) << status->currentMessage().toStdString();
        }
        // A refused value must leave no undo step, and an accepted one must leave a step.
        EXPECT_EQ(doc->undoManager()->canUndo(), !*c.note);
        // Puts the default back, because the rows share one document and their messages name 4.00
        // s and 2.50 oct as the values kept.
        if (doc->undoManager()->canUndo()) doc->undoManager()->undo();
    }
}

// NaN compares unequal to itself, so the test for an unchanged value does not stop the second call
// and each call makes its own step.
TEST_F(DocumentFixture, NotANumberIsNeverTheSameValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    doc->setDuration(nan);
    // Closes the undo group between the two calls. Within one event both would fall into a single
    // step, and one undo would go straight back to 4.0.
    endEvent();
    doc->setDuration(nan); // unequal to itself: a second step
    endEvent();
    doc->undoManager()->undo();
    EXPECT_TRUE(std::isnan(doc->duration()));
    doc->undoManager()->undo();
    EXPECT_EQ(doc->duration(), 4.0);
    EXPECT_EQ(doc->durationField()->value(), 4.0);
}

// The fraction is cut off and not rounded: 2.9 samples give 2, and 0.00001 s is 0.441 samples and
// gives 0. Negative values and NaN give 0. The last row comes to 4294967296 samples, one more than
// 32 bits can hold, and stays at the maximum. The limits need handling before the conversion,
// since C++ leaves an out-of-range double to integer conversion undefined.
TEST(PTDocumentSampleCount, TruncatesAndClamps) {
    struct Case {
        double duration;
        uint32_t samples;
    } cases[] = {
        {4.0, 176400u},          {0.00001, 0u},       {2.0, 88200u},
        {1.0 / 44100.0 * 2.9, 2u}, {-3.0, 0u},       {std::numeric_limits<double>::quiet_NaN(), 0u},
        {1e9, UINT32_MAX},       {4294967296.0 / 44100.0, UINT32_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(PTDocument::sampleCountForDuration(c.duration), c.samples) << c.duration;
}

TEST(PTDocumentKeepAlive, RetainsOnceAndReleases) {
    PTDocument doc;
    auto a = std::make_shared<PTBlock>();
    auto b = std::make_shared<PTBlock>();
    // Watches the block without keeping it alive, so it tells exactly when the last owner lets go.
    std::weak_ptr<PTBlock> watch = a;
    doc.retainBlockForUndo(a);
    // The same block again must not add an entry, so the list ends up with two for the three
    // calls, and a single release is enough to free the block.
    doc.retainBlockForUndo(a);
    doc.retainBlockForUndo(b);
    EXPECT_EQ(doc.retainedBlocksForUndo().size(), 2u);
    a.reset();
    EXPECT_FALSE(watch.expired()); // the list keeps a removed block alive
    // The temporary from lock() keeps the block alive until the call has returned. After this
    // statement no owner is left, so the next check finds it gone.
    doc.releaseBlockRetainedForUndo(watch.lock().get());
    EXPECT_TRUE(watch.expired());
    doc.releaseAllBlocksRetaindForUndo();
    EXPECT_TRUE(doc.retainedBlocksForUndo().empty());
}

TEST_F(DocumentFixture, F1HasOneOwnerAndOpensTheHelp) {
    DocumentWindow* window = doc->documentWindow();
    int owners = 0;
    // Searches all actions below the window. Two of them with the same shortcut would be ambiguous
    // to Qt, and F1 would then trigger neither.
    for (QAction* a : window->findChildren<QAction*>())
        if (a->shortcuts().contains(QKeySequence(Qt::Key_F1))) ++owners;
    EXPECT_EQ(owners, 1);

    // Closes a help window that an earlier test may have left, so the one found below was opened
    // by this key press.
    HelpManager::closeHelpWindow();
    window->show();
    window->activateWindow();
    // Shortcuts work only in an active window, and activation takes effect some time after it is
    // asked for.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_F1);
    ASSERT_NE(HelpManager::helpWindow(), nullptr);
    EXPECT_TRUE(HelpManager::helpWindow()->isVisible());
    HelpManager::closeHelpWindow();
}

TEST_F(DocumentFixture, WindowIsResizableInWidthOnly) {
    QWidget* w = doc->window();
    // Equal limits leave the height no room to change, while the width keeps a range.
    EXPECT_EQ(w->minimumHeight(), w->maximumHeight());
    EXPECT_GT(w->maximumWidth(), w->minimumWidth());
    EXPECT_GT(doc->waveFormScrollView()->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(doc->sineScrollView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(DocumentFixture, ContainersFillTheirScrollViewsBesideTheScrollBars) {
    QWidget* w = doc->window();
    // The sizes compared below are settled only when the window is shown and its layout has run.
    w->show();
    endEvent();
    const struct {
        PTBlockContainer* container;
        QScrollArea* area;
        bool horizontal;
    } installed[] = {
        {doc->waveFormCanvas(), doc->waveFormScrollView(), true},
        {doc->amplitudeCanvas(), doc->amplitudeScrollView(), true},
        {doc->frequencyCanvas(), doc->frequencyScrollView(), true},
        {doc->sineToolbox(), doc->sineScrollView(), false},
        {doc->lineToolbox(), doc->lineScrollView(), false},
        {doc->otherToolbox(), doc->otherScrollView(), false},
        {doc->userToolbox(), doc->toolboxScrollView(), false},
    };
    for (const auto& c : installed) {
        SCOPED_TRACE(c.area->accessibleName().toStdString());
        EXPECT_EQ(c.area->widget(), c.container);
        EXPECT_EQ(c.container->autoresizingMask(), unsigned(ViewWidthSizable));
        EXPECT_EQ(c.container->undoManager(), doc->undoManager());
        // The thickness of a scroll bar depends on the style, so it is asked for and not written
        // as a number.
        const float scroller = float(c.area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, c.area));
        // Canvases scroll sideways: their height is the area's less the scroll bar, and their
        // width is at least the visible part, more when the blocks need it. Toolboxes scroll up
        // and down, so the two directions are exchanged.
        if (c.horizontal) {
            EXPECT_EQ(c.container->frame().size.height, float(c.area->height()) - scroller);
            EXPECT_GE(c.container->frame().size.width, float(c.area->viewport()->width()));
        } else {
            EXPECT_EQ(c.container->frame().size.width, float(c.area->width()) - scroller);
            EXPECT_GE(c.container->frame().size.height, float(c.area->viewport()->height()));
        }
    }
    // Widening the window widens the canvases.
    const float before = doc->waveFormCanvas()->frame().size.width;
    w->resize(w->width() + 200, w->height());
    endEvent();
    // The canvas takes up all of the 200 that the window gained.
    EXPECT_EQ(doc->waveFormCanvas()->frame().size.width, before + 200);
}

namespace {
// A document whose file holds a fixed text, so that a revert can succeed whatever the project
// file's form.
class StoredDocument : public PTDocument {
public:
    QByteArray dataOfType(const QString&, QString*) override { return "stored"; }
    // Takes only the exact bytes that dataOfType() writes. Any other file is refused with an error
    // text, which gives the test a revert that fails on purpose.
    bool readFromData(const QByteArray& data, const QString&, QString* error) override {
        if (data == "stored") return true;
        *error = "not ours";
        return false;
    }
};
} // namespace

TEST(PTDocumentRevert, ASuccessfulRevertEmptiesTheKeepAliveListAFailedOneKeepsIt) {
    DocumentController controller{[] { return std::make_unique<StoredDocument>(); }, "Pebbletone Project", "pebbletone"};
    auto* doc = static_cast<PTDocument*>(controller.newDocument());
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.pebbletone"), other = dir.filePath("other.pebbletone");
    QString error;
    // Writes the fixed text to the file, so that a revert to this path will succeed.
    ASSERT_TRUE(doc->saveToFile(path, &error)) << error.toStdString();
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A file that exists and opens but holds the wrong content, so the revert fails while reading
    // it and not for want of a file.
    f.write("something else");
    f.close();

    auto removed = doc->waveFormCanvas()->blocks().front();
    // The removed block goes on the keep-alive list, because undo may still have to bring it back.
    removed->removeFromSuperview();
    endEvent();
    ASSERT_EQ(doc->retainedBlocksForUndo().size(), 1u);

    // The failing revert comes first, while the list still holds the block. After the successful
    // one the list is empty, and a loss caused by a failure could no longer be seen.
    EXPECT_FALSE(doc->revertToContentsOfFile(other, "Pebbletone Project", &error));
    EXPECT_EQ(doc->retainedBlocksForUndo().size(), 1u);
    EXPECT_TRUE(doc->revertToContentsOfFile(path, "Pebbletone Project", &error)) << error.toStdString();
    EXPECT_TRUE(doc->retainedBlocksForUndo().empty());
    // The undo steps have to go together with the list, since they may refer to blocks that
    // nothing keeps alive any more.
    EXPECT_FALSE(doc->undoManager()->canUndo());
}
