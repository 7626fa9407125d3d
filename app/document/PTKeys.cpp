/*
 * Plays the project's sound from key presses and MIDI input. The event filter and the note methods
 * push short MIDI messages into one queue, the MIDI callback pushes into a second, and the
 * output's callback empties both into the voice engine. Sounds take another path: a changed
 * project is kept as a snapshot, rendered on a pool thread, brought back to the main thread and
 * published through the atomic pointer wanted. The audio thread answers through applied, and older
 * sounds are freed only once the two agree. The switch action drives setOn, which installs the
 * filter and opens the MIDI port, or undoes both.
 */
#include "document/PTKeys.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "document/PTDocument.h"
#include "document/PTKeyMap.h"
#include "document/PTLiveAudition.h"
#include "instrument/PTInstrumentSound.h"
#include "instrument/PTVoiceEngine.h"
#include "platform/DocumentWindow.h"
#include "platform/MidiInput.h"
#include "synthesis/PTAudioHandover.h"
#include "synthesis/PTSoundOutput.h"

namespace {

// A fixed array, so a message passes through the queues without heap storage. Bytes beyond size
// stay zero, so note() can read bytes[1] even of a one-byte message.
struct MidiMessage {
    uint8_t size = 0;
    std::array<uint8_t, 3> bytes{};
};

MidiMessage message(uint8_t status, uint8_t data1, uint8_t data2) {
    return MidiMessage{3, {status, data1, data2}};
}

} // namespace

// The voices' part of the output's mix. The main thread and RtMidi's thread each feed a queue of
// their own; the audio thread takes both at the start of each callback, takes up a new sound, and
// renders the voices. Nothing here allocates, locks or waits on the audio thread.
class PTKeys::Voices : public PTOutputSource {
public:
    explicit Voices(double rate) : engine(rate) {}

    PTVoiceEngine engine;                // the audio thread's once the source is in the output
    PTSpscQueue<MidiMessage, 512> keys;  // from the main thread
    PTSpscQueue<MidiMessage, 1024> midi; // from RtMidi's thread
    std::atomic<const PTInstrumentSound*> wanted{nullptr};  // set by the main thread
    // Lags behind wanted until a callback has run. While they differ, the engine may still read
    // the older sound, so the main thread must keep it.
    std::atomic<const PTInstrumentSound*> applied{nullptr}; // what the engine plays now
    std::atomic<int> voices{0};
    // Key 60 is bit 60 of the first word; key 69 is bit 5 of the second.
    std::array<std::atomic<uint64_t>, 2> down{}; // keys held, one bit a key

    // Adds to the buffers instead of overwriting them, as other sources share the mix. The sound
    // is swapped before the queues are read, so a note waiting there starts on the new sound.
    void renderAdding(double* left, double* right, uint32_t frames) noexcept override {
        const PTInstrumentSound* sound = wanted.load();
        // Relaxed is enough for applied here: this thread is its only writer.
        if (sound != applied.load(std::memory_order_relaxed)) {
            engine.setSound(sound); // the old sound is not read after this returns
            applied.store(sound);
        }
        take(keys);
        take(midi);
        // Renders in pieces that fit the scratch buffers: 600 frames go as 256, 256 and 88.
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min<uint32_t>(frames - done, kBlock);
            engine.render(_left.data(), _right.data(), n);
            for (uint32_t i = 0; i < n; ++i) {
                left[done + i] += double(_left[i]);
                right[done + i] += double(_right[i]);
            }
            done += n;
        }
        voices.store(engine.activeVoices(), std::memory_order_relaxed);
    }

private:
    static constexpr uint32_t kBlock = 256;

    template <typename Queue> void take(Queue& queue) noexcept {
        MidiMessage m;
        while (queue.pop(m)) {
            engine.handleMidi(m.bytes.data(), m.size);
            note(m);
        }
    }
    // Keeps down in step with what the engine was just told, for keysDown() on the main thread.
    void note(const MidiMessage& m) noexcept {
        // Drops the channel: 0x93, a note-on on the fourth channel, becomes 0x90, so the keys of
        // all channels share one set of bits.
        const uint8_t kind = m.bytes[0] & 0xF0;
        const uint8_t key = m.bytes[1] & 0x7F;
        const uint64_t bit = uint64_t(1) << (key % 64);
        if (m.size >= 3 && kind == 0x90 && m.bytes[2] > 0) {
            down[key / 64].fetch_or(bit, std::memory_order_relaxed);
        } else if (m.size >= 3 && (kind == 0x80 || kind == 0x90)) {
            // A note-on with velocity 0 lands here too, since MIDI uses it as a release.
            down[key / 64].fetch_and(~bit, std::memory_order_relaxed);
        } else if (m.size >= 3 && kind == 0xB0 && (m.bytes[1] == 120 || m.bytes[1] == 123)) {
            // Controllers 120 (all sound off) and 123 (all notes off) name no key, so the whole
            // set is cleared.
            for (auto& d : down)
                d.store(0, std::memory_order_relaxed);
        }
    }

    std::array<float, kBlock> _left{}, _right{};
};

