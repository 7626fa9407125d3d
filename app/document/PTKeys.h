#pragma once
// PTKeys: "Keys". While the switch is on, the computer keyboard (PTKeyMap: two octaves on the
// letter rows, minus and equals for the octave, shown in the status bar) and MIDI notes play the
// project's current sound as an instrument (PTVoiceEngine) through the window's one output. A key
// held down repeats nothing; its release is the note-off. While Keys is on the note keys do not
// reach the canvases (arrows, Delete, Return, Space and Ctrl shortcuts stay as they are), nor do
// they while a text field has the keyboard: the duration and pitch fields keep their digits.
//
// The sound follows the canvases: each change that alters it (as Play on Change counts them) makes
// a new PTInstrumentSound from snapshots on a worker thread, swapped in whole once ready; notes
// that sound then fade out and the next note plays the new sound.
//
// MIDI: a port "pebbletone" (MidiInput: the ALSA sequencer, else JACK) is open while Keys is on;
// its messages reach the voices through a lock-free queue. Without a MIDI system the computer
// keyboard still plays, and the status bar says so once.
//
// The switch (a checkable action in the Sound menu, and a check box in the top bar) is off for a
// new user and remembered in the program's settings.
//
// Threads: main thread only; the voices render on the audio thread (see PTKeys.cpp: the key and
// MIDI queues, the sound handed over through an atomic pointer, nothing allocated or locked there).
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "model/PTProjectModel.h"

class MidiInput;
class PTDocument;
class PTInstrumentSound;
class QAbstractButton;
class QAction;
class QWidget;

class PTKeys : public QObject {
    Q_OBJECT

public:
    static constexpr const char* settingsKey = "sound/keys";
    // Velocity of a computer key: the sound as loud as it was created.
    static constexpr int keyVelocity = 127;

    explicit PTKeys(PTDocument* document);
    ~PTKeys() override;

    bool isOn() const { return _on; }
    // Remembered in the settings. On: the keys play and the MIDI port opens; off: every note ends.
    void setOn(bool on);
    QAction* switchAction() const { return _switch; }
    QAbstractButton* makeSwitchButton(QWidget* parent) const;

    int octave() const { return _octave; }
    void setOctave(int octave);

    // The project's sound changed (the canvases, the duration or the pitch).
    void soundChanged(std::shared_ptr<const PTProjectModel> project);

    // Plays or ends a MIDI key from the program's own hand (the keyboard ends here too).
    void noteOn(int key, int velocity = keyVelocity);
    void noteOff(int key);
    void allNotesOff();

    // What the audio thread last reported: keys held (note-on without note-off yet) and voices
    // sounding, release included.
    std::vector<int> keysDown() const;
    int activeVoices() const;
    // Whether a sound is ready to play; MIDI's system ("ALSA", "JACK" or "" when none is open).
    bool hasSound() const;
    QString midiSystem() const;
    // Sounds made for the keys so far (each change of the canvases while on makes one).
    uint64_t soundsMade() const { return _soundsMade; }
    const QString& lastMessage() const { return _lastMessage; }

signals:
    void octaveChanged(int octave);
    // A new sound is in the voices' hands.
    void soundReady();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Voices;
    void openOutput();
    void openMidi();
    void buildSound();
    void installSound(std::shared_ptr<const PTInstrumentSound> sound, uint64_t generation,
                      const QString& error);
    void releaseOldSounds();
    void showMessage(const QString& text);
    void releaseHeldKeys();
    bool handleKey(QEvent* event);

    PTDocument* _document;
    QAction* _switch;
    bool _on = false;
    int _octave;
    std::unique_ptr<Voices> _voices;
    std::unique_ptr<MidiInput> _midi;
    int _midiWake = -1; // eventfd: a MIDI message came (the output may need opening)
    bool _midiFailureShown = false;
    bool _outputFailureShown = false;
    // Held computer keys: physical key (scan code, else Qt key) to the MIDI key it started.
    std::map<uint32_t, int> _held;
    // The sounds: the newest last; older ones go once the audio thread has let go of them.
    std::vector<std::shared_ptr<const PTInstrumentSound>> _sounds;
    std::shared_ptr<const PTProjectModel> _project; // the latest snapshot of the sound's makings
    uint64_t _generation = 0;                       // of _project
    bool _building = false;
    uint64_t _soundsMade = 0;
    QString _lastMessage;
};
