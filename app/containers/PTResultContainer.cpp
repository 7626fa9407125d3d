/*
 * Keeps a sound block laid out across the result area, whether it is set by the program or
 * dropped, and tells the controller about a drop only.
 */
#include "containers/PTResultContainer.h"

#include "containers/PTSoundBlock.h"

PTResultContainer::PTResultContainer(const Rect& frame) : PTBlockContainer(frame) {}

std::shared_ptr<PTSoundBlock> PTResultContainer::soundBlock() const {
    for (const auto& b : blocks())
        if (auto s = std::dynamic_pointer_cast<PTSoundBlock>(b)) return s;
    return nullptr;
}

void PTResultContainer::setSoundBlock(std::shared_ptr<PTSoundBlock> block) {
    if (block == soundBlock()) return;
    if (!block) {
        setBlocks({});
        return;
    }
    block->setPosition(placedPosition(*block, PTBlockPositionBoth));
    setBlocks({block});
}

Rect PTResultContainer::layoutRectForBlock(const PTBlock* block, const Rect& previous) const {
    float k = cornerWidth();
    Size s = block->frameSizeAfterAnimation();
    Rect b = bounds();
    // An empty previous rectangle marks the first block. With a width of 400 and corners of 10 it
    // gets x = 10 and width 380; a block whose width is to become 0 is not stretched.
    if (previous == Rect()) return Rect(k, k, s.width > 0 ? b.width() - 2 * k : s.width, s.height);
    return Rect(b.minX() + b.width(), k, s.width, s.height);
}

void PTResultContainer::setFrameSize(const Size& size) {
    // Fetched once, so that disabling and enabling reach the same manager and stay paired.
    UndoManager* um = undoManager();
    if (um) um->disableUndoRegistration();
    PTBlockContainer::setFrameSize(size);
    if (um) um->enableUndoRegistration();
}

void PTResultContainer::concludeDrop(const PTBlockArray& dropped) {
    if (dropped.empty()) return;
    // Only the first dropped block can become the sound.
    std::shared_ptr<PTBlock> d = dropped.front();
    for (const auto& b : blocks())
        if (b != d && dynamic_cast<PTSoundBlock*>(b.get())) b->removeFromSuperview();
    if (auto* sound = dynamic_cast<PTSoundBlock*>(d.get()); sound && _controller)
        _controller->resultContainerSoundBlockDropped(sound);
}
