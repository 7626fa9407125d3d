/*
 * Answers the drag's source as a PTBlock, or null when it is gone or of another type.
 */
#include "platform/DraggingInfo.h"

#include "blocks/PTBlock.h"

PTBlock* DraggingInfo::sourceBlock() const { return qobject_cast<PTBlock*>(_source.data()); }
