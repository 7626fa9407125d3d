#pragma once
// The blocks as data: what defines each block's stretch of sound and what a project file holds of
// it. A block model keeps the stored values (width and minimum width, flip, resizability, position,
// colour) and those of its kind (curve values, random nodes and randomness, loop count, fade values,
// inner blocks, a created sound's clip and sources); it is written to and read from project files
// here and only here, and it makes the synthesizers that sound it.
//
// The views in blocks/ show and edit a model each; pebbletone-render and the tests use models
// without any view. Setters apply the rules every block keeps (a width never below the minimum
// width, a wider minimum widening the block, a flip swapping the values it swaps); what only the
// window decides (undo, layout, drawing) stays with the views.
//
// Models tell of their changes: every setter that changes a value emits changed() (the block's own
// values) and contentsChanged() (the block or anything inside it); a list of blocks
// (PTBlockListModel: a canvas, the inner list of a loop or fade block) tells of blocks inserted,
// removed and moved, and passes on the contentsChanged() of every block it holds. A setter given the
// value the model already has emits nothing.
//
// Ownership and threads: models are held by shared pointers; a list owns its blocks. A live model
// belongs to its view and is used on the main thread only. A snapshot (clone()) owns copies of the
// whole tree, shares only the immutable samples of created sounds, and may be read on any thread
// once nobody changes it: the engine renders snapshots on its worker thread. Nothing listens to a
// snapshot unless its maker connects to it.

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "archive/Coding.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTSynthesizable.h"

class KeyedClassRegistry;

class PTBlockModel : public QObject, public Coding, public PTSequenceMember {
    Q_OBJECT

public:
    enum Position : int32_t { Both = 1, Upper = 2, Lower = 3 };
    // The largest width a block can have (the largest size a view can take).
    static constexpr float maximumWidth = float((1 << 24) - 1);

    // A plain block: 50 wide, minimum width 20, upper position, resizable, no colour, no sound.
    PTBlockModel() : PTBlockModel(50, 20) {}

    // A copy of this model and of everything inside it.
    virtual std::shared_ptr<PTBlockModel> clone() const;

    float width() const override { return _width; }
    float minWidth() const { return _minWidth; }
    bool flipped() const { return _flipped; }
    bool resizable() const { return _resizable; }
    int32_t position() const { return _position; }
    const std::optional<ArchiveColor>& color() const { return _color; }
    // Whether position Both (double height, both signs) is allowed: never for curve blocks, always
    // for random, loop, fade and sound blocks; as set for plain blocks (no by default).
    virtual bool allowsDoubleSize() const { return _allowsDoubleSize; }
    void setAllowsDoubleSize(bool allows) { assign(_allowsDoubleSize, allows); }

    // Kept at or above the minimum width.
    void setWidth(float width);
    // The width as a view has it, unchecked (a view mid-resize or a layout may go below the minimum).
    void setWidthUnchecked(float width) { assign(_width, width); }
    // Widens the block when the new minimum is above its width.
    void setMinWidth(float minWidth);
    // A change of the flag swaps what the kind swaps (curve and fade values).
    virtual void setFlipped(bool flipped);
    void setResizable(bool resizable) { assign(_resizable, resizable); }
    // Stored as given; the views refuse positions the block cannot take.
    void setPosition(int32_t position) { assign(_position, position); }
    void setColor(std::optional<ArchiveColor> color) { assign(_color, std::move(color)); }
    // A locked block keeps its values when the sound is mutated (and so does everything inside
    // it); copies keep the lock. Written to the project only when set.
    bool locked() const { return _locked; }
    void setLocked(bool locked) { assign(_locked, locked); }

    QStringList archiveClassNames() const override { return {"PTBlock", "NSView", "NSResponder", "NSObject"}; }
    // "width", "minWidth", "flipped", "resizable", "position", "color", in that order, then
    // "locked" when the block is locked (so files without locked blocks stay as they were).
    void encodeWithCoder(KeyedArchiver& coder) const override;
    // Refuses widths below 0 or beyond maximumWidth, positions other than 0 to 3, and position Both
    // on a block that cannot take both halves of a canvas. Applies the width through the class's
    // minimum, then the stored minimum.
    void initWithCoder(KeyedUnarchiver& coder) override;
    // A plain block makes no sound.
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;

signals:
    // One of the block's own values changed (not one of the blocks inside it).
    void changed();
    // The block or something inside it changed.
    void contentsChanged();

protected:
    PTBlockModel(float width, float minWidth) : _width(width), _minWidth(minWidth) {}
    // The values only: a copy starts with nobody listening to it.
    PTBlockModel(const PTBlockModel& other);
    // Emits changed() and contentsChanged().
    void didChange();
    template <class T, class U> void assign(T& field, U&& value) {
        if (field == value) return;
        field = std::forward<U>(value);
        didChange();
    }

