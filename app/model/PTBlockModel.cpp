/*
 * Implements the editable blocks: their change notices, copying, archiving and conversion into
 * synthesizers. An edit ends in contentsChanged, which a PTBlockListModel passes on from its
 * blocks and a container from its inner list, so a change deep inside reaches the outermost
 * listener. For playing, synthesizerWithSampleCount builds a synthesizer from a block's own values
 * or clip, or from the nested blocks of a loop or fade. Archiving starts at the base class: the
 * overrides call their parent's version first, and reading depends on that order, because stored
 * subclass values replace what the base reading caused.
 */
#include "model/PTBlockModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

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

// The pointers are borrowed: they hold only as long as the blocks in the list stay alive.
std::vector<const Coding*> codingsOf(const PTBlockModelList& blocks) {
    std::vector<const Coding*> list;
    for (const auto& block : blocks) list.push_back(block.get());
    return list;
}

// A deep copy: containers clone their inner blocks in turn. Each entry is dereferenced, so the
// list must hold no null.
PTBlockModelList cloneAll(const PTBlockModelList& blocks) {
    PTBlockModelList copies;
    copies.reserve(blocks.size());
    for (const auto& block : blocks) copies.push_back(block->clone());
    return copies;
}

// ---- PTBlockModel --------------------------------------------------------------------------------

PTBlockModel::PTBlockModel(const PTBlockModel& other)
    : QObject(), Coding(other), PTSequenceMember(other), _width(other._width), _minWidth(other._minWidth),
      _flipped(other._flipped), _resizable(other._resizable), _position(other._position), _color(other._color),
      _allowsDoubleSize(other._allowsDoubleSize), _locked(other._locked) {}

// The copy constructor starts a fresh QObject, so the copy takes over the values but none of the
// signal connections.
std::shared_ptr<PTBlockModel> PTBlockModel::clone() const { return std::shared_ptr<PTBlockModel>(new PTBlockModel(*this)); }

// Lists and containers listen to contentsChanged; changed tells of this block's own values and is
// not passed upwards.
void PTBlockModel::didChange() {
    emit changed();
    emit contentsChanged();
}

// A width below the minimum is raised to it: asking for 40 with a minimum of 55 gives 55.
void PTBlockModel::setWidth(float width) { assign(_width, std::max(width, _minWidth)); }

void PTBlockModel::setMinWidth(float minWidth) {
    // Raising the minimum can widen the block, but lowering it never narrows it: a width of 60
    // becomes 80 under a minimum of 80 and stays 80 when the minimum returns to 55. Both values
    // are stored before the one notice, so a listener never sees a width below the minimum.
    const float width = std::max(_width, minWidth);
    if (minWidth == _minWidth && width == _width) return;
    _minWidth = minWidth;
    _width = width;
    didChange();
}

void PTBlockModel::setFlipped(bool flipped) { assign(_flipped, flipped); }

// A block kind that does not override this has no synthesizer, so callers must be ready for null.
std::shared_ptr<PTSynthesizer> PTBlockModel::synthesizerWithSampleCount(uint32_t) const { return nullptr; }

void PTBlockModel::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeFloat(_width, "width");
    coder.encodeFloat(_minWidth, "minWidth");
    coder.encodeBool(_flipped, "flipped");
    coder.encodeBool(_resizable, "resizable");
    coder.encodeInt(_position, "position");
    coder.encodeColor(_color, "color");
    // Written for locked blocks only, so reading relies on a missing key counting as false.
    if (_locked) coder.encodeBool(true, "locked");
}

