#pragma once
// The round "?" help button of blocks and the window. Main thread only.

#include <QAbstractButton>

// Control sizes: 0 regular, 1 small, 2 mini.
enum ControlSize : int { RegularControlSize = 0, SmallControlSize = 1, MiniControlSize = 2 };

// A new help button, sized to fit its control size, placed in no view; the caller owns it (usually
// by putting it into a WidgetView).
QAbstractButton* helpButtonWithControlSize(int controlSize);
