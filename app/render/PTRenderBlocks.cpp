/*
 * Turns the stored blocks of a project into objects that can make synthesizers, and writes them
 * back under the same keys. Subclasses call their parent's initWithCoder or encodeWithCoder first,
 * so the common fields are settled before a subclass reads its own; containers rely on this,
 * because fitting their width needs the minimum that the base has just read. Stored values outside
 * the accepted ranges go to coder.refuse, while a few, such as a loop count, are held to a limit
 * instead. When a sound is made, synthesizerWithSampleCount reads the fields without changing
 * them, and loop and fade blocks pass their inner blocks on. The registry at the end ties archive
 * names to the classes built here.
 */
#include "render/PTRenderBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "synthesis/PTFade.h"
#include "synthesis/PTLineSynthesizer.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTPCMSynthesizer.h"
#include "synthesis/PTRandomSynthesizer.h"
#include "synthesis/PTSineSynthesizer.h"
#include "synthesis/PTSynthesizerArray.h"

namespace {

// The largest size a view can take; the desktop program refuses wider blocks.
constexpr float maximumViewSize = float((1 << 24) - 1);


} // namespace

// The pointers are borrowed: the result keeps no block alive and is good only while the block list
// holds them. Order is kept, so the blocks are archived in the order they stand on the canvas.
std::vector<const Coding*> codingsOf(const PTRenderBlockList& blocks) {
    std::vector<const Coding*> list;
    for (const auto& block : blocks) list.push_back(block.get());
    return list;
}

// ---- PTRenderBlock --------------------------------------------------------------------------------

void PTRenderBlock::setWidth(float width) { _width = std::max(width, _minWidth); }

void PTRenderBlock::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeFloat(_width, "width");
    coder.encodeFloat(_minWidth, "minWidth");
    coder.encodeBool(_flipped, "flipped");
    coder.encodeBool(_resizable, "resizable");
    coder.encodeInt(_position, "position");
    coder.encodeColor(_color, "color");
}

void PTRenderBlock::initWithCoder(KeyedUnarchiver& coder) {
    const float width = coder.decodeFloatForKey("width");
    const float minWidth = coder.decodeFloatForKey("minWidth");
    // Both numbers are checked before either is stored. 0 and the limit itself, 16777215, are
    // accepted.
    for (float w : {width, minWidth})
        if (w < 0 || w > maximumViewSize) coder.refuse(QStringLiteral("a block width of %1 points").arg(w));
    // The width is clamped to the class's minimum; a stored minimum then replaces it and widens
    // the block when larger.
    setWidth(width);
    // For a line block, whose own minimum is 20, a stored width of 10 becomes 20 above. A stored
    // minimum of 30 then raises the width to 30, while a stored minimum of 5 leaves it at 20 and
    // only lowers the minimum.
    _minWidth = minWidth;
    if (_minWidth > _width) _width = _minWidth;
    _flipped = coder.decodeBoolForKey("flipped");
    _resizable = coder.decodeBoolForKey("resizable");
    const int32_t position = coder.decodeIntForKey("position");
    // 0 is accepted although the enum has no name for it. Lower, 3, is the largest position.
    if (position < 0 || position > Lower) coder.refuse(QStringLiteral("%1 is not a block position").arg(position));
    // allowsDoubleSize is virtual: random, container and sound blocks answer true, while line and
    // sine blocks keep the base's false.
    if (position == Both && !allowsDoubleSize())
        coder.refuse(QStringLiteral("this block cannot take both halves of the canvas"));
    _position = position;
    _color = coder.decodeColorForKey("color");
}

// ---- Curve blocks ----------------------------------------------------------------------------------

void PTRenderCurveBlock::encodeWithCoder(KeyedArchiver& coder) const {
    PTRenderBlock::encodeWithCoder(coder);
    coder.encodeDouble(_leftValue, "leftValue");
    coder.encodeDouble(_rightValue, "rightValue");
}

void PTRenderCurveBlock::initWithCoder(KeyedUnarchiver& coder) {
    PTRenderBlock::initWithCoder(coder);
    // A stored flip swapped the initial values; the stored values win over it.
    _leftValue = coder.decodeDoubleForKey("leftValue");
    _rightValue = coder.decodeDoubleForKey("rightValue");
}

std::shared_ptr<PTSynthesizer> PTRenderLineBlock::synthesizerWithSampleCount(uint32_t sampleCount) const {
    // The flag is true for Lower alone, so position 0 is treated like Upper.
    return std::make_shared<PTLineSynthesizer>(_leftValue, _rightValue, _position == Lower, sampleCount);
}