void PTBlockModel::initWithCoder(KeyedUnarchiver& coder) {
    const float width = coder.decodeFloatForKey("width");
    const float minWidth = coder.decodeFloatForKey("minWidth");
    // Both values are checked before either setter runs, since the setters would otherwise widen a
    // negative width without complaint.
    for (float w : {width, minWidth})
        if (w < 0 || w > maximumWidth) coder.refuse(QStringLiteral("a block width of %1 points").arg(w));
    // The width is clamped to the class's minimum; a stored minimum then replaces it and widens
    // the block when larger.
    setWidth(width);
    // With a class minimum of 55, a stored width of 40 and minimum of 30 end as a width of 55 and
    // a minimum of 30.
    setMinWidth(minWidth);
    // Goes through the setter, so in curve and fade blocks it also swaps the end values; their own
    // reading then overwrites those.
    setFlipped(coder.decodeBoolForKey("flipped"));
    _resizable = coder.decodeBoolForKey("resizable");
    const int32_t position = coder.decodeIntForKey("position");
    // Asked of this very block, because which positions are allowed can depend on its kind. The
    // value is checked before it is stored.
    if (!PTPlacement::isPositionOf(*this, position))
        coder.refuse(position == Both ? QStringLiteral("this block cannot take both halves of the canvas")
                                      : QStringLiteral("%1 is not a block position").arg(position));
    _position = position;
    _color = coder.decodeColorForKey("color");
    _locked = coder.decodeBoolForKey("locked");
}

// ---- Curve blocks ----------------------------------------------------------------------------------

void PTCurveBlockModel::setValues(double left, double right) {
    // Both ends change under a single notice, and setting equal values gives none.
    if (left == _leftValue && right == _rightValue) return;
    _leftValue = left, _rightValue = right;
    didChange();
}

void PTCurveBlockModel::setFlipped(bool flipped) {
    // This test must come before the swap: without it, a call that repeats the present state would
    // exchange the ends and leave the flag as it was.
    if (flipped == _flipped) return;
    // Ends of -1 and 0.5 become 0.5 and -1. The swap comes before the base call, so listeners told
    // of the flip already read the new ends.
    std::swap(_leftValue, _rightValue); // told with the flip
    PTBlockModel::setFlipped(flipped);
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
    // Any position other than Lower passes false here, Both included.
    return std::make_shared<PTLineSynthesizer>(_leftValue, _rightValue, _position == Lower, sampleCount);
}

std::shared_ptr<PTSynthesizer> PTSineBlockModel::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return std::make_shared<PTSineSynthesizer>(_leftValue, _rightValue, _position == Lower, sampleCount);
}

// ---- Random block ----------------------------------------------------------------------------------

PTRandomBlockModel::PTRandomBlockModel() : PTBlockModel(300, 55) { randomize(); }

// Always draws the full nodeTotal, whatever the randomness, so moving the randomness later uses
// more or fewer of the same nodes instead of new ones.
void PTRandomBlockModel::randomize() {
    _nodes.clear();
    _nodes.reserve(nodeTotal);
    // Where std::rand runs up to 2147483647, as with glibc, a draw of 0 gives -1 and the largest
    // gives 1.
    for (int i = 0; i < nodeTotal; ++i) _nodes.push_back(double(std::rand()) / 2147483647.0 * 2.0 - 1.0);
    didChange();
}

uint32_t PTRandomBlockModel::nodeCount() const {
    // Randomness 0 gives 2 nodes, 0.5 gives 101 and 1 gives 200. The guards below matter because
    // converting a NaN, a negative or a too large float to uint32_t is undefined.
    const float n = _randomness * 198.0f + 2.0f;
    return !(n > 0.0f) ? 0 : n >= 4294967295.0f ? 4294967295u : uint32_t(n);
}

// An archive may hold fewer nodes than the randomness asks for: with 50 stored and a randomness of
// 1, 50 are used, not 200. This keeps the copy made for the synthesizer within the vector.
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
    // Works on a copy of the leading nodes, so the stored ones keep their signs and a later change
    // of position can show them again.
    std::vector<double> used(_nodes.begin(), _nodes.begin() + std::ptrdiff_t(usedNodeCount()));
    // In one half of the canvas the nodes are folded to that side: -0.4 becomes 0.4 in the upper
    // half, and 0.4 becomes -0.4 in the lower one.
    if (_position != Both)
        for (double& v : used) v = _position == Lower ? -std::fabs(v) : std::fabs(v);
    return std::make_shared<PTRandomSynthesizer>(used, sampleCount);
}

// ---- Container blocks -------------------------------------------------------------------------------

// ---- Lists of blocks -----------------------------------------------------------------------------

