// Keys: the computer keyboard as a music keyboard (which physical key plays which note, the octave
// keys), and the keys in a window playing the project's sound through the window's output: held
// keys sound, release ends them, auto-repeat adds nothing, text fields keep their keys, the sound
// heard at the note's pitch.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "blocks/PTCurveBlock.h"
#include "containers/PTWaveCanvas.h"
#include "document/PTDocument.h"
#include "document/PTKeyMap.h"
#include "document/PTKeys.h"
#include "document/PTLiveAudition.h"
#include "platform/DocumentController.h"
#include "platform/DocumentWindow.h"
#include "platform/HelpManager.h"
#include "support/PulseTestServer.h"
#include "support/WaitFor.h"

using namespace std::chrono_literals;
using PTKeyMap::Action;

namespace {

// The scan code and the Qt key are looked up in separate calls, and both must give the same result
// for every row, so a key that plays by its place also plays by its US letter.
TEST(KeyMap, TwoOctavesOnTheLetterRowsByPlaceAndByUSKey) {
    struct Case {
        uint32_t scanCode;
        int qtKey;
        PTKeyMap::Key key;
    };
    // Notes are semitones above the C of the current octave. The lower row starts at 0 with Z and
    // the upper row at 12 with Q, so U at 23 is the B that ends the second octave. An empty Key
    // means that the key has no action.
    const Case cases[] = {
        {52, Qt::Key_Z, {Action::Note, 0}},
        {39, Qt::Key_S, {Action::Note, 1}},
        {53, Qt::Key_X, {Action::Note, 2}},
        {54, Qt::Key_C, {Action::Note, 4}},
        {55, Qt::Key_V, {Action::Note, 5}},
        {56, Qt::Key_B, {Action::Note, 7}},
        {58, Qt::Key_M, {Action::Note, 11}},
        {24, Qt::Key_Q, {Action::Note, 12}},
        {11, Qt::Key_2, {Action::Note, 13}},
        {25, Qt::Key_W, {Action::Note, 14}},
        {27, Qt::Key_R, {Action::Note, 17}},
        {29, Qt::Key_Y, {Action::Note, 21}},
        {30, Qt::Key_U, {Action::Note, 23}},
        {20, Qt::Key_Minus, {Action::OctaveDown, 0}},
        {21, Qt::Key_Equal, {Action::OctaveUp, 0}},
        {38, Qt::Key_A, {}}, // A is no note
        {65, Qt::Key_Space, {}},
        {119, Qt::Key_Delete, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PTKeyMap::forScanCode(c.scanCode), c.key) << "scan code " << c.scanCode;
        EXPECT_EQ(PTKeyMap::forQtKey(c.qtKey), c.key) << "Qt key " << c.qtKey;
    }
    // The place counts, not the letter: on a German layout the key left of X gives Y, and plays C.
    EXPECT_EQ(PTKeyMap::forEvent(52, Qt::Key_Y), (PTKeyMap::Key{Action::Note, 0}));
    // Scan code 0 stands for no known place, so the lookup falls back to the letter: Y is 21, the
    // A of the upper octave (12 + 9). The events that press() builds further down carry no native
    // scan code, so their notes can only come from the Qt key.
    EXPECT_EQ(PTKeyMap::forEvent(0, Qt::Key_Y), (PTKeyMap::Key{Action::Note, 21}))
        << "no scan code: the US key";
}

// These values fit 12 * (octave + 1) + semitone: octave 4 gives 12 * 5 + 0 = 60 for C, and octave
// 0 gives 12. In the highest octave semitone 19 lands on 127, the last MIDI key, and one more
// would be 128, which is reported as -1 rather than wrapped or clamped.
TEST(KeyMap, OctavesPlaceCAtTheirMidiKeyWithinTheMidiRange) {
    EXPECT_EQ(PTKeyMap::midiKey(PTKeyMap::defaultOctave, 0), 60);
    EXPECT_EQ(PTKeyMap::midiKey(PTKeyMap::defaultOctave, 12), 72);
    EXPECT_EQ(PTKeyMap::midiKey(PTKeyMap::minimumOctave, 0), 12);
    EXPECT_EQ(PTKeyMap::midiKey(PTKeyMap::maximumOctave, 19), 127);
    EXPECT_EQ(PTKeyMap::midiKey(PTKeyMap::maximumOctave, 20), -1);
}

TEST(KeysHelp, TheHelpBookHasThePageForTheKeys) {
    const QUrl url = HelpManager::urlForAnchor("Keys Help");
    EXPECT_EQ(url.fileName(), "keys.html") << url.toString().toStdString();
}

struct Keys : ::testing::Test {
    // Holds the settings file of a single test, so a switch stored by one test reaches neither the
    // next test nor the user's own settings.
    QTemporaryDir settings;
    // The value of JACK_DEFAULT_SERVER from before SetUp(), null if it was not set. TearDown()
    // needs that difference to put the environment back.
    QByteArray jackServer;
    std::unique_ptr<DocumentController> controller;
    PTDocument* doc = nullptr;