std::shared_ptr<PTSynthesizer> PTRenderSineBlock::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return std::make_shared<PTSineSynthesizer>(_leftValue, _rightValue, _position == Lower, sampleCount);
}

// ---- Random block ----------------------------------------------------------------------------------

PTRenderRandomBlock::PTRenderRandomBlock() : PTRenderBlock(300, 55) {
    // Maps a rand() of 0 to -1.0 and one of 2147483647 to 1.0. Each new random block takes 200
    // values from the process-wide rand() sequence, also when initWithCoder replaces the nodes
    // afterwards.
    for (int i = 0; i < 200; ++i) _nodes.push_back(double(std::rand()) / 2147483647.0 * 2.0 - 1.0);
}

size_t PTRenderRandomBlock::usedNodeCount() const {
    // A randomness of 0.2 gives about 41.6, so 41 nodes are used; 1 gives all 200 of a new block,
    // and 0 still gives 2.
    const float n = _randomness * 198.0f + 2.0f;
    // The range is tested before the cast because converting a float that does not fit uint32_t is
    // undefined. The test is written as !(n > 0) so that NaN also ends at 0. setRandomness does
    // not clamp, so such values can arrive from code.
    const uint32_t count = !(n > 0.0f) ? 0 : n >= 4294967295.0f ? 4294967295u : uint32_t(n);
    return std::min<size_t>(count, _nodes.size());
}

void PTRenderRandomBlock::encodeWithCoder(KeyedArchiver& coder) const {
    PTRenderBlock::encodeWithCoder(coder);
    coder.encodeDoubles(_nodes, "nodes");
    coder.encodeFloat(_randomness, "randomness");
}

void PTRenderRandomBlock::initWithCoder(KeyedUnarchiver& coder) {
    PTRenderBlock::initWithCoder(coder);
    // As the random block reads them: the stored nodes whatever their number (none when absent:
    // silent), and a randomness held to 0 to 1 as the block's slider holds it.
    _nodes = coder.decodeDoublesForKey("nodes").value_or(std::vector<double>{});
    _randomness = std::clamp(coder.decodeFloatForKey("randomness"), 0.0f, 1.0f);
}

std::shared_ptr<PTSynthesizer> PTRenderRandomBlock::synthesizerWithSampleCount(uint32_t sampleCount) const {
    // Works on a copy, so the stored nodes keep their signs and can be used again after a change
    // of position.
    std::vector<double> used(_nodes.begin(), _nodes.begin() + std::ptrdiff_t(usedNodeCount()));
    // A block on one half of the canvas folds its nodes onto that half: -0.4 becomes 0.4 for Upper
    // and stays -0.4 for Lower. With Both, the signs are left alone.
    if (_position != Both)
        for (double& v : used) v = _position == Lower ? -std::fabs(v) : std::fabs(v);
    return std::make_shared<PTRandomSynthesizer>(used, sampleCount);
}

// ---- Container blocks -------------------------------------------------------------------------------

void PTRenderContainerBlock::setBlocks(PTRenderBlockList blocks) {
    _blocks = std::move(blocks);
    if (_blocks.empty()) return; // the inner canvas keeps its size, and so does the block
    // The inner canvas lays its blocks side by side from x = 0 and is as wide as they are; the
    // block then fits its side bars around it.
    float canvasWidth = 0;
    // Every entry must be a real block, since width() is called on each without a null check.
    for (const auto& block : _blocks) canvasWidth += block->width();
    // In a new loop block, two inner blocks 50 wide give 40 + 100 + 10 = 150. setWidth still
    // applies the minimum, so a larger stored minimum wins over the fitted width.
    setWidth(_leftInset + canvasWidth + _rightInset);
}

void PTRenderContainerBlock::encodeWithCoder(KeyedArchiver& coder) const {
    PTRenderBlock::encodeWithCoder(coder);
    coder.encodeObjects(codingsOf(_blocks), "blocks");
}

void PTRenderContainerBlock::initWithCoder(KeyedUnarchiver& coder) {
    PTRenderBlock::initWithCoder(coder);
    // Replaces the width the base has just read, unless the archive holds no inner blocks; then
    // the stored width stands.
    setBlocks(coder.decodeObjectsOfClassForKey<PTRenderBlock>("blocks"));
}

void PTRenderLoopBlock::encodeWithCoder(KeyedArchiver& coder) const {
    PTRenderContainerBlock::encodeWithCoder(coder);
    coder.encodeInt(int32_t(_loopCount), "loopCount");
}