PTKeys::PTKeys(PTDocument* document)
    : QObject(document), _document(document), _switch(new QAction(this)), _octave(PTKeyMap::defaultOctave),
      _voices(std::make_unique<Voices>(document->soundOutput()->samplingRate())),
      _midi(std::make_unique<MidiInput>()) {
    _switch->setText(tr("Keys"));
    _switch->setCheckable(true);
    _switch->setToolTip(
        tr("Play the sound from the computer keyboard (Z to M and Q to U, minus and equals for the "
           "octave) and from MIDI"));
    _switch->setStatusTip(_switch->toolTip());
    _document->soundOutput()->addSource(_voices.get());
    // Non-blocking, so a read that finds the count already zero returns at once instead of
    // stalling the main thread.
    _midiWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (_midiWake >= 0) {
        auto* notifier = new QSocketNotifier(_midiWake, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            // Reading sets the count back to zero; without it the notifier would keep firing.
            // Several messages may share one wake.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(_midiWake, &count, sizeof count);
            if (_on) openOutput();
        });
    }
    const bool on = PTLiveAudition::openSettings()->value(QLatin1String(settingsKey), false).toBool();
    // Connected before the stored value is applied, so a remembered "on" runs through setOn like a
    // click. A stored "off" emits nothing and matches the initial _on.
    connect(_switch, &QAction::toggled, this, &PTKeys::setOn);
    _switch->setChecked(on);
}

PTKeys::~PTKeys() {
    qApp->removeEventFilter(this);
    _midi->close(); // no more messages into the queue
    // The source leaves the output before it is destroyed. The sounds the engine points to live in
    // _sounds, a member, and so outlast this body.
    _document->soundOutput()->removeSource(_voices.get());
    _voices.reset();
    if (_midiWake >= 0) ::close(_midiWake);
}

QAbstractButton* PTKeys::makeSwitchButton(QWidget* parent) const {
    auto* button = new QCheckBox(_switch->text(), parent);
    button->setObjectName(QStringLiteral("keys"));
    button->setAccessibleName(_switch->text());
    auto show = [button](bool on) {
        if (button->isChecked() != on) button->setChecked(on);
        button->setToolTip(
            on ? tr("Keys is on: the keyboard's letter rows and MIDI notes play the sound. Click to "
                    "turn it off.")
               : tr("Keys is off: the keyboard edits the canvases. Click to play the sound from the "
                    "keyboard and MIDI."));
    };
    show(_switch->isChecked());
    connect(_switch, &QAction::toggled, button, show);
    // Button and action mirror each other, whichever is changed; each sets the other only when
    // they differ, so a click crosses once.
    connect(button, &QAbstractButton::toggled, _switch, [action = _switch](bool on) {
        if (action->isChecked() != on) action->setChecked(on);
    });
    return button;
}

void PTKeys::setOn(bool on) {
    if (_switch->isChecked() != on) _switch->setChecked(on); // comes back here through toggled
    // When called from code, the setChecked above has already run this method through toggled and
    // done the work; the outer call ends here.
    if (on == _on) return;
    _on = on;
    PTLiveAudition::openSettings()->setValue(QLatin1String(settingsKey), on);
    if (on) {
        qApp->installEventFilter(this);
        showMessage(
            tr("Keys: Z to M and Q to U play, minus and equals change the octave (Octave %1)").arg(_octave));
        openMidi(); // a failure says so after the hint
        openOutput();
        if (_project && _sounds.empty()) buildSound();
    } else {
        qApp->removeEventFilter(this);
        allNotesOff();
        _midi->close();
    }
}