    void SetUp() override {
        ASSERT_EQ(pt_test::requirePulseServer(), "");
        // No JACK server by this name (and these machines have no ALSA sequencer): no MIDI system.
        jackServer = qgetenv("JACK_DEFAULT_SERVER");
        // The process id keeps the name apart from that of another test run on the same machine.
        qputenv("JACK_DEFAULT_SERVER",
                "pt-keys-tests-" + QByteArray::number(QCoreApplication::applicationPid()));
        // This has to precede the first window, because a new window takes its switches from the
        // settings file.
        PTLiveAudition::setSettingsFile(settings.filePath("settings.ini"));
        controller = std::make_unique<DocumentController>([] { return std::make_unique<PTDocument>(); },
                                                          "Pebbletone Project", "pebbletone");
        doc = static_cast<PTDocument*>(controller->newDocument());
        // With Play on Change left on, the loudness block added next would start a preview, and
        // the recorders in the tests would hear that as well as the keys.
        doc->liveAudition()->setPlaysOnChange(false);
        // A new window has a wave but no loudness, and without one there is no sound to play. The
        // line runs from 1.0 to 1.0, so the loudness stays level.
        doc->amplitudeCanvas()->addBlock(std::make_shared<PTLineBlock>(1.0, 1.0));
        keys().setOn(true);
        // The sound for the keys is not ready as soon as the switch is on, so the tests start only
        // once it is there.
        ASSERT_TRUE(waitFor([&] { return keys().hasSound(); })) << "no sound for the keys";
        doc->waveFormCanvas()->setFocus();
    }
    void TearDown() override {
        // The windows go first, while the temporary settings file and the changed environment are
        // still in force, so that closing them touches nothing of the user's.
        controller.reset();
        PTLiveAudition::setSettingsFile(QString());
        // A variable that was unset has to be removed again, since setting it to an empty string
        // would leave it defined.
        if (jackServer.isNull())
            qunsetenv("JACK_DEFAULT_SERVER");
        else
            qputenv("JACK_DEFAULT_SERVER", jackServer);
    }
    PTKeys& keys() const { return *doc->keys(); }
    // Without a focus widget, for example while no window is active, the events go to the wave
    // canvas, so they have a receiver either way.
    QWidget* focus() const {
        return QApplication::focusWidget() ? QApplication::focusWidget() : doc->waveFormCanvas();
    }
    // The event is delivered straight to the widget before this returns, without the window
    // system. With repeat set it is marked as auto-repeat, as the system does for a key that stays
    // down.
    void press(Qt::Key key, bool repeat = false) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(focus(), &e);
    }
    void release(Qt::Key key) {
        QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(focus(), &e);
    }
    // Compares the whole list, so expected must name every held note, and {} means that no key is
    // down. It polls for up to 3 s because the list may follow the key event with a delay.
    bool down(std::vector<int> expected) {
        return waitFor([&] { return keys().keysDown() == expected; }, 3s);
    }
};

