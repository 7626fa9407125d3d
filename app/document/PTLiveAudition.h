#pragma once
// PTLiveAudition: "Play on Change". While the switch is on, every change of the document that
// alters its sound (the three canvases' blocks, the duration, the pitch; by hand, by a preset, by
// Undo or Redo) plays the new sound from its start, rendered from snapshots on a worker thread and
// heard as soon as its first part is ready (PTPreviewPlayer). A newer change cuts off the sound of
// the older one. Changes that leave the sound as it was (selection, scrolling, the toolboxes, the
// result area) play nothing.
//
// It listens to the models: the three canvases' lists of blocks (which tell of any change inside
// them), the duration and the pitch. What they told in one turn of the event loop is looked at
// once, after the turn; while a drag is under way or the canvases animate, once the drag is over or
// the animations have stopped. A sound alike to the one heard last (soundsAlike(),
// model/PTBlockModel.h) plays nothing.
//
// The preview is the document's one sound at a time: it stops the document's sound blocks when it
// starts, and stops when one of them starts (Create, Space, a play button). It records no undo step
// and leaves the result area alone. Empty wave or loudness canvas: nothing plays, and the status bar
// says so until a sound plays or the canvas has blocks again. No output device: the first failure
// shows in the status bar, once; editing goes on.
//
// The switch (a checkable action, shown in the window's top bar and in its Sound menu) is on for a
// new user and remembered in the program's settings.
//
// Threads: main thread only.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "synthesis/PTPreviewPlayer.h"

class PTProjectModel;
class QSettings;
class DocumentWindow;
class PTDocument;
class QAction;
class QAbstractButton;
class QMenu;
class QWidget;

class PTLiveAudition : public QObject {
    Q_OBJECT

public:
    static constexpr const char* settingsKey = "sound/playOnChange";
    // How long a status bar message stays.
    static constexpr int messageMilliseconds = 6000;

    explicit PTLiveAudition(PTDocument* document);
    ~PTLiveAudition() override;

    bool playsOnChange() const { return _enabled; }
    // Remembered in the settings; turning it off stops the preview.
    void setPlaysOnChange(bool on);
    // The switch, checkable, for the top bar and the Sound menu.
    QAction* switchAction() const { return _switch; }
    // A check box for the top bar that shows and sets the switch; its tooltip says whether it is on.
    QAbstractButton* makeSwitchButton(QWidget* parent) const;
    static QString switchToolTip(bool on);

    // The window's Sound menu, before Help: Create (clicks create), Play or Stop, Play on Change.
    void addSoundMenu(DocumentWindow* window, QAbstractButton* create, QAction* playOrStop) const;

    // Starts following the document's changes; the sound as it is now counts as heard.
    void startObserving();
    // Something may have changed the sound: looked at once the current event is done.
    void contentsMayHaveChanged();

    void stop();
    bool isPlaying() const { return _player->isPlaying(); }
    PTPreviewPlayer* player() const { return _player; }
    // The last message shown in the status bar ("" when none, or once it no longer holds).
    const QString& lastMessage() const { return _lastMessage; }
    // A sound plays or the canvases can make one: a "Nothing to play" message leaves the status bar.
    void somethingToPlay();

    // Tests and the program's first start: where the switch is remembered ("" is the program's
    // settings).
    static void setSettingsFile(const QString& path);
    // The settings the switches are remembered in (the file above).
    static std::unique_ptr<QSettings> openSettings();

signals:
    // The sound the canvases make changed (whether or not the switch is on), as a snapshot of what
    // makes it: the three canvases, the duration and the pitch. Also once when observing begins.
    void soundChanged(std::shared_ptr<const PTProjectModel> project);

private:
    void check();
    void showMessage(const QString& text);
    void previewFailed(const QString& reason);

    PTDocument* _document;
    PTPreviewPlayer* _player;
    QAction* _switch;
    bool _enabled = true;
    bool _observing = false;
    bool _checkScheduled = false;
    bool _waiting = false; // for a drag or the canvases' animations to end
    bool _failureShown = false;
    // The sound last heard (or there when observing began).
    std::shared_ptr<const PTProjectModel> _heard;
    QString _lastMessage;
    enum NothingToPlay { Nothing, WaveCanvasEmpty, LoudnessCanvasEmpty };
    NothingToPlay _nothingToPlayOn = Nothing; // what the "Nothing to play" message shown says
};
