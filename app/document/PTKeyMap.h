#pragma once
// The computer keyboard as a music keyboard, as in trackers: the bottom letter row and the home row
// above it give one octave from C (Z S X D C V G B H N J M), the top letter row and the number row
// the next (Q 2 W 3 E R 5 T 6 Y 7 U); minus and equals move the octave down and up. Keys are
// physical: the platform's native scan code (the XKB keycode, on X11 and Wayland alike) where the
// event has one, so the same places play on every layout; else the Qt key as on a US layout.
//
// Threads: plain functions, any thread.
#include <cstdint>

namespace PTKeyMap {

enum class Action { None, Note, OctaveDown, OctaveUp };

struct Key {
    Action action = Action::None;
    int offset = 0; // semitones above the octave's C, for Action::Note (0 to 23)
    bool operator==(const Key&) const = default;
};

constexpr int minimumOctave = 0, maximumOctave = 8, defaultOctave = 4;

// An XKB keycode (evdev code + 8).
Key forScanCode(uint32_t scanCode);
// A Qt::Key, read as a US layout gives it.
Key forQtKey(int key);
// The scan code when there is one (not 0), else the Qt key.
Key forEvent(uint32_t scanCode, int qtKey);
// The MIDI key of a note key in an octave (octave 4: Z is C4, key 60); -1 beyond 127.
int midiKey(int octave, int offset);

} // namespace PTKeyMap
