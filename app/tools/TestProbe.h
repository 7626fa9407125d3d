#pragma once
// The state probe of pebbletone-probed (see TestProbe.cpp): answers requests about the program's
// state over a local socket named by PT_PROBE_SOCKET, for tests that drive the real window.

namespace TestProbe {
// Starts listening when PT_PROBE_SOCKET is set; nothing otherwise. Call after the application exists.
void startIfAsked();
} // namespace TestProbe
