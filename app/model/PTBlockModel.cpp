#include "model/PTBlockModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "model/PTPlacement.h"
#include "synthesis/PTFade.h"
#include "synthesis/PTLineSynthesizer.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTPCMSynthesizer.h"
#include "synthesis/PTRandomSynthesizer.h"
#include "synthesis/PTSineSynthesizer.h"
#include "synthesis/PTSynthesizerArray.h"

std::vector<const Coding*> codingsOf(const PTBlockModelList& blocks) {
    std::vector<const Coding*> list;
    for (const auto& block : blocks) list.push_back(block.get());
    return list;
}

PTBlockModelList cloneAll(const PTBlockModelList& blocks) {
    PTBlockModelList copies;
    copies.reserve(blocks.size());
    for (const auto& block : blocks) copies.push_back(block->clone());
    return copies;
}

// ---- PTBlockModel --------------------------------------------------------------------------------

std::shared_ptr<PTBlockModel> PTBlockModel::clone() const { return std::shared_ptr<PTBlockModel>(new PTBlockModel(*this)); }

void PTBlockModel::setWidth(float width) { _width = std::max(width, _minWidth); }

void PTBlockModel::setMinWidth(float minWidth) {
    _minWidth = minWidth;
    if (_minWidth > _width) _width = _minWidth;
}

void PTBlockModel::setFlipped(bool flipped) { _flipped = flipped; }

std::shared_ptr<PTSynthesizer> PTBlockModel::synthesizerWithSampleCount(uint32_t) const { return nullptr; }

void PTBlockModel::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeFloat(_width, "width");
    coder.encodeFloat(_minWidth, "minWidth");
    coder.encodeBool(_flipped, "flipped");
    coder.encodeBool(_resizable, "resizable");
    coder.encodeInt(_position, "position");
    coder.encodeColor(_color, "color");
    if (_locked) coder.encodeBool(true, "locked");
}

void PTBlockModel::initWithCoder(KeyedUnarchiver& coder) {
    const float width = coder.decodeFloatForKey("width");
    const float minWidth = coder.decodeFloatForKey("minWidth");
    for (float w : {width, minWidth})
        if (w < 0 || w > maximumWidth) coder.refuse(QStringLiteral("a block width of %1 points").arg(w));
    // The width is clamped to the class's minimum; a stored minimum then replaces it and widens
    // the block when larger.
    setWidth(width);
    setMinWidth(minWidth);
    setFlipped(coder.decodeBoolForKey("flipped"));
    _resizable = coder.decodeBoolForKey("resizable");
    const int32_t position = coder.decodeIntForKey("position");
    if (!PTPlacement::isPositionOf(*this, position))
        coder.refuse(position == Both ? QStringLiteral("this block cannot take both halves of the canvas")
                                      : QStringLiteral("%1 is not a block position").arg(position));
    _position = position;
    _color = coder.decodeColorForKey("color");
    _locked = coder.decodeBoolForKey("locked");
}

// ---- Curve blocks ----------------------------------------------------------------------------------

void PTCurveBlockModel::setFlipped(bool flipped) {
    if (flipped == _flipped) return;
    PTBlockModel::setFlipped(flipped);
    std::swap(_leftValue, _rightValue);
}

void PTCurveBlockModel::encodeWithCoder(KeyedArchiver& coder) const {
    PTBlockModel::encodeWithCoder(coder);
    coder.encodeDouble(_leftValue, "leftValue");
    coder.encodeDouble(_rightValue, "rightValue");
}

void PTCurveBlockModel::initWithCoder(KeyedUnarchiver& coder) {
    PTBlockModel::initWithCoder(coder);
    // A stored flip swapped the initial values; the stored values win over it.
    _leftValue = coder.decodeDoubleForKey("leftValue");
    _rightValue = coder.decodeDoubleForKey("rightValue");
}

std::shared_ptr<PTSynthesizer> PTLineBlockModel::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return std::make_shared<PTLineSynthesizer>(_leftValue, _rightValue, _position == Lower, sampleCount);
}

std::shared_ptr<PTSynthesizer> PTSineBlockModel::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return std::make_shared<PTSineSynthesizer>(_leftValue, _rightValue, _position == Lower, sampleCount);
}

// ---- Random block ----------------------------------------------------------------------------------

PTRandomBlockModel::PTRandomBlockModel() : PTBlockModel(300, 55) { randomize(); }

