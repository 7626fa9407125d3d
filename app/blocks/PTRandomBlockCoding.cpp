// Random blocks in project files: the block's keys, then all nodes and the randomness.
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "blocks/PTRandomBlock.h"

#include <algorithm>

QStringList PTRandomBlock::archiveClassNames() const { return QStringList{"PTRandomBlock"} + PTBlock::archiveClassNames(); }

void PTRandomBlock::encodeWithCoder(KeyedArchiver& coder) const {
    PTBlock::encodeWithCoder(coder);
    coder.encodeDoubles(_nodes, "nodes");
    coder.encodeFloat(_randomness, "randomness");
}

void PTRandomBlock::initWithCoder(KeyedUnarchiver& coder) {
    PTBlock::initWithCoder(coder);
    // The stored list is taken whatever its length: the block uses no more nodes than it holds
    // (a block without nodes is silent and flat), so a short list cannot be read past. An absent
    // list reads as none, as any absent object does.
    setNodes(coder.decodeDoublesForKey("nodes").value_or(std::vector<double>{}));
    const float randomness = coder.decodeFloatForKey("randomness");
    // The slider and the node count know 0 to 1 only: a value beyond is held at the nearer end, as
    // the slider would show it. (The reader refuses values that are not finite numbers.)
    setRandomness(std::clamp(randomness, 0.0f, 1.0f));
}
