#pragma once
// DocumentWindow: the window of one document, with the program's menus (File, Edit, Help), the
// document's name and modified marker in the title, and the unsaved-changes prompt when it is
// closed. The document builds the window's contents (WindowDocument::makeWindowContents).
//
// Threads: main thread only.

#include <QMainWindow>
#include <QPointer>

class DocumentController;
class QMenu;
class WindowDocument;

class DocumentWindow : public QMainWindow {
    Q_OBJECT

public:
    DocumentWindow(WindowDocument* document, DocumentController* controller);
    ~DocumentWindow() override;

    WindowDocument* document() const { return _document; }
    // The Edit menu's actions, for documents that enable or name them.
    QAction* undoAction() const { return _undo; }
    QAction* redoAction() const { return _redo; }
    QAction* selectAllAction() const { return _selectAll; }
    QAction* deleteAction() const { return _delete; }
    QAction* revertAction() const { return _revert; }
    // Menus by title as shown ("File", "Edit", "Help"), for documents that add commands.
    QMenu* fileMenu() const { return _fileMenu; }
    QMenu* editMenu() const { return _editMenu; }
    QMenu* helpMenu() const { return _helpMenu; }

    // Sets the title from the document's name and its modified marker.
    void synchronizeTitle();
    // Closes the window without asking (the controller has asked already).
    void closeWithoutAsking();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void fillRecentMenu();

    WindowDocument* _document;
    QPointer<DocumentController> _controller;
    QMenu* _fileMenu = nullptr;
    QMenu* _editMenu = nullptr;
    QMenu* _helpMenu = nullptr;
    QMenu* _recentMenu = nullptr;
    QAction* _undo = nullptr;
    QAction* _redo = nullptr;
    QAction* _selectAll = nullptr;
    QAction* _delete = nullptr;
    QAction* _revert = nullptr;
    bool _closingWithoutAsking = false;
};