TEST_F(Keys, HeldKeysSoundAndTheirReleaseEndsThemAutoRepeatAddsNothing) {
    EXPECT_TRUE(
        doc->documentWindow()->findChild<QMenu*>("soundMenu")->actions().contains(keys().switchAction()));
    // Recording starts before the first key, so the notes fall inside it from their beginning.
    pt_test::SinkRecorder recorder;
    ASSERT_EQ(recorder.error(), "");
    press(Qt::Key_Z);
    press(Qt::Key_C);
    press(Qt::Key_B);
    ASSERT_TRUE(down({60, 64, 67})) << "a chord of three";
    // Held keys and sounding voices are counted apart: a voice may start after its key is listed,
    // and it goes on fading after the release, so each count gets its own wait.
    EXPECT_TRUE(waitFor([&] { return keys().activeVoices() == 3; }, 3s)) << keys().activeVoices();
    press(Qt::Key_Z, true);
    // That nothing happens can't be polled for. The pause gives a wrongly started voice the time
    // to show up before the count is read.
    std::this_thread::sleep_for(50ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(keys().activeVoices(), 3) << "auto-repeat starts no voice";
    release(Qt::Key_C);
    release(Qt::Key_B);
    EXPECT_TRUE(down({60}));
    std::this_thread::sleep_for(400ms);
    release(Qt::Key_Z);
    EXPECT_TRUE(down({}));
    EXPECT_TRUE(waitFor([&] { return keys().activeVoices() == 0; }, 3s)) << "released voices fade and end";
    recorder.stop();
    EXPECT_EQ(pt_test::soundExtent(recorder.channel(0)).frames > 0, true) << "the sink heard the keys";
}

TEST_F(Keys, OctaveKeysMoveTheNotesAndSayTheOctaveAndAReleaseEndsWhatItStarted) {
    press(Qt::Key_Equal);
    release(Qt::Key_Equal);
    EXPECT_EQ(keys().octave(), 5);
    EXPECT_EQ(keys().lastMessage(), "Octave 5");
    // Octave 5 and Q's semitone 12 give 12 * 6 + 12 = 84.
    press(Qt::Key_Q);
    EXPECT_TRUE(down({84}));
    // The octave changes while Q is held: its release still ends C6.
    for (int i = 0; i < 12; ++i)
        press(Qt::Key_Minus);
    // Five presses lead from octave 5 to 0, and the other seven must leave it there.
    EXPECT_EQ(keys().octave(), PTKeyMap::minimumOctave);
    EXPECT_EQ(keys().lastMessage(), "Octave 0");
    // In octave 0 the Q key would mean 24. The release has to end the 84 that the press started,
    // so the note must be remembered by its key and not worked out again.
    release(Qt::Key_Q);
    EXPECT_TRUE(down({}));
    press(Qt::Key_Z);
    EXPECT_TRUE(down({12}));
    release(Qt::Key_Z);
    EXPECT_TRUE(down({}));
}

TEST_F(Keys, TextFieldsKeepTheirKeysAndOffGivesTheKeysBack) {
    doc->durationField()->setFocus();
    // press() sends to the focus widget, so without this focus the key would go elsewhere and the
    // check below would say nothing about text fields.
    ASSERT_EQ(QApplication::focusWidget(), doc->durationField());
    // 2 is both a digit for the field and a note of the upper octave, so it shows which of the two
    // wins.
    press(Qt::Key_2);
    std::this_thread::sleep_for(50ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(keys().keysDown().empty()) << "typing in the duration field plays nothing";
    release(Qt::Key_2);

    doc->waveFormCanvas()->setFocus();
    press(Qt::Key_Z);
    ASSERT_TRUE(down({60}));
    // Z is still down here and no release has been sent, so the switch itself has to end the note.
    keys().setOn(false);
    EXPECT_TRUE(down({})) << "turning Keys off ends the notes";
    press(Qt::Key_Z);
    std::this_thread::sleep_for(50ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(keys().keysDown().empty());
    release(Qt::Key_Z);
    // Remembered for the next window.
    auto* second = static_cast<PTDocument*>(controller->newDocument());
    EXPECT_FALSE(second->keys()->isOn());
}

TEST_F(Keys, WithoutAMidiSystemTheKeyboardPlaysAndTheStatusBarSaysSoOnce) {
    EXPECT_EQ(keys().midiSystem(), "");
    const QString said = keys().lastMessage();
    if (!said.startsWith("No MIDI input"))
        GTEST_SKIP() << "this machine has a MIDI system: " << said.toStdString();
    // Going off and on again starts the keys a second time in the same window, which must not
    // repeat the message.
    keys().setOn(false);
    keys().setOn(true);
    EXPECT_FALSE(keys().lastMessage().startsWith("No MIDI input")) << "said once";
    press(Qt::Key_Z);
    EXPECT_TRUE(down({60})) << "the computer keyboard plays all the same";
    release(Qt::Key_Z);
    EXPECT_TRUE(down({}));
}

TEST_F(Keys, ANoteIsHeardAtItsPitch) {
    // The new window's wave (the whistle) is one smooth period: A4 on the keys (N in octave 4) is
    // 440 Hz at the sink.
    pt_test::SinkRecorder recorder;
    ASSERT_EQ(recorder.error(), "");
    // N lies between B (7) and M (11) and plays semitone 9, so octave 4 gives 60 + 9 = 69, the A
    // at 440 Hz.
    press(Qt::Key_N);
    ASSERT_TRUE(down({69}));
    std::this_thread::sleep_for(600ms);
    release(Qt::Key_N);
    ASSERT_TRUE(down({}));
    // Lets the fade after the release reach the recording before it stops.
    std::this_thread::sleep_for(150ms);
    recorder.stop();
    const std::vector<float> left = recorder.channel(0);
    const pt_test::SoundExtent sound = pt_test::soundExtent(left);
    // At 44100 frames a second this asks for more than a quarter of a second of sound, of the 600
    // ms that the key was held.
    ASSERT_GT(sound.frames, 44100u / 4);
    // The pitch is measured over 8820 frames, 0.2 s, around the middle of the longest stretch of
    // sound, away from its start and its fade.
    const std::size_t middle = sound.longestBegin + (sound.longestEnd - sound.longestBegin) / 2;
    const double heard = pt_test::toneFrequency(left, middle - 4410, middle + 4410);
    // Twelve times the base-2 logarithm of the ratio is the distance in semitones. A tenth of a
    // semitone allows about 437.5 to 442.5 Hz, while a wrong octave would give 12.
    EXPECT_NEAR(12 * std::log2(heard / 440.0), 0.0, 0.1) << heard << " Hz";
}

} // namespace
