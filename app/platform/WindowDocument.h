#pragma once
// WindowDocument: one open document with its own window (a DocumentWindow) and undo manager, as the
// document controller (DocumentController.h) handles it: a file path or none (untitled), a change
// count that marks the window as modified, and the hooks by which the program's document class
// writes and reads its data and builds its window's contents.
//
// The change count follows the document's undo manager: a completed step counts as one change, an
// undone step as one change less, a redone step as one more; saving or reverting clears it.
//
// Threads: main thread only.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/Document.h"

class DocumentWindow;

// The kinds of change count updates, with the platform's values.
enum DocumentChangeType : int { ChangeDone = 0, ChangeUndone = 1, ChangeCleared = 2, ChangeRedone = 5 };

class WindowDocument : public QObject, public Document {
    Q_OBJECT

public:
    WindowDocument();
    ~WindowDocument() override;

    // --- Identity -------------------------------------------------------------------------------
    // The file the document was read from or last saved to; empty for a new document.
    QString filePath() const { return _filePath; }
    void setFilePath(const QString& path);
    // The file's name, or "Untitled" / "Untitled 2" … for a new document.
    QString displayName() const;
    int untitledNumber() const { return _untitledNumber; }
    void setUntitledNumber(int number) { _untitledNumber = number; }
    // The type name of the document's files ("Pebbletone Project") and their extension, no dot.
    virtual QString fileTypeName() const = 0;
    virtual QString fileExtension() const = 0;

    // --- Changes --------------------------------------------------------------------------------
    bool isDocumentEdited() const { return _changeCount != 0; }
    void updateChangeCount(DocumentChangeType change);

    // --- Reading and writing -------------------------------------------------------------------
    // The document's data for saving; on refusal answers a null QByteArray and sets error.
    virtual QByteArray dataOfType(const QString& typeName, QString* error) = 0;
    // Takes the data of an opened file (before the window exists, or when reverting); answers false
    // and sets error when the data is refused.
    virtual bool readFromData(const QByteArray& data, const QString& typeName, QString* error) = 0;
    // Writes the document to the file (whole or not at all); on success the document takes the path
    // and is no longer modified.
    bool saveToFile(const QString& path, QString* error);
    // Reads the file through readFromData; on success takes the path.
    bool readFromFile(const QString& path, QString* error);
    // Reads the file again and rebuilds the window from it (revertDocumentToSaved); the undo steps
    // are dropped and the document is no longer modified. On failure the document stays as it was.
    virtual bool revertToContentsOfFile(const QString& path, const QString& typeName, QString* error);

    // --- Window -------------------------------------------------------------------------------------
    DocumentWindow* documentWindow() const;
    // Builds the window's contents into window (called once, by the controller, before showing it).
    virtual void makeWindowContents(DocumentWindow* window) = 0;
    // Called after makeWindowContents (size limits and the like).
    virtual void windowControllerDidLoadNib(DocumentWindow* window);
    // The window's contents are rebuilt from data read by readFromData after a revert.
    virtual void reloadWindowContents() {}

    // --- Edit menu --------------------------------------------------------------------------------
    virtual void selectAll() {}

signals:
    void editedChanged(bool edited);
    void displayNameChanged();

private:
    QString _filePath;
    int _untitledNumber = 1;
    int _changeCount = 0;
};
