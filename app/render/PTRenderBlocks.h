#pragma once
// The blocks of a project file as the renderer needs them: their stored values and the
// synthesizers they make, without views. Each is read from the keys the desktop program's block
// of the same archive name writes, applied the way the desktop block applies them (the class's
// minimum width, a stored minimum widening the block, a container taking its width from its inner
// blocks), so a project sounds the same whether the window or pebbletone-render creates it.
//
// Threads: one thread at a time; a finished tree of blocks is only read.

#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "archive/Coding.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTSynthesizable.h"

class KeyedClassRegistry;

class PTRenderBlock : public Coding, public PTSequenceMember {
public:
    enum Position : int32_t { Both = 1, Upper = 2, Lower = 3 };

    float width() const override { return _width; }
    float minWidth() const { return _minWidth; }
    int32_t position() const { return _position; }
    // Plain setters for building projects in code; width is kept at or above the minimum width.
    void setWidth(float width);
    void setPosition(int32_t position) { _position = position; }

    QStringList archiveClassNames() const override { return {"PTBlock", "NSView", "NSResponder", "NSObject"}; }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    // Refuses widths below 0 or beyond what a view can be, positions other than 0 to 3, and
    // position 1 on a block that cannot take both halves of a canvas, as the desktop program does.
    void initWithCoder(KeyedUnarchiver& coder) override;

protected:
    PTRenderBlock(float width, float minWidth) : _width(width), _minWidth(minWidth) {}
    virtual bool allowsDoubleSize() const { return false; }

    float _width;
    float _minWidth;
    bool _flipped = false;
    bool _resizable = true;
    int32_t _position = Upper;
    std::optional<ArchiveColor> _color;
};

using PTRenderBlockList = std::vector<std::shared_ptr<PTRenderBlock>>;

// The blocks as the archiver takes them.
std::vector<const Coding*> codingsOf(const PTRenderBlockList& blocks);

class PTRenderCurveBlock : public PTRenderBlock {
public:
    double leftValue() const { return _leftValue; }
    double rightValue() const { return _rightValue; }
    void setValues(double left, double right) { _leftValue = left, _rightValue = right; }

    QStringList archiveClassNames() const override { return QStringList{"PTCurveBlock"} + PTRenderBlock::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    void initWithCoder(KeyedUnarchiver& coder) override;

protected:
    PTRenderCurveBlock() : PTRenderBlock(50, 20) {}
    double _leftValue = 0;
    double _rightValue = 1;
};

class PTRenderLineBlock : public PTRenderCurveBlock {
public:
    QStringList archiveClassNames() const override { return QStringList{"PTLineBlock"} + PTRenderCurveBlock::archiveClassNames(); }
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;
};

class PTRenderSineBlock : public PTRenderCurveBlock {
public:
    QStringList archiveClassNames() const override { return QStringList{"PTSineBlock"} + PTRenderCurveBlock::archiveClassNames(); }
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;
};

class PTRenderRandomBlock : public PTRenderBlock {
public:
    // 200 fresh nodes from rand(), randomness 0.2, 300 wide: what a new random block has.
    PTRenderRandomBlock();

    const std::vector<double>& nodes() const { return _nodes; }
    void setNodes(std::vector<double> nodes) { _nodes = std::move(nodes); }
    float randomness() const { return _randomness; }
    void setRandomness(float randomness) { _randomness = randomness; }
    // randomness × 198 + 2 in single precision, truncated; never more than the nodes there are.
    size_t usedNodeCount() const;

    QStringList archiveClassNames() const override { return QStringList{"PTRandomBlock"} + PTRenderBlock::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    void initWithCoder(KeyedUnarchiver& coder) override;
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;

protected:
    bool allowsDoubleSize() const override { return true; }

private:
    std::vector<double> _nodes;
    float _randomness = 0.2f;
};

// Loop and fade blocks: blocks inside, and a width of the inner blocks' widths plus the side bars.
class PTRenderContainerBlock : public PTRenderBlock {
public:
    const PTRenderBlockList& blocks() const { return _blocks; }
    // Takes the blocks and fits the width around them.
    void setBlocks(PTRenderBlockList blocks);

    QStringList archiveClassNames() const override { return QStringList{"PTContainerBlock"} + PTRenderBlock::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    void initWithCoder(KeyedUnarchiver& coder) override;

protected:
    PTRenderContainerBlock(float leftInset, float rightInset)
        : PTRenderBlock(std::max(50.0f, leftInset + rightInset), leftInset + rightInset), _leftInset(leftInset),
          _rightInset(rightInset) {}
    bool allowsDoubleSize() const override { return true; }

    PTRenderBlockList _blocks;
    float _leftInset;
    float _rightInset;
};

class PTRenderLoopBlock : public PTRenderContainerBlock {
public:
    static constexpr int32_t maximumLoopCount = 1000;
    PTRenderLoopBlock() : PTRenderContainerBlock(40, 10) {}
    uint32_t loopCount() const { return _loopCount; }
    void setLoopCount(uint32_t count) { if (count != 0) _loopCount = count; }

    QStringList archiveClassNames() const override { return QStringList{"PTLoopBlock"} + PTRenderContainerBlock::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    void initWithCoder(KeyedUnarchiver& coder) override;
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;

private:
    uint32_t _loopCount = 2;
};

class PTRenderFadeBlock : public PTRenderContainerBlock {
public:
    PTRenderFadeBlock() : PTRenderContainerBlock(45, 20) {}
    double leftValue() const { return _leftValue; }
    double rightValue() const { return _rightValue; }
    void setValues(double left, double right) { _leftValue = left, _rightValue = right; }

    QStringList archiveClassNames() const override { return QStringList{"PTFadeBlock"} + PTRenderContainerBlock::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    void initWithCoder(KeyedUnarchiver& coder) override;
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;

private:
    double _leftValue = 0;
    double _rightValue = 1;
};

// A created sound used as material: its synthesizer plays the clip back stretched to its share.
class PTRenderSoundBlock : public PTRenderBlock {
public:
    PTRenderSoundBlock() : PTRenderBlock(108, 108) {}

    const std::shared_ptr<PTAudioClip>& audioClip() const { return _audioClip; }
    void setAudioClip(std::shared_ptr<PTAudioClip> clip) { _audioClip = std::move(clip); }
    const PTRenderBlockList& waveFormBlocks() const { return _waveFormBlocks; }
    const PTRenderBlockList& amplitudeBlocks() const { return _amplitudeBlocks; }
    const PTRenderBlockList& frequencyBlocks() const { return _frequencyBlocks; }
    void setSourceBlocks(PTRenderBlockList waveForm, PTRenderBlockList amplitude, PTRenderBlockList frequency);
    double middleFrequency() const { return _middleFrequency; }
    void setMiddleFrequency(double frequency) { _middleFrequency = frequency; }

    QStringList archiveClassNames() const override { return QStringList{"PTSoundBlock"} + PTRenderBlock::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    void initWithCoder(KeyedUnarchiver& coder) override;
    // Silent (null) when the block holds no clip.
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;

protected:
    bool allowsDoubleSize() const override { return true; }

private:
    std::shared_ptr<PTAudioClip> _audioClip;
    PTRenderBlockList _waveFormBlocks;
    PTRenderBlockList _amplitudeBlocks;
    PTRenderBlockList _frequencyBlocks;
    double _middleFrequency = 0;
};

// The project's classes by their archive names, and nothing else.
void registerRenderClasses(KeyedClassRegistry& registry);
