// The keys of loop and fade blocks in project files: the inner blocks, then each kind's own.
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "blocks/PTFadeBlock.h"
#include "blocks/PTLoopBlock.h"

#include <algorithm>
#include <vector>

QStringList PTContainerBlock::archiveClassNames() const {
    return QStringList{"PTContainerBlock"} + PTBlock::archiveClassNames();
}

void PTContainerBlock::encodeWithCoder(KeyedArchiver& coder) const {
    PTBlock::encodeWithCoder(coder);
    PTBlockArray inner = blocks();
    std::vector<const Coding*> objects;
    for (const auto& b : inner) objects.push_back(b.get());
    coder.encodeObjects(objects, "blocks");
}

void PTContainerBlock::initWithCoder(KeyedUnarchiver& coder) {
    PTBlock::initWithCoder(coder);
    // The canvas widens to its blocks and the block follows it: the stored width gives way.
    auto inner = coder.decodeObjectsOfClassForKey<PTBlock>("blocks");
    setBlocks(PTBlockArray(std::vector<std::shared_ptr<PTBlock>>(inner.begin(), inner.end())));
}

QStringList PTLoopBlock::archiveClassNames() const {
    return QStringList{"PTLoopBlock"} + PTContainerBlock::archiveClassNames();
}

void PTLoopBlock::encodeWithCoder(KeyedArchiver& coder) const {
    PTContainerBlock::encodeWithCoder(coder);
    coder.encodeInt(int32_t(_loopCount), "loopCount");
}

void PTLoopBlock::initWithCoder(KeyedUnarchiver& coder) {
    PTContainerBlock::initWithCoder(coder);
    const int32_t count = coder.decodeIntForKey("loopCount");
    // Read as the field takes an entry: it offers 1 to 1000, so a larger count is held at 1000, and
    // a stored 0 or less (or no count) leaves the count of a new block.
    if (count > 0) setLoopCount(std::min(uint32_t(count), maximumLoopCount));
}

QStringList PTFadeBlock::archiveClassNames() const {
    return QStringList{"PTFadeBlock"} + PTContainerBlock::archiveClassNames();
}

void PTFadeBlock::encodeWithCoder(KeyedArchiver& coder) const {
    PTContainerBlock::encodeWithCoder(coder);
    coder.encodeDouble(_leftValue, "leftValue");
    coder.encodeDouble(_rightValue, "rightValue");
}

void PTFadeBlock::initWithCoder(KeyedUnarchiver& coder) {
    PTContainerBlock::initWithCoder(coder);
    // After the base keys, so the stored values win over the swap of a stored flip.
    setLeftValue(coder.decodeDoubleForKey("leftValue"));
    setRightValue(coder.decodeDoubleForKey("rightValue"));
}
