#pragma once
// Says a short message through assistive technology without moving the keyboard focus ("Sound
// created, 4 seconds"; "Sine block moved to 3 of 5"): each window has one invisible notification
// object whose name is the message and which is shown anew for every message. Screen readers
// speak a notification when it is shown (Qt 6.4 has no live regions or announcement events).
//
// Threads: main thread only.

#include <QString>
#include <QWidget>

class Announcer : public QWidget {
    Q_OBJECT

public:
    // Says text through the announcer of context's window (made on first use); nothing for a
    // null context or empty text. The message is kept, so a reader asking later hears it too.
    static void announce(QWidget* context, const QString& text);
    // The window's last message, or empty when it has said nothing.
    static QString lastAnnouncement(const QWidget* context);

    QString message() const { return _message; }

protected:
    void paintEvent(QPaintEvent*) override {}

private:
    explicit Announcer(QWidget* window);
    static Announcer* of(const QWidget* context);
    QString _message;
};