void PTRenderLoopBlock::initWithCoder(KeyedUnarchiver& coder) {
    PTRenderContainerBlock::initWithCoder(coder);
    // As the block's field takes an entry: 1 to 1000, a larger count held at 1000; a stored 0 or
    // less (or no count) leaves the count of a new block.
    const int32_t count = coder.decodeIntForKey("loopCount");
    // The count is still signed here, so -1 is dropped by the test instead of becoming a huge
    // unsigned number. 5000 is held at 1000 and 0 leaves the default of 2.
    if (count > 0) setLoopCount(uint32_t(std::min(count, maximumLoopCount)));
}

std::shared_ptr<PTSynthesizer> PTRenderLoopBlock::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return std::make_shared<PTOscillator>(PTSynthesizableArray(_blocks), _loopCount, sampleCount);
}

void PTRenderFadeBlock::encodeWithCoder(KeyedArchiver& coder) const {
    PTRenderContainerBlock::encodeWithCoder(coder);
    coder.encodeDouble(_leftValue, "leftValue");
    coder.encodeDouble(_rightValue, "rightValue");
}

void PTRenderFadeBlock::initWithCoder(KeyedUnarchiver& coder) {
    PTRenderContainerBlock::initWithCoder(coder);
    _leftValue = coder.decodeDoubleForKey("leftValue");
    _rightValue = coder.decodeDoubleForKey("rightValue");
}

std::shared_ptr<PTSynthesizer> PTRenderFadeBlock::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return std::make_shared<PTFade>(PTSynthesizableArray(_blocks), _leftValue, _rightValue, sampleCount);
}

// ---- Sound block --------------------------------------------------------------------------------------

void PTRenderSoundBlock::setSourceBlocks(PTRenderBlockList waveForm, PTRenderBlockList amplitude,
                                         PTRenderBlockList frequency) {
    // The three lists are only kept, read and written with the block. The synthesizer is made from
    // the clip alone, so changing them does not change what is heard until a new clip is set.
    _waveFormBlocks = std::move(waveForm);
    _amplitudeBlocks = std::move(amplitude);
    _frequencyBlocks = std::move(frequency);
}

void PTRenderSoundBlock::encodeWithCoder(KeyedArchiver& coder) const {
    PTRenderBlock::encodeWithCoder(coder);
    coder.encodeObject(_audioClip.get(), "audioClip");
    coder.encodeObjects(codingsOf(_waveFormBlocks), "waveFormBlocks");
    coder.encodeObjects(codingsOf(_amplitudeBlocks), "amplitudeBlocks");
    coder.encodeObjects(codingsOf(_frequencyBlocks), "frequencyBlocks");
    coder.encodeDouble(_middleFrequency, "middleFrequency");
}

void PTRenderSoundBlock::initWithCoder(KeyedUnarchiver& coder) {
    PTRenderBlock::initWithCoder(coder);
    _audioClip = coder.decodeObjectOfClassForKey<PTAudioClip>("audioClip");
    // As the program's sound block: playing, drawing and using it as material need its sound.
    if (!_audioClip) coder.refuse(QStringLiteral("a sound block without its sound"));
    _waveFormBlocks = coder.decodeObjectsOfClassForKey<PTRenderBlock>("waveFormBlocks");
    _amplitudeBlocks = coder.decodeObjectsOfClassForKey<PTRenderBlock>("amplitudeBlocks");
    _frequencyBlocks = coder.decodeObjectsOfClassForKey<PTRenderBlock>("frequencyBlocks");
    _middleFrequency = coder.decodeDoubleForKey("middleFrequency");
}

std::shared_ptr<PTSynthesizer> PTRenderSoundBlock::synthesizerWithSampleCount(uint32_t sampleCount) const {
    // A block built in code has no clip until setAudioClip is called, and the line below
    // dereferences it. Callers have to expect a null result.
    if (!_audioClip) return nullptr;
    return std::make_shared<PTPCMSynthesizer>(*_audioClip, sampleCount);
}

// ---- Registry ---------------------------------------------------------------------------------------------

void registerRenderClasses(KeyedClassRegistry& registry) {
    // For the six blocks, each name equals the first entry of the class's archiveClassNames, and
    // the two must be changed together. The curve and container classes are not listed: they are
    // bases with protected constructors.
    registry.registerClass<PTRenderLineBlock>("PTLineBlock");
    registry.registerClass<PTRenderSineBlock>("PTSineBlock");
    registry.registerClass<PTRenderRandomBlock>("PTRandomBlock");
    registry.registerClass<PTRenderLoopBlock>("PTLoopBlock");
    registry.registerClass<PTRenderFadeBlock>("PTFadeBlock");
    registry.registerClass<PTRenderSoundBlock>("PTSoundBlock");
    registry.registerClass<PTAudioClip>("PTAudioClip");
}
