/*
 * Moves a document's data to and from disk and keeps a signed count of changes, where anything but
 * zero means edited. Signals of the undo manager drive the count, while saving and reverting clear
 * it. Both reading paths load the whole file before readFromData() sees it, and touch the path,
 * undo steps or count only once it has accepted the data.
 */
#include "platform/WindowDocument.h"

#include <QFileInfo>

#include "archive/FileIO.h"
#include "platform/DocumentWindow.h"

WindowDocument::WindowDocument() {
    UndoManager* undo = undoManager();
    connect(undo, &UndoManager::didCloseUndoGroup, this, [this, undo] {
        // The step recorded while undoing or redoing is counted by didUndo/didRedo.
        if (!undo->isUndoing() && !undo->isRedoing()) updateChangeCount(ChangeDone);
    });
    connect(undo, &UndoManager::didUndoChange, this, [this] { updateChangeCount(ChangeUndone); });
    connect(undo, &UndoManager::didRedoChange, this, [this] { updateChangeCount(ChangeRedone); });
}

WindowDocument::~WindowDocument() = default;

void WindowDocument::setFilePath(const QString& path) {
    if (path == _filePath) return;
    _filePath = path;
    emit displayNameChanged();
}

QString WindowDocument::displayName() const {
    if (!_filePath.isEmpty()) return QFileInfo(_filePath).fileName();
    return _untitledNumber <= 1 ? tr("Untitled") : tr("Untitled %1").arg(_untitledNumber);
}

void WindowDocument::updateChangeCount(DocumentChangeType change) {
    const bool was = isDocumentEdited();
    switch (change) {
    case ChangeDone:
    case ChangeRedone: ++_changeCount; break;
    // The count may go below zero: one undo right after a save gives -1, which still counts as
    // edited.
    case ChangeUndone: --_changeCount; break;
    case ChangeCleared: _changeCount = 0; break;
    }
    // Signals only when the count leaves or reaches zero; going from 1 to 2 is silent.
    if (was != isDocumentEdited()) emit editedChanged(isDocumentEdited());
}

bool WindowDocument::saveToFile(const QString& path, QString* error) {
    QString reason;
    const QByteArray data = dataOfType(fileTypeName(), &reason);
    // Only a null array means refusal; an empty one that is not null is written as an empty file.
    if (data.isNull()) {
        if (error)
            *error = tr("The document “%1” could not be saved: %2").arg(QFileInfo(path).fileName(), reason);
        return false;
    }
    // A failed write returns here, so the path and the change count stay as they were.
    if (!writeFileAtomically(path, data, error)) return false;
    setFilePath(path);
    updateChangeCount(ChangeCleared);
    return true;
}

bool WindowDocument::readFromFile(const QString& path, QString* error) {
    std::optional<QByteArray> data = readWholeFile(path, error);
    if (!data) return false;
    QString reason;
    if (!readFromData(*data, fileTypeName(), &reason)) {
        if (error) *error = openFailureText(path, reason);
        return false;
    }
    setFilePath(path);
    return true;
}

bool WindowDocument::revertToContentsOfFile(const QString& path, const QString& typeName, QString* error) {
    std::optional<QByteArray> data = readWholeFile(path, error);
    if (!data) return false;
    QString reason;
    if (!readFromData(*data, typeName, &reason)) {
        if (error) *error = openFailureText(path, reason);
        return false;
    }
    // Drops the old steps before the contents they belong to are rebuilt.
    undoManager()->removeAllActions();
    reloadWindowContents();
    // Clears again for steps registered during the reload. The count is reset last, because an
    // undo group closed meanwhile would have raised it.
    undoManager()->removeAllActions();
    updateChangeCount(ChangeCleared);
    return true;
}

DocumentWindow* WindowDocument::documentWindow() const { return qobject_cast<DocumentWindow*>(window()); }

void WindowDocument::windowControllerDidLoadNib(DocumentWindow*) {}