int PTBlockListModel::indexOf(const PTBlockModel* block) const {
    // Compares addresses, not contents, so a clone of a listed block is not found.
    for (size_t i = 0; i < _blocks.size(); ++i)
        if (_blocks[i].get() == block) return int(i);
    return -1;
}

// Connects signal to signal. Each call adds a connection, so a block watched twice would be
// reported twice; removal and replacement therefore disconnect.
void PTBlockListModel::watch(PTBlockModel* block) {
    connect(block, &PTBlockModel::contentsChanged, this, &PTBlockListModel::contentsChanged);
}

bool PTBlockListModel::insert(size_t index, std::shared_ptr<PTBlockModel> block) {
    // A block already in the list is refused, which also keeps it from being watched a second
    // time.
    if (!block || dynamic_cast<const PTPlaceholderBlockModel*>(block.get()) || indexOf(block.get()) >= 0) return false;
    index = std::min(index, _blocks.size());
    // Must come before the insertion, which moves the pointer out and leaves block empty.
    watch(block.get());
    _blocks.insert(_blocks.begin() + std::ptrdiff_t(index), std::move(block));
    emit inserted(int(index));
    emit contentsChanged();
    return true;
}

std::shared_ptr<PTBlockModel> PTBlockListModel::removeAt(size_t index) {
    if (index >= _blocks.size()) return nullptr;
    std::shared_ptr<PTBlockModel> block = std::move(_blocks[index]);
    _blocks.erase(_blocks.begin() + std::ptrdiff_t(index));
    // Cuts only the connections from this block to this list; other listeners of the block keep
    // theirs.
    disconnect(block.get(), nullptr, this, nullptr);
    // Sent after the erasure, so a listener sees the shorter list, while the local pointer keeps
    // the removed block alive.
    emit removed(int(index));
    emit contentsChanged();
    return block;
}

bool PTBlockListModel::move(size_t from, size_t to) {
    if (_blocks.empty() || from >= _blocks.size()) return false;
    // The target is the index after the block has been taken out: moving 0 to 2 in A, B, C gives
    // B, C, A. A target past the end means the last place.
    to = std::min(to, _blocks.size() - 1);
    if (from == to) return false;
    auto block = std::move(_blocks[from]);
    _blocks.erase(_blocks.begin() + std::ptrdiff_t(from));
    _blocks.insert(_blocks.begin() + std::ptrdiff_t(to), std::move(block));
    emit moved(int(from), int(to));
    emit contentsChanged();
    return true;
}

void PTBlockListModel::setBlocks(PTBlockModelList blocks) {
    std::erase_if(blocks, [](const auto& b) { return !b || dynamic_cast<const PTPlaceholderBlockModel*>(b.get()); });
    // Compares pointers, so the same blocks in the same order count as no change, even if their
    // contents were edited.
    if (blocks == _blocks) return;
    // The old blocks are disconnected before the new ones are watched, so a block in both lists
    // ends with one connection.
    for (const auto& block : _blocks) disconnect(block.get(), nullptr, this, nullptr);
    _blocks = std::move(blocks);
    for (const auto& block : _blocks) watch(block.get());
    emit reset();
    emit contentsChanged();
}

// ---- Container blocks -------------------------------------------------------------------------------

PTContainerBlockModel::PTContainerBlockModel(const PTContainerBlockModel& other)
    : PTBlockModel(other), _inner(cloneAll(other.blocks())), _leftInset(other._leftInset),
      _rightInset(other._rightInset) {
    // Connections are not copied with the object, so the copy has to link its own inner list.
    forwardInnerChanges();
}

// Inner edits come out as contentsChanged but not as changed, since the container's own values are
// the same.
void PTContainerBlockModel::forwardInnerChanges() {
    connect(&_inner, &PTBlockListModel::contentsChanged, this, &PTBlockModel::contentsChanged);
}

std::shared_ptr<PTBlockModel> PTContainerBlockModel::clone() const {
    return std::shared_ptr<PTContainerBlockModel>(new PTContainerBlockModel(*this));
}

// Copies as the full type; the container's clone would make a plain container and drop the loop
// count.
std::shared_ptr<PTBlockModel> PTLoopBlockModel::clone() const { return std::make_shared<PTLoopBlockModel>(*this); }

