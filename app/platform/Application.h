#pragma once
// Application: the program's QApplication. An exception that escapes an event handler (a block's
// button, a drop) is caught here, before it could unwind through Qt's event loop, and shown with its
// reason; the program keeps running.
//
// Colours come from the desktop through Qt's platform theme (a dark desktop gives a dark palette).
// PEBBLETONE_COLOR_SCHEME=dark in the environment asks for the program's own dark palette on Qt's
// Fusion style instead, for desktops that give none and for trying the program out; =light asks for
// Fusion's light palette.
//
// Threads: main thread only.

#include <QApplication>

class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // A dark palette for the Fusion style: light text on dark grey, the selection in a clear blue.
    static QPalette darkPalette();
    // Applies "dark" or "light" (Fusion with the dark palette or with its own); false for any other
    // name, leaving the style and palette as they are.
    static bool applyColorScheme(const QString& name);
};
