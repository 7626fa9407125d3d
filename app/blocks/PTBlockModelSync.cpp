// A block's model kept in step with its view (the width follows the frame however it changes), and
// the undo actions a block records for its own changes and for its removal.

#include "blocks/PTBlock.h"

#include <QPointer>

#include "blocks/PTBlockContainerBase.h"
#include "platform/Document.h"
#include "platform/UndoManager.h"

// ---- The model -----------------------------------------------------------------------------------

const PTBlockModel& PTBlock::model() const {
    updateModel();
    return *_model;
}

void PTBlock::updateModel() const {
    _model->setWidthUnchecked(width());
    // A plain model spans both halves as its view does (kinds decide for themselves).
    _model->setAllowsDoubleSize(allowsDoubleSize());
}

void PTBlock::setFrameSize(const Size& size) {
    View::setFrameSize(size);
    _model->setWidthUnchecked(size.width);
}

// ---- Undo ------------------------------------------------------------------------------------------

void PTBlock::registerUndoAction(std::function<void(PTBlock&)> action) {
    UndoManager* um = undoManager();
    if (!um) return;
    std::shared_ptr<PTBlock> strong = sharedBlock();
    QPointer<PTBlock> weak(this);
    um->registerUndo(this, [strong, weak, action] {
        if (PTBlock* b = weak.data()) action(*b);
    });
}

void PTBlock::registerUndoForFlipping() {
    bool f = flipped();
    registerUndoAction([f](PTBlock& b) { b.setFlipped(f); });
}

void PTBlock::registerUndoForChangingWidth() {
    float w = width();
    registerUndoAction([w](PTBlock& b) { b.setWidth(w); });
}

void PTBlock::registerUndoForChangingPosition() {
    int32_t p = position();
    registerUndoAction([p](PTBlock& b) { b.setPosition(p); });
}

void PTBlock::registerUndoForRemoval() {
    PTBlockContainerBase* c = container();
    if (!c) return;
    UndoManager* um = undoManager();
    if (!um) return;
    unsigned index = c->indexOfBlock(this);
    std::shared_ptr<PTBlock> self = sharedBlock();
    // The container may itself be a shared view (the canvas inside a block); then hold it too.
    std::shared_ptr<View> strongContainer = c->sharedView();
    QPointer<PTBlockContainerBase> weakContainer(c);
    um->registerUndo(c, [self, strongContainer, weakContainer, index] {
        if (PTBlockContainerBase* container = weakContainer.data()) container->addBlock(self, index);
    });
    if (Document* d = document()) d->retainBlockForUndo(self);
}