    float _width;
    float _minWidth;
    bool _flipped = false;
    bool _resizable = true;
    int32_t _position = Upper;
    std::optional<ArchiveColor> _color;
    bool _allowsDoubleSize = false;
    bool _locked = false;
};

using PTBlockModelList = std::vector<std::shared_ptr<PTBlockModel>>;

// The blocks as the archiver takes them.
std::vector<const Coding*> codingsOf(const PTBlockModelList& blocks);
// Copies of every block of the list.
PTBlockModelList cloneAll(const PTBlockModelList& blocks);

// A value that moves from a left to a right value (magnitudes 0 to 1) over the block; the sign
// comes from the position. The base makes no sound; lines and sines do.
class PTCurveBlockModel : public PTBlockModel {
public:
    PTCurveBlockModel() : PTBlockModel(50, 20) {}
    std::shared_ptr<PTBlockModel> clone() const override { return std::make_shared<PTCurveBlockModel>(*this); }
    bool allowsDoubleSize() const override { return false; }

    double leftValue() const { return _leftValue; }
    double rightValue() const { return _rightValue; }
    void setValues(double left, double right);
    void setLeftValue(double value) { assign(_leftValue, value); }
    void setRightValue(double value) { assign(_rightValue, value); }
    void setFlipped(bool flipped) override;

    QStringList archiveClassNames() const override { return QStringList{"PTCurveBlock"} + PTBlockModel::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    void initWithCoder(KeyedUnarchiver& coder) override;

protected:
    double _leftValue = 0;
    double _rightValue = 1;
};

class PTLineBlockModel : public PTCurveBlockModel {
public:
    std::shared_ptr<PTBlockModel> clone() const override { return std::make_shared<PTLineBlockModel>(*this); }
    QStringList archiveClassNames() const override { return QStringList{"PTLineBlock"} + PTCurveBlockModel::archiveClassNames(); }
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;
};

class PTSineBlockModel : public PTCurveBlockModel {
public:
    std::shared_ptr<PTBlockModel> clone() const override { return std::make_shared<PTSineBlockModel>(*this); }
    QStringList archiveClassNames() const override { return QStringList{"PTSineBlock"} + PTCurveBlockModel::archiveClassNames(); }
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;
};

class PTRandomBlockModel : public PTBlockModel {
public:
    static constexpr int nodeTotal = 200;
    // 200 fresh nodes from rand(), randomness 0.2, 300 wide, minimum 55: what a new random block has.
    PTRandomBlockModel();
    std::shared_ptr<PTBlockModel> clone() const override { return std::make_shared<PTRandomBlockModel>(*this); }

    const std::vector<double>& nodes() const { return _nodes; }
    void setNodes(std::vector<double> nodes) { assign(_nodes, std::move(nodes)); }
    // 200 fresh nodes from rand(), each in -1 to 1.
    void randomize();
    float randomness() const { return _randomness; }
    void setRandomness(float randomness) { assign(_randomness, randomness); }
    // randomness × 198 + 2 in single precision, truncated.
    uint32_t nodeCount() const;
    // nodeCount(), never more than the nodes there are.
    size_t usedNodeCount() const;
    bool allowsDoubleSize() const override { return true; }

    QStringList archiveClassNames() const override { return QStringList{"PTRandomBlock"} + PTBlockModel::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    // The stored nodes whatever their number (none when absent: silent), and a randomness held to
    // 0 to 1.
    void initWithCoder(KeyedUnarchiver& coder) override;
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;

private:
    std::vector<double> _nodes;
    float _randomness = 0.2f;
};

// An ordered list of blocks that tells of its changes: a canvas, a toolbox, the inner list of a loop
// or fade block. It holds real blocks only: a drag's placeholder is refused.
class PTBlockListModel : public QObject {
    Q_OBJECT

public:
    PTBlockListModel() = default;
    explicit PTBlockListModel(PTBlockModelList blocks) { setBlocks(std::move(blocks)); }