void PTKeys::setOctave(int octave) {
    octave = std::clamp(octave, PTKeyMap::minimumOctave, PTKeyMap::maximumOctave);
    // At either limit the octave stays and no signal goes out, but the message is shown again.
    // Notes already held keep their pitch, as _held stores MIDI keys.
    if (octave != _octave) {
        _octave = octave;
        emit octaveChanged(octave);
    }
    showMessage(tr("Octave %1").arg(_octave));
}

// Tried again at each note, even after a failure; only the message is limited to once.
void PTKeys::openOutput() {
    const QString failure = _document->soundOutput()->open();
    if (failure.isEmpty() || _outputFailureShown) return;
    _outputFailureShown = true; // once per window: every key would say the same
    showMessage(tr("The sound could not be played: %1").arg(failure));
}

void PTKeys::openMidi() {
    const QString failure = _midi->open(
        [](const uint8_t* bytes, size_t size, void* self) {
            // RtMidi's thread: into the queue, and a word to the main thread.
            auto* keys = static_cast<PTKeys*>(self);
            // Longer messages, such as system exclusive ones, do not fit a MidiMessage and are
            // dropped.
            if (size == 0 || size > 3) return;
            MidiMessage m;
            m.size = uint8_t(size);
            std::copy(bytes, bytes + size, m.bytes.begin());
            keys->_voices->midi.push(m);
            // The write wakes the notifier made in the constructor, so the output is opened on the
            // main thread and not on this one.
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(keys->_midiWake, &one, sizeof one);
        },
        this);
    if (failure.isEmpty() || _midiFailureShown) return;
    _midiFailureShown = true;
    showMessage(tr("No MIDI input (%1): the computer keyboard plays.").arg(failure));
}

void PTKeys::noteOn(int key, int velocity) {
    if (key < 0 || key > 127) return;
    openOutput();
    // Velocity 0 is let through and then counts as a release, not as a silent note.
    _voices->keys.push(message(0x90, uint8_t(key), uint8_t(std::clamp(velocity, 0, 127))));
}

void PTKeys::noteOff(int key) {
    if (key < 0 || key > 127) return;
    _voices->keys.push(message(0x80, uint8_t(key), 0));
}

void PTKeys::allNotesOff() {
    _held.clear();
    // Goes before the all-notes-off, because in MIDI a pedal still down would keep the released
    // notes sounding.
    _voices->keys.push(message(0xB0, 64, 0));  // the sustain pedal up
    _voices->keys.push(message(0xB0, 123, 0)); // all notes off
}

// Ends only the notes started from the computer keyboard; those from MIDI or from direct noteOn
// calls go on.
void PTKeys::releaseHeldKeys() {
    for (const auto& [physical, key] : _held)
        noteOff(key);
    _held.clear();
}

std::vector<int> PTKeys::keysDown() const {
    std::vector<int> keys;
    for (int k = 0; k < 128; ++k)
        if (_voices->down[k / 64].load(std::memory_order_relaxed) & (uint64_t(1) << (k % 64)))
            keys.push_back(k);
    return keys;
}

int PTKeys::activeVoices() const {
    return _voices->voices.load(std::memory_order_relaxed);
}

bool PTKeys::hasSound() const {
    // Reads wanted, not applied, so it is true as soon as a sound is published, even before a
    // callback has taken it up.
    return _voices->wanted.load() != nullptr;
}

QString PTKeys::midiSystem() const {
    return _midi->systemName();
}

// ---- The sound ---------------------------------------------------------------------------------------

void PTKeys::soundChanged(std::shared_ptr<const PTProjectModel> project) {
    // While Keys is off the snapshot is only stored, and no rendering is spent on it.
    _project = std::move(project);
    ++_generation;
    if (_on) buildSound();
}

void PTKeys::buildSound() {
    // One build runs at a time. If changes 6 and 7 arrive while 5 is being built, the result of 5
    // is dropped and only 7 is built next.
    if (_building || !_project) return; // the build under way looks again when it is done
    _building = true;
    const uint64_t generation = _generation;
    const double rate = _document->soundOutput()->samplingRate();
    // The worker may outlast this object. It only carries the pointer along; the test of it
    // happens on the main thread, which is why the call is posted to qApp and not to self.
    QPointer<PTKeys> self(this);
    QThreadPool::globalInstance()->start([self, project = _project, generation, rate] {
        QString error;
        std::shared_ptr<const PTInstrumentSound> sound =
            PTInstrumentSound::fromProject(*project, rate, &error);
        QMetaObject::invokeMethod(
            qApp,
            [self, sound = std::move(sound), generation, error] {
                if (self) self->installSound(sound, generation, error);
            },
            Qt::QueuedConnection);
    });
}

