/*
 * Owns the open documents and carries them through opening, saving, reverting and closing. New and
 * opened documents meet in addDocument(), which builds the window; both ways of closing meet in
 * canCloseDocument() and then removeDocument(), where ownership passes to the window. The dialogs
 * can be replaced by the callbacks _fileDialog, _confirmRevert and _savePrompt, which take the
 * place of the Qt dialogs when set. Opening and saving also feed the recent files list kept in the
 * settings.
 */
#include "platform/DocumentController.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <algorithm>

#include "platform/DocumentWindow.h"
#include "platform/ErrorReporting.h"
#include "platform/WindowDocument.h"

namespace {
// A QPointer, so sharedController() returns null once the controller is destroyed.
QPointer<DocumentController> sharedInstance;
const char* const recentFilesKey = "recentFiles";

// Gives one spelling per file, so that a symbolic link and its target compare equal. The canonical
// path is empty for a file that does not exist; the absolute path then stands in.
QString normalizedPath(const QString& path) {
    QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}
} // namespace

DocumentController::DocumentController(Factory factory, QString typeName, QString extension, QObject* parent)
    : QObject(parent), _factory(std::move(factory)), _typeName(std::move(typeName)), _extension(std::move(extension)) {
    sharedInstance = this;
}

DocumentController::~DocumentController() {
    // Windows first: their views may still reach their document while they go.
    for (auto& d : _documents) delete d->documentWindow();
    _documents.clear();
}

DocumentController* DocumentController::sharedController() { return sharedInstance; }

WindowDocument* DocumentController::documentForFile(const QString& path) const {
    const QString wanted = normalizedPath(path);
    for (const auto& d : _documents)
        if (!d->filePath().isEmpty() && normalizedPath(d->filePath()) == wanted) return d.get();
    return nullptr;
}

// One above the highest number among open documents without a file: with 1 and 3 open the next is
// 4, with none it is 1. Gaps are not filled.
int DocumentController::nextUntitledNumber() const {
    int n = 0;
    for (const auto& d : _documents)
        if (d->filePath().isEmpty()) n = std::max(n, d->untitledNumber());
    return n + 1;
}

// The document joins the list before its window is built, so it can be found while the contents
// are made. Contents come before windowControllerDidLoadNib(), and both before show(); listeners
// hear of the document when its window is complete.
WindowDocument* DocumentController::addDocument(std::unique_ptr<WindowDocument> document) {
    WindowDocument* d = document.get();
    _documents.push_back(std::move(document));
    auto* window = new DocumentWindow(d, this);
    d->makeWindowContents(window);
    d->windowControllerDidLoadNib(window);
    window->show();
    emit documentsChanged();
    return d;
}

WindowDocument* DocumentController::newDocument() {
    std::unique_ptr<WindowDocument> d = _factory();
    d->setUntitledNumber(nextUntitledNumber());
    return addDocument(std::move(d));
}

WindowDocument* DocumentController::openDocument(const QString& path, QString* error) {
    // A file that is already open is not read again: its window comes to the front and the
    // existing document is returned.
    if (WindowDocument* open = documentForFile(path)) {
        if (QWidget* w = open->window()) {
            w->raise();
            w->activateWindow();
        }
        noteRecentFile(path);
        return open;
    }
    std::unique_ptr<WindowDocument> d = _factory();
    // Reading comes before addDocument(), so a failure discards the new document with no window
    // shown and no recent entry made.
    if (!d->readFromFile(normalizedPath(path), error)) return nullptr;
    noteRecentFile(path);
    return addDocument(std::move(d));
}

void DocumentController::openDocumentWithDialog(QWidget* parent) {
    QString path;
    if (_fileDialog)
        path = _fileDialog(parent, false, QString());
    else
        path = QFileDialog::getOpenFileName(parent, tr("Open"), QString(),
                                            QStringLiteral("%1 (*.%2)").arg(_typeName, _extension));
    if (path.isEmpty()) return;
    // Shares the path of the recent files menu for its error message.
    openRecentDocument(path, parent);
}

void DocumentController::openRecentDocument(const QString& path, QWidget* parent) {
    QString error;
    if (!openDocument(path, &error)) showErrorMessage(parent, tr("The document could not be opened."), error);
}

QString DocumentController::askForPath(WindowDocument* document, bool forSaving) {
    QString proposed = document->filePath();
    if (proposed.isEmpty()) proposed = QDir::home().filePath(document->displayName() + '.' + _extension);
    QString path;
    if (_fileDialog)
        path = _fileDialog(document->window(), forSaving, proposed);
    else
        path = QFileDialog::getSaveFileName(document->window(), tr("Save As"), proposed,
                                            QStringLiteral("%1 (*.%2)").arg(_typeName, _extension));
    // A name typed without a suffix gets the program's own; one that has any suffix is kept as
    // typed. An empty path means the dialog was cancelled and must stay empty for the caller's
    // test.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += '.' + _extension;
    return path;
}

// False covers a cancelled path dialog as well as a failed write; canCloseDocument() relies on
// this to keep the document open in both cases.
bool DocumentController::saveDocument(WindowDocument* document) {
    if (document->filePath().isEmpty()) return saveDocumentAs(document);
    QString error;
    if (!document->saveToFile(document->filePath(), &error)) {
        showErrorMessage(document->window(), tr("The document could not be saved."), error);
        return false;
    }
    noteRecentFile(document->filePath());
    return true;
}

