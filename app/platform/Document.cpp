/*
 * Links a document and its window in both directions: the document holds a QPointer, the window a
 * dynamic property with the document's address. That address is a plain pointer, so the destructor
 * detaches before anything else goes.
 */
#include "platform/Document.h"
#include "platform/View.h"

#include <QVariant>
#include <algorithm>

namespace {
const char* const documentProperty = "_pt_document";
}

Document::Document() : _undoManager(std::make_unique<UndoManager>()) {}

Document::~Document() {
    setWindow(nullptr);
    // The undo steps may hold blocks; they go before the retained ones.
    _undoManager.reset();
    _blocksRetainedForUndo.clear();
}

void Document::setWindow(QWidget* window) {
    // The property is cleared if it still names this document; another document may have attached
    // itself to the window since.
    if (_window && forWindow(_window) == this) _window->setProperty(documentProperty, QVariant());
    _window = window;
    if (window) window->setProperty(documentProperty, QVariant::fromValue(static_cast<void*>(this)));
}

Document* Document::forWindow(const QWidget* window) {
    if (!window) return nullptr;
    QVariant v = window->property(documentProperty);
    return v.isValid() ? static_cast<Document*>(v.value<void*>()) : nullptr;
}

void Document::retainBlockForUndo(const std::shared_ptr<View>& block) {
    // A block is held once however often it is retained, so one release lets it go.
    if (block && !retainsBlockForUndo(block.get())) _blocksRetainedForUndo.push_back(block);
}

void Document::releaseBlockRetainedForUndo(const View* block) {
    std::erase_if(_blocksRetainedForUndo, [block](const auto& b) { return b.get() == block; });
}

bool Document::retainsBlockForUndo(const View* block) const {
    return std::any_of(_blocksRetainedForUndo.begin(), _blocksRetainedForUndo.end(),
                       [block](const auto& b) { return b.get() == block; });
}
