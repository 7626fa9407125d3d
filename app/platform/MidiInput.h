#pragma once
// MidiInput: a MIDI input port of the program's own, which other programs and keyboards connect
// to: on the ALSA sequencer where the machine has one (client "pebbletone", port "midi_in"), else
// on a running JACK server ("pebbletone:midi_in"). The only place that talks to RtMidi.
//
// Messages (note on and off, controllers; system exclusive, clock and active sensing are left out)
// reach the handler on RtMidi's own thread, one message a call, as they arrive; the handler must not
// block (hand them on through a lock-free queue).
//
// Threads: construct, open, close and destroy on one thread (the main thread); close() returns once
// the handler is no longer called.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

class RtMidiIn;

class MidiInput {
public:
    using Handler = void (*)(const uint8_t* message, size_t size, void* userData);

    static constexpr const char* clientName = "pebbletone";
    static constexpr const char* portName = "midi_in";

    MidiInput();
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // Opens the port with the first MIDI system that takes it. "" when it is open, else why no
    // system could open one (no ALSA sequencer and no JACK server, say).
    QString open(Handler handler, void* userData);
    void close();
    bool isOpen() const { return _in != nullptr; }
    // "ALSA" or "JACK" while open, else "".
    QString systemName() const { return _system; }

private:
    struct Errors;
    std::unique_ptr<Errors> _errors; // where RtMidi tells its failures, for as long as the port lives
    std::unique_ptr<RtMidiIn> _in;
    QString _system;
    Handler _handler = nullptr;
    void* _userData = nullptr;
};
