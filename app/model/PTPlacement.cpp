/*
 * Decides which destinations accept a block and which position it takes there. canHold answers the
 * first question without changing anything; place applies the second, storing the result of
 * positionFor and then carrying it down into containers. Positions are written only in place and
 * its helper fitInside.
 */
#include "model/PTPlacement.h"

namespace PTPlacement {

namespace {

bool isHalf(int32_t position) {
    return position == PTBlockModel::Upper || position == PTBlockModel::Lower;
}

bool isPlaceholder(const PTBlockModel& block) {
    return dynamic_cast<const PTPlaceholderBlockModel*>(&block);
}

bool isCanvas(const PTDestination& destination) {
    return destination.kind == PTDestination::Kind::Canvas ||
           destination.kind == PTDestination::Kind::InnerCanvas;
}

} // namespace

bool takesBlocks(const PTDestination& destination) {
    return destination.kind != PTDestination::Kind::Palette;
}

bool canHold(const PTDestination& destination, const PTBlockModel& block) {
    if (!takesBlocks(destination) || isPlaceholder(block)) return false;
    if (destination.kind == PTDestination::Kind::ResultArea)
        return dynamic_cast<const PTSoundBlockModel*>(&block) != nullptr;
    return true;
}

bool isPositionOf(const PTBlockModel& block, int32_t position) {
    if (position < 0 || position > PTBlockModel::Lower) return false;
    return position != PTBlockModel::Both || block.allowsDoubleSize();
}

// The first rule that applies wins: a double-size block on a canvas with halves gets Both whatever
// was wanted, and for other blocks the pointer's half beats the wanted one. With pointerHalf Lower
// and wanted Upper, a line block lands Lower.
int32_t positionFor(const PTDestination& destination, const PTBlockModel& block, int32_t wanted) {
    if (destination.kind == PTDestination::Kind::ResultArea) return PTBlockModel::Both;
    if (!isCanvas(destination) || !destination.halves) return PTBlockModel::Upper;
    if (block.allowsDoubleSize()) return PTBlockModel::Both;
    if (isHalf(destination.pointerHalf)) return destination.pointerHalf;
    if (isHalf(wanted)) return wanted;
    return isHalf(block.position()) ? block.position() : PTBlockModel::Upper;
}

bool groupSpansBothHalves(const PTBlockModelList& group) {
    const PTBlockModel* previous = nullptr;
    for (const auto& block : group) {
        // Comparing neighbours is enough: if no adjacent pair differs, all positions are equal. An
        // empty group gives false.
        if (block->allowsDoubleSize() || (previous && block->position() != previous->position())) return true;
        previous = block.get();
    }
    return false;
}

namespace {

void fitInside(PTBlockModel& block) {
    auto* container = dynamic_cast<PTContainerBlockModel*>(&block);
    // Blocks inside a container at Both keep their positions, at any depth.
    if (!container || container->position() == PTBlockModel::Both) return;
    const PTDestination inside = PTDestination::innerCanvas(false);
    for (const auto& inner : container->blocks()) {
        inner->setPosition(positionFor(inside, *inner, inner->position()));
        fitInside(*inner);
    }
}

} // namespace

void place(const PTDestination& destination, PTBlockModel& block, int32_t wanted) {
    // The position must be set first, because fitInside reads it to decide whether the inner
    // blocks need new ones.
    block.setPosition(positionFor(destination, block, wanted));
    fitInside(block);
}

} // namespace PTPlacement