std::shared_ptr<PTBlockModel> PTFadeBlockModel::clone() const { return std::make_shared<PTFadeBlockModel>(*this); }

void PTFadeBlockModel::setValues(double left, double right) {
    if (left == _leftValue && right == _rightValue) return;
    _leftValue = left, _rightValue = right;
    didChange();
}

void PTFadeBlockModel::setFlipped(bool flipped) {
    // Tested before the swap for the same reason as in the curve blocks: repeating the present
    // state must not exchange the ends.
    if (flipped == _flipped) return;
    std::swap(_leftValue, _rightValue); // told with the flip
    PTContainerBlockModel::setFlipped(flipped);
}

void PTContainerBlockModel::setBlocks(PTBlockModelList blocks) {
    _inner.setBlocks(std::move(blocks));
    // Tested on the inner list, after placeholders and nulls have been dropped, so a list of
    // nothing but those counts as empty.
    if (_inner.empty()) return; // the inner canvas keeps its size, and so does the block
    // The inner canvas lays its blocks side by side from x = 0 and is as wide as they are; the
    // block then fits its side bars around it.
    float canvasWidth = 0;
    for (const auto& block : _inner.blocks()) canvasWidth += block->width();
    // Insets of 10 on each side around blocks of 100 and 50 give 170; setWidth still holds the
    // result to the minimum.
    setWidth(_leftInset + canvasWidth + _rightInset);
}

void PTContainerBlockModel::encodeWithCoder(KeyedArchiver& coder) const {
    PTBlockModel::encodeWithCoder(coder);
    coder.encodeObjects(codingsOf(blocks()), "blocks");
}

void PTContainerBlockModel::initWithCoder(KeyedUnarchiver& coder) {
    PTBlockModel::initWithCoder(coder);
    // Runs after the base has read the stored width and replaces it with one fitted to the blocks.
    // The stored width therefore stands only for an empty container.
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
    // The sign is tested before the cast, because -1 turned into a uint32_t would be 4294967295.
    if (count > 0) setLoopCount(uint32_t(std::min(count, maximumLoopCount)));
}

bool soundsAlike(const PTBlockModel& a, const PTBlockModel& b) {
    // Requiring the exact same type is what makes the static_casts of b below valid. Colour, lock
    // and minimum width are not compared.
    if (typeid(a) != typeid(b) || a.width() != b.width() || a.position() != b.position() ||
        a.flipped() != b.flipped())
        return false;
    if (auto* curve = dynamic_cast<const PTCurveBlockModel*>(&a)) {
        auto& other = static_cast<const PTCurveBlockModel&>(b);
        return curve->leftValue() == other.leftValue() && curve->rightValue() == other.rightValue();
    }
    if (auto* random = dynamic_cast<const PTRandomBlockModel*>(&a)) {
        auto& other = static_cast<const PTRandomBlockModel&>(b);
        return random->randomness() == other.randomness() && random->nodes() == other.nodes();
    }
    if (auto* container = dynamic_cast<const PTContainerBlockModel*>(&a)) {
        // A loop or fade first compares its own values, then falls through to the inner blocks, so
        // nesting is followed to any depth.
        if (auto* loop = dynamic_cast<const PTLoopBlockModel*>(&a))
            if (loop->loopCount() != static_cast<const PTLoopBlockModel&>(b).loopCount()) return false;
        if (auto* fade = dynamic_cast<const PTFadeBlockModel*>(&a)) {
            auto& other = static_cast<const PTFadeBlockModel&>(b);
            if (fade->leftValue() != other.leftValue() || fade->rightValue() != other.rightValue()) return false;
        }
        return soundsAlike(container->blocks(), static_cast<const PTContainerBlockModel&>(b).blocks());
    }
    if (auto* sound = dynamic_cast<const PTSoundBlockModel*>(&a)) {
        auto& other = static_cast<const PTSoundBlockModel&>(b);
        const auto& clip = sound->audioClip();
        const auto& otherClip = other.audioClip();
        // Two clips must agree in samples and rate; without clips both must lack one, and a single
        // missing clip makes the blocks differ. The source blocks are not compared.
        const bool sameSamples = clip && otherClip ? clip->data() == otherClip->data() &&
                                                         clip->samplingRate() == otherClip->samplingRate()
                                                   : !clip && !otherClip;
        return sameSamples && sound->middleFrequency() == other.middleFrequency();
    }
    return true;
}

