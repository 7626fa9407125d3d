/*
 * Builds one document's window and ties it to the controller. Menu commands go to the controller
 * or the document, while signals from both come back to refresh the title, the Revert action and
 * the recent files. Closing by menu or window manager ends in closeEvent(), which lets the
 * controller decide unless closeWithoutAsking() has set its flag first.
 */
#include "platform/DocumentWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "platform/DocumentController.h"
#include "platform/HelpManager.h"
#include "platform/LocalizedStrings.h"
#include "platform/WindowDocument.h"

DocumentWindow::DocumentWindow(WindowDocument* document, DocumentController* controller)
    : _document(document), _controller(controller) {
    // Closing only hides the window; deleting it is left to whoever owns it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    document->setWindow(this);
    // Menus come before the first title update, because synchronizeTitle() also sets the state of
    // the Revert action made here.
    buildMenus();
    synchronizeTitle();
    connect(document, &WindowDocument::editedChanged, this, &DocumentWindow::synchronizeTitle);
    connect(document, &WindowDocument::displayNameChanged, this, &DocumentWindow::synchronizeTitle);
}

DocumentWindow::~DocumentWindow() {
    // The document is detached only if it still points at this window, so a window set in the
    // meantime is kept.
    if (_document && _document->window() == this) _document->setWindow(nullptr);
}

void DocumentWindow::synchronizeTitle() {
    // "[*]" is where Qt shows the modified marker ("*" here; desktops may show their own).
    setWindowTitle(_document->displayName() + QStringLiteral("[*] — ") + QApplication::applicationDisplayName());
    // Qt derives a title from the path only when none was set, so the title above stands.
    setWindowFilePath(_document->filePath());
    setWindowModified(_document->isDocumentEdited());
    // Reverting needs both a file and changes: an untitled document with edits has an empty path,
    // so the action stays disabled.
    if (_revert) _revert->setEnabled(!_document->filePath().isEmpty() && _document->isDocumentEdited());
}

void DocumentWindow::buildMenus() {
    DocumentController* c = _controller;
    WindowDocument* d = _document;

    _fileMenu = menuBar()->addMenu(tr("&File"));
    _fileMenu->addAction(tr("&New"), QKeySequence::New, c, [c] { c->newDocument(); });
    _fileMenu->addAction(tr("&Open…"), QKeySequence::Open, c, [c, this] { c->openDocumentWithDialog(this); });
    _recentMenu = _fileMenu->addMenu(tr("Open &Recent"));
    connect(_recentMenu, &QMenu::aboutToShow, this, &DocumentWindow::fillRecentMenu);
    fillRecentMenu();
    connect(c, &DocumentController::recentFilesChanged, this, &DocumentWindow::fillRecentMenu);
    _fileMenu->addSeparator();
    // Goes through close() so that the menu takes the same path through closeEvent() as the window
    // manager.
    _fileMenu->addAction(tr("&Close"), QKeySequence::Close, this, [this] { close(); });
    _fileMenu->addAction(tr("&Save"), QKeySequence::Save, c, [c, d] { c->saveDocument(d); });
    _fileMenu->addAction(tr("Save &As…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), c,
                         [c, d] { c->saveDocumentAs(d); });
    _revert = _fileMenu->addAction(tr("Re&vert to Saved"), c, [c, d] { c->revertDocumentToSaved(d); });
    _fileMenu->addSeparator();
    QAction* quit = _fileMenu->addAction(tr("&Quit"), QKeySequence::Quit, c, [c] { c->quit(); });
    quit->setMenuRole(QAction::QuitRole);

    _editMenu = menuBar()->addMenu(tr("&Edit"));
    UndoManager* undo = d->undoManager();
    _undo = undo->createUndoAction(this);
    _undo->setShortcut(QKeySequence::Undo);
    _redo = undo->createRedoAction(this);
    _redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    _editMenu->addAction(_undo);
    _editMenu->addAction(_redo);
    _editMenu->addSeparator();
    _selectAll = _editMenu->addAction(tr("Select &All"), QKeySequence::SelectAll, this, [d] { d->selectAll(); });
    // Delete goes to whatever has the keyboard focus, as the Delete key would: a block container
    // asks before deleting its selection, a text field deletes text.
    _delete = _editMenu->addAction(tr("&Delete"), this, [this] {
        // Asks this window for its focus widget, falling back to the contents when no child has
        // held the focus.
        QWidget* target = focusWidget() ? focusWidget() : centralWidget();
        if (!target) return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    });

    _helpMenu = menuBar()->addMenu(tr("&Help"));
    _helpMenu->addAction(tr("%1 &Help").arg(QApplication::applicationDisplayName()), QKeySequence::HelpContents,
                         this, [] { HelpManager::openHelpAnchor(QString(), infoDictionaryValue("CFBundleHelpBookName")); });
}

void DocumentWindow::fillRecentMenu() {
    if (!_controller) return;
    // Clearing deletes the actions the menu owns, so repeated fills don't pile up entries.
    _recentMenu->clear();
    const QStringList files = _controller->recentFiles();
    for (const QString& path : files) {
        // The label is the bare file name, so two folders' files can look alike; the captured full
        // path tells them apart.
        QAction* a = _recentMenu->addAction(QFileInfo(path).fileName(), this,
                                            [this, path] { _controller->openRecentDocument(path, this); });
        a->setToolTip(path);
    }
    if (!files.isEmpty()) _recentMenu->addSeparator();
    QAction* clear = _recentMenu->addAction(tr("Clear Menu"), _controller.data(), &DocumentController::clearRecentFiles);
    clear->setEnabled(!files.isEmpty());
}

void DocumentWindow::closeWithoutAsking() {
    // Must be set before close(), which runs closeEvent() before it returns.
    _closingWithoutAsking = true;
    close();
}

void DocumentWindow::closeEvent(QCloseEvent* event) {
    // With the controller gone there is nobody to ask, so the window just closes.
    if (_closingWithoutAsking || !_controller) {
        event->accept();
        return;
    }
    // A refusal ignores the event, which keeps the window open.
    if (_controller->windowShouldClose(_document))
        event->accept();
    else
        event->ignore();
}
