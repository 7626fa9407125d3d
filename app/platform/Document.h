#pragma once
// Document: what a view can reach of the project it belongs to. The program's document class
// derives from it and attaches itself to its window; any view inside that window then finds the
// document (View::document()) and its undo manager (View::undoManager()). A view in no window, or in
// a window without a document, finds neither, so nothing it does is recorded for undo.
//
// Threads: main thread only.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/UndoManager.h"

class View;

class Document {
public:
    Document();
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Each document has its own undo manager, owned by the document.
    virtual UndoManager* undoManager() const { return _undoManager.get(); }

    // Makes window (a top-level widget) the window of this document; null detaches it.
    void setWindow(QWidget* window);
    QWidget* window() const { return _window; }
    // The document whose window is the given top-level widget, or null.
    static Document* forWindow(const QWidget* window);

    // Keeps a removed view (a block) alive while an undo step may put it back; released when the
    // block is inserted again, or with the document.
    virtual void retainBlockForUndo(const std::shared_ptr<View>& block);
    virtual void releaseBlockRetainedForUndo(const View* block);
    bool retainsBlockForUndo(const View* block) const;

    // Selects or deselects every block of every container in the document's window; blocks and
    // containers call it before they start a new selection. Nothing by default.
    virtual void setAllBlocksSelected(bool selected) { (void)selected; }

    // A sound of the document's window is about to play (a document plays one sound at a time):
    // whatever else the document plays stops. Nothing by default.
    virtual void soundWillPlay() {}

private:
    std::unique_ptr<UndoManager> _undoManager;
    QPointer<QWidget> _window;
    std::vector<std::shared_ptr<View>> _blocksRetainedForUndo;
};
