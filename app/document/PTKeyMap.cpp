#include "document/PTKeyMap.h"

#include <Qt>

#include <array>

namespace PTKeyMap {

namespace {

struct Place {
    uint32_t scanCode; // XKB keycode on a PC keyboard
    int qtKey;         // what a US layout makes of it
    Key key;
};

constexpr Key note(int offset) {
    return Key{Action::Note, offset};
}

constexpr std::array<Place, 26> places{{
    // The lower octave: the bottom letter row, its sharps on the home row.
    {52, Qt::Key_Z, note(0)},
    {39, Qt::Key_S, note(1)},
    {53, Qt::Key_X, note(2)},
    {40, Qt::Key_D, note(3)},
    {54, Qt::Key_C, note(4)},
    {55, Qt::Key_V, note(5)},
    {42, Qt::Key_G, note(6)},
    {56, Qt::Key_B, note(7)},
    {43, Qt::Key_H, note(8)},
    {57, Qt::Key_N, note(9)},
    {44, Qt::Key_J, note(10)},
    {58, Qt::Key_M, note(11)},
    // The upper octave: the top letter row, its sharps on the number row.
    {24, Qt::Key_Q, note(12)},
    {11, Qt::Key_2, note(13)},
    {25, Qt::Key_W, note(14)},
    {12, Qt::Key_3, note(15)},
    {26, Qt::Key_E, note(16)},
    {27, Qt::Key_R, note(17)},
    {14, Qt::Key_5, note(18)},
    {28, Qt::Key_T, note(19)},
    {15, Qt::Key_6, note(20)},
    {29, Qt::Key_Y, note(21)},
    {16, Qt::Key_7, note(22)},
    {30, Qt::Key_U, note(23)},
    // The octave, at the end of the number row.
    {20, Qt::Key_Minus, Key{Action::OctaveDown, 0}},
    {21, Qt::Key_Equal, Key{Action::OctaveUp, 0}},
}};

} // namespace

Key forScanCode(uint32_t scanCode) {
    for (const Place& p : places)
        if (p.scanCode == scanCode) return p.key;
    return {};
}

Key forQtKey(int key) {
    for (const Place& p : places)
        if (p.qtKey == key) return p.key;
    return {};
}

Key forEvent(uint32_t scanCode, int qtKey) {
    return scanCode != 0 ? forScanCode(scanCode) : forQtKey(qtKey);
}

int midiKey(int octave, int offset) {
    const int key = 12 * (octave + 1) + offset;
    return key >= 0 && key <= 127 ? key : -1;
}

} // namespace PTKeyMap