bool soundsAlike(const PTBlockModelList& a, const PTBlockModelList& b) {
    // This form of std::equal also returns false for lists of different lengths. Two nulls in the
    // same place match; a null and a block do not.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x && y ? soundsAlike(*x, *y) : !x && !y;
    });
}

std::unique_ptr<PTOscillator> makeSoundOscillator(const PTBlockModelList& waveForm, const PTBlockModelList& amplitude,
                                                  const PTBlockModelList& frequency, double middleFrequency,
                                                  double samplingRate, uint32_t sampleCount) {
    // These arrays live only until the return, so the oscillator must take what it needs while it
    // is being constructed.
    const PTSynthesizableArray w(waveForm), a(amplitude), f(frequency);
    return std::make_unique<PTOscillator>(w, a, f, middleFrequency, samplingRate, sampleCount);
}

std::shared_ptr<PTSynthesizer> PTLoopBlockModel::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return std::make_shared<PTOscillator>(PTSynthesizableArray(blocks()), _loopCount, sampleCount);
}

void PTFadeBlockModel::encodeWithCoder(KeyedArchiver& coder) const {
    PTContainerBlockModel::encodeWithCoder(coder);
    coder.encodeDouble(_leftValue, "leftValue");
    coder.encodeDouble(_rightValue, "rightValue");
}

void PTFadeBlockModel::initWithCoder(KeyedUnarchiver& coder) {
    // A stored flip swaps the two ends in here, so the stored values have to be read afterwards.
    PTContainerBlockModel::initWithCoder(coder);
    _leftValue = coder.decodeDoubleForKey("leftValue");
    _rightValue = coder.decodeDoubleForKey("rightValue");
}

std::shared_ptr<PTSynthesizer> PTFadeBlockModel::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return std::make_shared<PTFade>(PTSynthesizableArray(blocks()), _leftValue, _rightValue, sampleCount);
}

// ---- Sound block --------------------------------------------------------------------------------------

void PTSoundBlockModel::setSourceBlocks(PTBlockModelList waveForm, PTBlockModelList amplitude,
                                         PTBlockModelList frequency) {
    // Kept as plain lists that are not watched: a later edit to one of these blocks is not
    // announced by the sound block. Only replacing them here gives a notice.
    _waveFormBlocks = std::move(waveForm);
    _amplitudeBlocks = std::move(amplitude);
    _frequencyBlocks = std::move(frequency);
    didChange();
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
    // A block that has not been given a clip yields null, like the base class.
    if (!_audioClip) return nullptr;
    return std::make_shared<PTPCMSynthesizer>(*_audioClip, sampleCount);
}

// ---- Registry ---------------------------------------------------------------------------------------------

const KeyedClassRegistry& projectModelClasses() {
    // Built on the first call and then shared; C++ makes the initialisation of a local static
    // happen once even when threads arrive together.
    static const KeyedClassRegistry registry = [] {
        KeyedClassRegistry r;
        registerModelClasses(r);
        return r;
    }();
    return registry;
}

// The strings identify the classes in archives and differ from the C++ names, so a class can be
// renamed freely, but changing a string would cut off archives already written with it.
void registerModelClasses(KeyedClassRegistry& registry) {
    registry.registerClass<PTLineBlockModel>("PTLineBlock");
    registry.registerClass<PTSineBlockModel>("PTSineBlock");
    registry.registerClass<PTRandomBlockModel>("PTRandomBlock");
    registry.registerClass<PTLoopBlockModel>("PTLoopBlock");
    registry.registerClass<PTFadeBlockModel>("PTFadeBlock");
    registry.registerClass<PTSoundBlockModel>("PTSoundBlock");
    // Not a block, but registered because sound blocks store their clip as an object of its own.
    registry.registerClass<PTAudioClip>("PTAudioClip");
}