void PTRandomBlockModel::randomize() {
    _nodes.clear();
    _nodes.reserve(nodeTotal);
    for (int i = 0; i < nodeTotal; ++i) _nodes.push_back(double(std::rand()) / 2147483647.0 * 2.0 - 1.0);
}

uint32_t PTRandomBlockModel::nodeCount() const {
    const float n = _randomness * 198.0f + 2.0f;
    return !(n > 0.0f) ? 0 : n >= 4294967295.0f ? 4294967295u : uint32_t(n);
}

size_t PTRandomBlockModel::usedNodeCount() const { return std::min<size_t>(nodeCount(), _nodes.size()); }

void PTRandomBlockModel::encodeWithCoder(KeyedArchiver& coder) const {
    PTBlockModel::encodeWithCoder(coder);
    coder.encodeDoubles(_nodes, "nodes");
    coder.encodeFloat(_randomness, "randomness");
}

void PTRandomBlockModel::initWithCoder(KeyedUnarchiver& coder) {
    PTBlockModel::initWithCoder(coder);
    // As the random block reads them: the stored nodes whatever their number (none when absent:
    // silent), and a randomness held to 0 to 1 as the block's slider holds it.
    _nodes = coder.decodeDoublesForKey("nodes").value_or(std::vector<double>{});
    _randomness = std::clamp(coder.decodeFloatForKey("randomness"), 0.0f, 1.0f);
}

std::shared_ptr<PTSynthesizer> PTRandomBlockModel::synthesizerWithSampleCount(uint32_t sampleCount) const {
    std::vector<double> used(_nodes.begin(), _nodes.begin() + std::ptrdiff_t(usedNodeCount()));
    if (_position != Both)
        for (double& v : used) v = _position == Lower ? -std::fabs(v) : std::fabs(v);
    return std::make_shared<PTRandomSynthesizer>(used, sampleCount);
}

// ---- Container blocks -------------------------------------------------------------------------------

std::shared_ptr<PTBlockModel> PTContainerBlockModel::clone() const {
    auto copy = std::shared_ptr<PTContainerBlockModel>(new PTContainerBlockModel(*this));
    copy->_blocks = cloneAll(_blocks);
    return copy;
}

std::shared_ptr<PTBlockModel> PTLoopBlockModel::clone() const {
    auto copy = std::make_shared<PTLoopBlockModel>(*this);
    copy->_blocks = cloneAll(_blocks);
    return copy;
}

std::shared_ptr<PTBlockModel> PTFadeBlockModel::clone() const {
    auto copy = std::make_shared<PTFadeBlockModel>(*this);
    copy->_blocks = cloneAll(_blocks);
    return copy;
}

void PTFadeBlockModel::setFlipped(bool flipped) {
    if (flipped == _flipped) return;
    PTContainerBlockModel::setFlipped(flipped);
    std::swap(_leftValue, _rightValue);
}

void PTContainerBlockModel::setBlocks(PTBlockModelList blocks) {
    _blocks = std::move(blocks);
    if (_blocks.empty()) return; // the inner canvas keeps its size, and so does the block
    // The inner canvas lays its blocks side by side from x = 0 and is as wide as they are; the
    // block then fits its side bars around it.
    float canvasWidth = 0;
    for (const auto& block : _blocks) canvasWidth += block->width();
    setWidth(_leftInset + canvasWidth + _rightInset);
}

void PTContainerBlockModel::encodeWithCoder(KeyedArchiver& coder) const {
    PTBlockModel::encodeWithCoder(coder);
    coder.encodeObjects(codingsOf(_blocks), "blocks");
}

void PTContainerBlockModel::initWithCoder(KeyedUnarchiver& coder) {
    PTBlockModel::initWithCoder(coder);
    setBlocks(coder.decodeObjectsOfClassForKey<PTBlockModel>("blocks"));
}

void PTLoopBlockModel::encodeWithCoder(KeyedArchiver& coder) const {
    PTContainerBlockModel::encodeWithCoder(coder);
    coder.encodeInt(int32_t(_loopCount), "loopCount");
}

void PTLoopBlockModel::initWithCoder(KeyedUnarchiver& coder) {
    PTContainerBlockModel::initWithCoder(coder);
    // As the block's field takes an entry: 1 to 1000, a larger count held at 1000; a stored 0 or
    // less (or no count) leaves the count of a new block.
    const int32_t count = coder.decodeIntForKey("loopCount");
    if (count > 0) setLoopCount(uint32_t(std::min(count, maximumLoopCount)));
}

