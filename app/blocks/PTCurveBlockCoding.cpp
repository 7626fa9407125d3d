// Curve blocks in project files: the block's keys, then the two values.
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "blocks/PTCurveBlock.h"

QStringList PTCurveBlock::archiveClassNames() const { return QStringList{"PTCurveBlock"} + PTBlock::archiveClassNames(); }
QStringList PTLineBlock::archiveClassNames() const { return QStringList{"PTLineBlock"} + PTCurveBlock::archiveClassNames(); }
QStringList PTSineBlock::archiveClassNames() const { return QStringList{"PTSineBlock"} + PTCurveBlock::archiveClassNames(); }

void PTCurveBlock::encodeWithCoder(KeyedArchiver& coder) const {
    PTBlock::encodeWithCoder(coder);
    coder.encodeDouble(_leftValue, "leftValue");
    coder.encodeDouble(_rightValue, "rightValue");
}

void PTCurveBlock::initWithCoder(KeyedUnarchiver& coder) {
    // The base applies the flip, which swaps the initial values; the stored values come after it
    // and win.
    PTBlock::initWithCoder(coder);
    setLeftValue(coder.decodeDoubleForKey("leftValue"));
    setRightValue(coder.decodeDoubleForKey("rightValue"));
}
