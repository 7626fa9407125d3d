/*
 * Default answers for a holder of blocks without selection, outgoing drags or scrolling; a derived
 * class overrides those it supports.
 */
#include "blocks/PTBlockContainerBase.h"

#include "platform/DraggingInfo.h"

PTBlockContainerBase::~PTBlockContainerBase() = default;

std::pair<int, int> PTBlockContainerBase::spokenPlaceOfBlock(const PTBlock*) const {
    return {0, 0};
}

PTBlockArray PTBlockContainerBase::selectedBlocks() const {
    return {};
}

void PTBlockContainerBase::setAllBlocksSelected(bool) {}

unsigned PTBlockContainerBase::dragOperationMaskForBlock(const PTBlock*) const {
    return DragOperationNone;
}

Rect PTBlockContainerBase::documentVisibleRect() const {
    return bounds();
}

// Doing nothing suits the default visible part, whose origin a resize passes back here.
void PTBlockContainerBase::scrollPoint(const Point&) {}