bool DocumentController::saveDocumentAs(WindowDocument* document) {
    const QString path = askForPath(document, true);
    if (path.isEmpty()) return false;
    QString error;
    if (!document->saveToFile(path, &error)) {
        showErrorMessage(document->window(), tr("The document could not be saved."), error);
        return false;
    }
    noteRecentFile(path);
    return true;
}

// False when there is no file to return to, when the user declines, or when reading fails; the
// last of these is also shown in a message.
bool DocumentController::revertDocumentToSaved(WindowDocument* document) {
    if (document->filePath().isEmpty()) return false;
    bool confirmed;
    if (_confirmRevert) {
        confirmed = _confirmRevert(document);
    } else {
        QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(),
                        tr("Revert to the saved version of “%1”?").arg(document->displayName()),
                        QMessageBox::Cancel, document->window());
        box.setInformativeText(tr("Your current changes will be lost."));
        QPushButton* revert = box.addButton(tr("Revert"), QMessageBox::DestructiveRole);
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        // The button was added by hand, so it is recognised by its pointer rather than by a
        // standard button value.
        confirmed = box.clickedButton() == revert;
    }
    if (!confirmed) return false;
    QString error;
    if (!document->revertToContentsOfFile(document->filePath(), _typeName, &error)) {
        showErrorMessage(document->window(), tr("The document could not be reverted."), error);
        return false;
    }
    return true;
}

// Unedited documents may close without a question. If the user chooses to save, the outcome of the
// save decides, so changes are not lost to a failed write.
bool DocumentController::canCloseDocument(WindowDocument* document) {
    if (!document->isDocumentEdited()) return true;
    SaveChoice choice;
    if (_savePrompt) {
        choice = _savePrompt(document);
    } else {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                        tr("Do you want to save the changes you made to “%1”?").arg(document->displayName()),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, document->window());
        box.setInformativeText(tr("Your changes will be lost if you don’t save them."));
        box.button(QMessageBox::Discard)->setText(tr("Don’t Save"));
        box.setDefaultButton(QMessageBox::Save);
        const int answer = box.exec();
        // Any answer other than Save or Discard counts as Cancel, the choice that loses nothing.
        choice = answer == QMessageBox::Save      ? SaveChoice::Save
                 : answer == QMessageBox::Discard ? SaveChoice::DontSave
                                                  : SaveChoice::Cancel;
    }
    switch (choice) {
    case SaveChoice::Save: return saveDocument(document);
    case SaveChoice::DontSave: return true;
    case SaveChoice::Cancel: return false;
    }
    return false;
}

// Hands a document over from the list to its window and schedules their deletion. closeWindow is
// false when the window is already closing by itself.
void DocumentController::removeDocument(WindowDocument* document, bool closeWindow) {
    auto it = std::find_if(_documents.begin(), _documents.end(), [document](const auto& d) { return d.get() == document; });
    // A document no longer in the list was already handed over, so a repeated call does nothing.
    if (it == _documents.end()) return;
    // Ownership is taken out first, since erasing the entry would otherwise destroy the document
    // at once.
    std::unique_ptr<WindowDocument> owned = std::move(*it);
    _documents.erase(it);
    if (DocumentWindow* w = owned->documentWindow()) {
        if (closeWindow) w->closeWithoutAsking();
        // The window's views may reach the document while they go, so the document goes with the
        // window, after its widgets.
        owned.release()->setParent(w);
        // Deferred, because the call can come from the window's own close handling, which still
        // has to return through it.
        w->deleteLater();
    } else {
        owned.release()->deleteLater();
    }
    emit documentsChanged();
}

bool DocumentController::closeDocument(WindowDocument* document) {
    if (!canCloseDocument(document)) return false;
    removeDocument(document, true);
    return true;
}

bool DocumentController::windowShouldClose(WindowDocument* document) {
    if (!canCloseDocument(document)) return false;
    removeDocument(document, false);
    return true;
}

// Works on a copied list, as closeDocument() erases from _documents and would invalidate a loop
// over it. The first refusal stops the loop; documents closed before it stay closed.
bool DocumentController::closeAllDocuments() {
    std::vector<WindowDocument*> open;
    for (const auto& d : _documents) open.push_back(d.get());
    for (WindowDocument* d : open)
        if (!closeDocument(d)) return false;
    return true;
}

void DocumentController::quit() {
    if (closeAllDocuments()) QCoreApplication::quit();
}

// Created at first use, which gives setSettingsFile() the chance to choose another store first.
// The default QSettings depends on the application's names, so those must be set before the first
// call.
QSettings& DocumentController::settings() const {
    if (!_settings) _settings = std::make_unique<QSettings>();
    return *_settings;
}

void DocumentController::setSettingsFile(const QString& path) {
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // The list now comes from another file, so menus showing it have to be rebuilt.
    emit recentFilesChanged();
}

QStringList DocumentController::recentFiles() const { return settings().value(recentFilesKey).toStringList(); }

void DocumentController::noteRecentFile(const QString& path) {
    const QString entry = normalizedPath(path);
    QStringList files = recentFiles();
    // Removing before prepending keeps an entry from appearing twice: noting c in a, b, c gives c,
    // a, b. Whatever then exceeds maxRecentFiles drops off the old end.
    files.removeAll(entry);
    files.prepend(entry);
    while (files.size() > maxRecentFiles) files.removeLast();
    settings().setValue(recentFilesKey, files);
    emit recentFilesChanged();
}

void DocumentController::clearRecentFiles() {
    settings().remove(recentFilesKey);
    emit recentFilesChanged();
}