std::unique_ptr<PTOscillator> makeSoundOscillator(const PTBlockModelList& waveForm, const PTBlockModelList& amplitude,
                                                  const PTBlockModelList& frequency, double middleFrequency,
                                                  double samplingRate, uint32_t sampleCount) {
    const PTSynthesizableArray w(waveForm), a(amplitude), f(frequency);
    return std::make_unique<PTOscillator>(w, a, f, middleFrequency, samplingRate, sampleCount);
}

std::shared_ptr<PTSynthesizer> PTLoopBlockModel::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return std::make_shared<PTOscillator>(PTSynthesizableArray(_blocks), _loopCount, sampleCount);
}

void PTFadeBlockModel::encodeWithCoder(KeyedArchiver& coder) const {
    PTContainerBlockModel::encodeWithCoder(coder);
    coder.encodeDouble(_leftValue, "leftValue");
    coder.encodeDouble(_rightValue, "rightValue");
}

void PTFadeBlockModel::initWithCoder(KeyedUnarchiver& coder) {
    PTContainerBlockModel::initWithCoder(coder);
    _leftValue = coder.decodeDoubleForKey("leftValue");
    _rightValue = coder.decodeDoubleForKey("rightValue");
}

std::shared_ptr<PTSynthesizer> PTFadeBlockModel::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return std::make_shared<PTFade>(PTSynthesizableArray(_blocks), _leftValue, _rightValue, sampleCount);
}

// ---- Sound block --------------------------------------------------------------------------------------

void PTSoundBlockModel::setSourceBlocks(PTBlockModelList waveForm, PTBlockModelList amplitude,
                                         PTBlockModelList frequency) {
    _waveFormBlocks = std::move(waveForm);
    _amplitudeBlocks = std::move(amplitude);
    _frequencyBlocks = std::move(frequency);
}

void PTSoundBlockModel::encodeWithCoder(KeyedArchiver& coder) const {
    PTBlockModel::encodeWithCoder(coder);
    coder.encodeObject(_audioClip.get(), "audioClip");
    coder.encodeObjects(codingsOf(_waveFormBlocks), "waveFormBlocks");
    coder.encodeObjects(codingsOf(_amplitudeBlocks), "amplitudeBlocks");
    coder.encodeObjects(codingsOf(_frequencyBlocks), "frequencyBlocks");
    coder.encodeDouble(_middleFrequency, "middleFrequency");
}

void PTSoundBlockModel::initWithCoder(KeyedUnarchiver& coder) {
    PTBlockModel::initWithCoder(coder);
    _audioClip = coder.decodeObjectOfClassForKey<PTAudioClip>("audioClip");
    // As the program's sound block: playing, drawing and using it as material need its sound.
    if (!_audioClip) coder.refuse(QStringLiteral("a sound block without its sound"));
    _waveFormBlocks = coder.decodeObjectsOfClassForKey<PTBlockModel>("waveFormBlocks");
    _amplitudeBlocks = coder.decodeObjectsOfClassForKey<PTBlockModel>("amplitudeBlocks");
    _frequencyBlocks = coder.decodeObjectsOfClassForKey<PTBlockModel>("frequencyBlocks");
    _middleFrequency = coder.decodeDoubleForKey("middleFrequency");
}

std::shared_ptr<PTSynthesizer> PTSoundBlockModel::synthesizerWithSampleCount(uint32_t sampleCount) const {
    if (!_audioClip) return nullptr;
    return std::make_shared<PTPCMSynthesizer>(*_audioClip, sampleCount);
}

// ---- Registry ---------------------------------------------------------------------------------------------

const KeyedClassRegistry& projectModelClasses() {
    static const KeyedClassRegistry registry = [] {
        KeyedClassRegistry r;
        registerModelClasses(r);
        return r;
    }();
    return registry;
}

void registerModelClasses(KeyedClassRegistry& registry) {
    registry.registerClass<PTLineBlockModel>("PTLineBlock");
    registry.registerClass<PTSineBlockModel>("PTSineBlock");
    registry.registerClass<PTRandomBlockModel>("PTRandomBlock");
    registry.registerClass<PTLoopBlockModel>("PTLoopBlock");
    registry.registerClass<PTFadeBlockModel>("PTFadeBlock");
    registry.registerClass<PTSoundBlockModel>("PTSoundBlock");
    registry.registerClass<PTAudioClip>("PTAudioClip");
}
