#pragma once
// The Edit menu's Cut, Copy, Paste and Duplicate for a project's window, acting on the block
// container that has the keyboard focus: the last canvas or toolbox clicked or reached by Tab (a
// text field taking the keys meanwhile does not change it). Each command is enabled only when it
// can act; a paste that leaves blocks out or finds the clipboard unreadable says why in the status
// bar. The blocks travel through the system clipboard (containers/PTBlockClipboard.h), so they can
// be pasted into another window or another running copy of the program. The window's Delete item
// follows too: enabled only when the Delete key would delete something where the focus is
// (selected blocks that may leave, or text in a field).
//
// Made by the document with its window, as the window's child. Threads: main thread only.

#include <QObject>
#include <QPointer>

class DocumentWindow;
class PTBlockContainer;
class PTDocument;
class QAction;

class PTEditCommands : public QObject {
    Q_OBJECT

public:
    // Adds the commands to the window's Edit menu, before Select All.
    PTEditCommands(PTDocument* document, DocumentWindow* window);
    ~PTEditCommands() override;

    QAction* cutAction() const { return _cut; }
    QAction* copyAction() const { return _copy; }
    QAction* pasteAction() const { return _paste; }
    QAction* duplicateAction() const { return _duplicate; }

    // The container the commands act on, or null.
    PTBlockContainer* focusContainer() const { return _focus.data(); }
    void setFocusContainer(PTBlockContainer* container);

    void cut();
    void copy();
    void paste();
    void duplicate();
    // Enables each command by whether it can act now.
    void updateActions();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleUpdate();
    void showNote(const QString& note);
    void focusChanged(QWidget* now);

    QPointer<PTDocument> _document;
    QPointer<DocumentWindow> _window;
    QPointer<PTBlockContainer> _focus;
    QAction* _cut = nullptr;
    QAction* _copy = nullptr;
    QAction* _paste = nullptr;
    QAction* _duplicate = nullptr;
    bool _updateScheduled = false;
};