void PTKeys::installSound(std::shared_ptr<const PTInstrumentSound> sound, uint64_t generation,
                          const QString& error) {
    _building = false;
    if (generation == _generation) {
        // An empty canvas makes no sound: the keys play nothing until it has blocks again.
        _voices->wanted.store(sound.get());
        if (sound) _sounds.push_back(std::move(sound));
        ++_soundsMade;
        if (!error.isEmpty() && _on) showMessage(tr("Keys play nothing: %1").arg(error));
        emit soundReady();
    } else if (_on) {
        buildSound();
    }
    releaseOldSounds();
}

void PTKeys::releaseOldSounds() {
    const PTInstrumentSound* wanted = _voices->wanted.load();
    // With the output closed no callback would bring applied up to date, so polling stops and the
    // old sounds wait for a later installSound.
    if (_voices->applied.load() == wanted || !_document->soundOutput()->isOpen()) {
        // The engine has let go of every older sound (or never had it: nothing plays).
        if (_voices->applied.load() == wanted)
            std::erase_if(_sounds, [wanted](const auto& s) { return s.get() != wanted; });
        return;
    }
    QTimer::singleShot(100, this, &PTKeys::releaseOldSounds);
}

void PTKeys::showMessage(const QString& text) {
    _lastMessage = text;
    if (DocumentWindow* window = _document->documentWindow())
        window->statusBar()->showMessage(text, PTLiveAudition::messageMilliseconds);
}

// ---- The keyboard ------------------------------------------------------------------------------------

bool PTKeys::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the application and sees the events of every object, so the cheap test of
    // the type comes first.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride &&
        type != QEvent::WindowDeactivate)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Events of other windows and dialogs pass through untouched.
    if (!widget || !_document->documentWindow() || widget->window() != _document->documentWindow())
        return false;
    if (type == QEvent::WindowDeactivate) {
        // The window loses the keyboard: no release would come for the keys held.
        if (widget == widget->window()) releaseHeldKeys();
        return false;
    }
    return handleKey(event);
}

bool PTKeys::handleKey(QEvent* event) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Shift is not in this list, so a shifted letter still plays.
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // Text fields keep their keys.
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
        qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return false;
    const PTKeyMap::Key key = PTKeyMap::forEvent(k->nativeScanCode(), k->key());
    if (key.action == PTKeyMap::Action::None) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept(); // the key comes as a key press, to us, not as a shortcut
        return true;
    }
    // Repeats are swallowed, presses and releases alike, so a held key sounds as one long note.
    if (k->isAutoRepeat()) return true;
    // The top bit keeps Qt keys apart from scan codes: Key_Z is 0x5A and becomes 0x8000005A, which
    // cannot be mistaken for the scan code 0x5A.
    const uint32_t physical =
        k->nativeScanCode() != 0 ? k->nativeScanCode() : (0x80000000u | uint32_t(k->key()));
    if (event->type() == QEvent::KeyPress) {
        switch (key.action) {
        case PTKeyMap::Action::OctaveDown:
            setOctave(_octave - 1);
            break;
        case PTKeyMap::Action::OctaveUp:
            setOctave(_octave + 1);
            break;
        case PTKeyMap::Action::Note: {
            const int midi = PTKeyMap::midiKey(_octave, key.offset);
            // In octave 8 the base is 12 * 9 = 108, so offset 19 gives 127 and still plays, while
            // offsets 20 to 23 give -1 and start nothing.
            if (midi < 0) break;
            // A second press without a release between would overwrite the entry and leave the
            // earlier note with nothing to end it.
            if (auto held = _held.find(physical); held != _held.end()) noteOff(held->second);
            _held[physical] = midi;
            noteOn(midi);
            break;
        }
        case PTKeyMap::Action::None:
            break;
        }
    } else if (auto held = _held.find(physical); held != _held.end()) {
        // The key that started it ends it, whatever the octave is now.
        noteOff(held->second);
        _held.erase(held);
    }
    // Releases are swallowed like presses, even with no note held, so the canvases do not see half
    // of a keystroke.
    return true;
}