    const PTBlockModelList& blocks() const { return _blocks; }
    size_t size() const { return _blocks.size(); }
    bool empty() const { return _blocks.empty(); }
    // The place of the block in the list, or -1.
    int indexOf(const PTBlockModel* block) const;

    // Inserts before index (at the end past it); refuses a null block, a placeholder and a block
    // the list holds already (false, nothing changes).
    bool insert(size_t index, std::shared_ptr<PTBlockModel> block);
    // Takes the block at index out (null past the end).
    std::shared_ptr<PTBlockModel> removeAt(size_t index);
    // Moves the block at from so that it stands at to afterwards (both held to the list).
    bool move(size_t from, size_t to);
    // Replaces the whole list (without placeholders); tells reset() when anything differs.
    void setBlocks(PTBlockModelList blocks);

signals:
    void inserted(int index);
    void removed(int index);
    void moved(int from, int to);
    void reset();
    // Blocks came, went or moved, or one of them (or something inside it) changed.
    void contentsChanged();

private:
    void watch(PTBlockModel* block);

    PTBlockModelList _blocks;
};

// Loop and fade blocks: blocks inside, and a width of the inner blocks' widths plus the side bars.
class PTContainerBlockModel : public PTBlockModel {
public:
    std::shared_ptr<PTBlockModel> clone() const override;

    const PTBlockModelList& blocks() const { return _inner.blocks(); }
    // The inner list, to edit and observe.
    PTBlockListModel& innerList() { return _inner; }
    const PTBlockListModel& innerList() const { return _inner; }
    // Takes the blocks and fits the width around them (an empty list keeps the width).
    void setBlocks(PTBlockModelList blocks);
    // Takes the blocks as a view holds them, leaving the width alone.
    void setBlocksUnchecked(PTBlockModelList blocks) { _inner.setBlocks(std::move(blocks)); }
    float leftInset() const { return _leftInset; }
    float rightInset() const { return _rightInset; }
    bool allowsDoubleSize() const override { return true; }

    QStringList archiveClassNames() const override { return QStringList{"PTContainerBlock"} + PTBlockModel::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    void initWithCoder(KeyedUnarchiver& coder) override;

protected:
    PTContainerBlockModel(float leftInset, float rightInset)
        : PTBlockModel(std::max(50.0f, leftInset + rightInset), leftInset + rightInset), _leftInset(leftInset),
          _rightInset(rightInset) {
        forwardInnerChanges();
    }
    // Copies of the inner blocks too.
    PTContainerBlockModel(const PTContainerBlockModel& other);
    void forwardInnerChanges();

    PTBlockListModel _inner;
    float _leftInset;
    float _rightInset;
};

class PTLoopBlockModel : public PTContainerBlockModel {
public:
    static constexpr int32_t maximumLoopCount = 1000;
    static constexpr float leftBarWidth = 40, rightBarWidth = 10;
    PTLoopBlockModel() : PTContainerBlockModel(leftBarWidth, rightBarWidth) {}
    std::shared_ptr<PTBlockModel> clone() const override;

    uint32_t loopCount() const { return _loopCount; }
    // 0 is ignored.
    void setLoopCount(uint32_t count) {
        if (count != 0) assign(_loopCount, count);
    }

    QStringList archiveClassNames() const override { return QStringList{"PTLoopBlock"} + PTContainerBlockModel::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    // 1 to 1000, a larger count held at 1000; a stored 0 or less (or none) keeps the count of a new
    // block.
    void initWithCoder(KeyedUnarchiver& coder) override;
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;

private:
    uint32_t _loopCount = 2;
};

class PTFadeBlockModel : public PTContainerBlockModel {
public:
    static constexpr float leftBarWidth = 45, rightBarWidth = 20;
    PTFadeBlockModel() : PTContainerBlockModel(leftBarWidth, rightBarWidth) {}
    std::shared_ptr<PTBlockModel> clone() const override;

