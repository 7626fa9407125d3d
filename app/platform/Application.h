#pragma once
// Application: the program's QApplication. An exception that escapes an event handler (a block's
// button, a drop) is caught here, before it could unwind through Qt's event loop, and shown with its
// reason; the program keeps running.
//
// Threads: main thread only.

#include <QApplication>

class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
