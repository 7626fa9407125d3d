// Blocks coming into and leaving a block container, each with its undo: insertion (animated or
// not), replacing them all, what follows a removal, and deleting the selection once confirmed.

#include "containers/PTBlockContainer.h"

#include "blocks/PTBlockDescription.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTRubberBand.h"
#include "platform/Document.h"
#include "platform/UndoManager.h"

// ---- Insertion and removal -----------------------------------------------------------------------

void PTBlockContainer::addBlock(std::shared_ptr<PTBlock> block) {
    unsigned count = unsigned(blocks().size());
    addBlock(std::move(block), count);
}

void PTBlockContainer::addBlock(std::shared_ptr<PTBlock> block, unsigned index) {
    if (!block) return;
    bool placeholder = dynamic_cast<PTDummyBlock*>(block.get()) != nullptr;
    // The drag placeholder comes and goes with the drag: nothing to undo.
    if (UndoManager* um = undoManager(); um && !placeholder)
        um->registerUndo(this, [block] { block->removeFromSuperview(); });
    PTBlockArray visible = blocks();
    if (index == 0)
        addSubview(block, Ordering::Below, nullptr);
    else if (index > visible.size())
        addSubview(block, Ordering::Above, visible.empty() ? nullptr : visible.back().get());
    else
        addSubview(block, Ordering::Above, visible[index - 1].get());
    if (!placeholder) listInsertedBlock(block.get());
    if (Document* d = document()) d->releaseBlockRetainedForUndo(block.get());
    block->setColor(_blockColor);
    if (!block->isHidden()) layoutBlocksAndSetNeedsDisplay();
    if (!placeholder) emit blockCountDidChange();
}

void PTBlockContainer::addBlock(std::shared_ptr<PTBlock> block, unsigned index, bool animate) {
    if (!animate || !block) {
        addBlock(std::move(block), index);
        return;
    }
    Rect previous;
    if (index != 0) {
        PTBlockArray visible = blocks();
        // An index past the end follows the last block, as the insertion does.
        if (!visible.empty()) previous = visible[std::min<size_t>(index, visible.size()) - 1]->frame();
    }
    Rect r = layoutRectForBlock(block.get(), previous);
    setPreventLayouting(true);
    block->setFrameOrigin(r.origin);
    block->setWidth(r.width());
    block->setHidden(true);
    addBlock(block, index);
    setPreventLayouting(false);
    block->setHidden(false, true);
}

void PTBlockContainer::addBlocks(const PTBlockArray& blocks, unsigned index) {
    unsigned i = std::min(index, unsigned(this->blocks().size()));
    for (const auto& b : blocks) addBlock(b, i++);
}

void PTBlockContainer::setBlocks(const PTBlockArray& newBlocks) {
    // What undo puts back: the blocks, hidden ones too (a dragged block is hidden while it is
    // away), but neither a drag's placeholder nor a block already on its way out.
    PTBlockArray old;
    for (const auto& b : blocksIncludingHidden())
        if (!dynamic_cast<PTDummyBlock*>(b.get()) && !b->leavesAfterAnimation()) old.push_back(b);
    UndoManager* um = undoManager();
    if (um) {
        QPointer<PTBlockContainer> self(this);
        std::shared_ptr<View> strong = sharedView(); // a canvas inside a block is a shared view
        um->registerUndo(this, [self, strong, old] {
            if (self) self->setBlocks(old);
        });
        um->disableUndoRegistration();
    }
    for (const auto& b : old) b->removeFromSuperview();
    for (const auto& b : newBlocks) addBlock(b);
    if (um) um->enableUndoRegistration();
}

void PTBlockContainer::listInsertedBlock(PTBlock* block) {
    // Blocks come in through addBlock only, so the list holds every real block before this one.
    size_t index = 0;
    for (const auto& v : subviews()) {
        if (v.get() == block) break;
        if (dynamic_cast<PTBlock*>(v.get()) && !dynamic_cast<PTDummyBlock*>(v.get())) ++index;
    }
    _list->insert(index, block->sharedModel());
}

void PTBlockContainer::setListModel(PTBlockListModel* list, std::shared_ptr<void> owner) {
    _list = list ? list : _ownList.get();
    _listOwner = list ? std::move(owner) : nullptr;
    PTBlockModelList models;
    for (const auto& b : blocksIncludingHidden())
        if (!dynamic_cast<PTDummyBlock*>(b.get())) models.push_back(b->sharedModel());
    _list->setBlocks(std::move(models));
}

void PTBlockContainer::didRemoveBlock(PTBlock* block) {
    if (_inDealoc) return;
    if (int i = _list->indexOf(block->modelObject()); i >= 0) _list->removeAt(size_t(i));
    layoutBlocksAndSetNeedsDisplay();
    if (!dynamic_cast<PTDummyBlock*>(block)) emit blockCountDidChange();
}

// ---- Deletion ------------------------------------------------------------------------------------

QString PTBlockContainer::namesOfBlocks(const PTBlockArray& blocks) {
    if (blocks.size() == 1)
        return tr("%1: %2").arg(blockKindName(blocks[0]->model()), blockValueDescription(blocks[0]->model()));
    QStringList names;
    const size_t shown = blocks.size() <= 4 ? blocks.size() : 3;
    for (size_t i = 0; i < shown; ++i)
        names << blockKindName(blocks[i]->model());
    if (shown < blocks.size()) names << tr("%n more", nullptr, int(blocks.size() - shown));
    const QString last = names.takeLast();
    return tr("%1 blocks: %2 and %3").arg(blocks.size()).arg(names.join(QStringLiteral(", ")), last);
}

bool PTBlockContainer::canDeleteSelection() const {
    return !_rubberBand->tracking() && !_deletionSheet && (dragOperationForSubBlock() & DragOperationMove) &&
           !selectedBlocks().empty();
}

void PTBlockContainer::deleteConfirmationPanelDidEnd(int returnCode) {
    if (returnCode != 1) return;
    selectedBlocks().removeFromSuperview();
}