    double leftValue() const { return _leftValue; }
    double rightValue() const { return _rightValue; }
    void setValues(double left, double right);
    void setLeftValue(double value) { assign(_leftValue, value); }
    void setRightValue(double value) { assign(_rightValue, value); }
    void setFlipped(bool flipped) override;

    QStringList archiveClassNames() const override { return QStringList{"PTFadeBlock"} + PTContainerBlockModel::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    void initWithCoder(KeyedUnarchiver& coder) override;
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;

private:
    double _leftValue = 0;
    double _rightValue = 1;
};

class PTOscillator;

// Whether two blocks, or two lists of blocks, give the same sound in any share of a sound: blocks
// of the same kind with the same width, position and flip and the same values of their kind, inner
// blocks alike. Colour, minimum width, lock and resizability make no sound. A created sound used as
// material counts by its samples' identity: they never change once made.
bool soundsAlike(const PTBlockModel& a, const PTBlockModel& b);
bool soundsAlike(const PTBlockModelList& a, const PTBlockModelList& b);

// The oscillator of a sound: one period of the wave form, the loudness and the pitch (octaves about
// the middle frequency) from their lists of blocks, sampleCount samples at samplingRate. The one
// place a sound is made from its lists, so that Create, Play on Change, a sound saved again at
// another rate and a project's sound (pebbletone-render, exports, variations, the instrument) give
// the same samples. The lists are read while it is made, not kept.
std::unique_ptr<PTOscillator> makeSoundOscillator(const PTBlockModelList& waveForm, const PTBlockModelList& amplitude,
                                                  const PTBlockModelList& frequency, double middleFrequency,
                                                  double samplingRate, uint32_t sampleCount);

// A created sound used as material: its synthesizer plays the clip back stretched to its share. It
// keeps the blocks it was made from and the middle frequency, so it can be taken apart again.
class PTSoundBlockModel : public PTBlockModel {
public:
    static constexpr float defaultWidth = 108;
    PTSoundBlockModel() : PTBlockModel(defaultWidth, defaultWidth) {}
    // Shares the clip (its samples never change) and the source blocks (never changed once made).
    std::shared_ptr<PTBlockModel> clone() const override { return std::make_shared<PTSoundBlockModel>(*this); }

    const std::shared_ptr<PTAudioClip>& audioClip() const { return _audioClip; }
    void setAudioClip(std::shared_ptr<PTAudioClip> clip) { assign(_audioClip, std::move(clip)); }
    const PTBlockModelList& waveFormBlocks() const { return _waveFormBlocks; }
    const PTBlockModelList& amplitudeBlocks() const { return _amplitudeBlocks; }
    const PTBlockModelList& frequencyBlocks() const { return _frequencyBlocks; }
    void setSourceBlocks(PTBlockModelList waveForm, PTBlockModelList amplitude, PTBlockModelList frequency);
    double middleFrequency() const { return _middleFrequency; }
    void setMiddleFrequency(double frequency) { assign(_middleFrequency, frequency); }
    bool allowsDoubleSize() const override { return true; }

    QStringList archiveClassNames() const override { return QStringList{"PTSoundBlock"} + PTBlockModel::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    // Refuses a sound block without its clip.
    void initWithCoder(KeyedUnarchiver& coder) override;
    // Silent (null) when the block holds no clip.
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;

private:
    std::shared_ptr<PTAudioClip> _audioClip;
    PTBlockModelList _waveFormBlocks;
    PTBlockModelList _amplitudeBlocks;
    PTBlockModelList _frequencyBlocks;
    double _middleFrequency = 0;
};

// Where dragged blocks would land while a drag runs: as wide as they are, silent, never saved.
class PTPlaceholderBlockModel : public PTBlockModel {
public:
    PTPlaceholderBlockModel() : PTBlockModel(50, 20) {}
    std::shared_ptr<PTBlockModel> clone() const override { return std::make_shared<PTPlaceholderBlockModel>(*this); }
};

// The classes a project file may make, by their archived names, and nothing else: the block kinds
// and the clip. (Fade blocks stored under their older name are read by the project's reader.)
void registerModelClasses(KeyedClassRegistry& registry);
const KeyedClassRegistry& projectModelClasses();
// The older archive name of fade blocks, read as PTFadeBlock.
inline constexpr const char* olderFadeBlockClassName = "NSLinearAmplifierBlock";
