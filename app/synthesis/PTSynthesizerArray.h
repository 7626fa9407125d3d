#pragma once

#include "synthesis/PTSynthesizable.h"
#include "synthesis/PTSynthesizer.h"

#include <memory>
#include <ranges>
#include <vector>

// The sounds of a list of blocks one after the other, each taking a share of the samples in
// proportion to its width. The shares are cut in single precision exactly as the program always
// cut them, so block boundaries fall on the same samples.
class PTSynthesizerArray : public PTSynthesizer {
public:
    // Asks every block for a synthesizer of its share. A block that yields none keeps its share
    // silent. Blocks are only read during construction.
    PTSynthesizerArray(const std::vector<const PTSequenceMember*>& blocks, uint32_t sampleCount);

    // The synthesizer of a list of blocks: silence for an empty list, else a sequence. Takes any
    // range of (smart) pointers to PTSequenceMember implementations.
    template <std::ranges::input_range Blocks>
    static std::shared_ptr<PTSynthesizer> synthesizerWithBlocks(const Blocks& blocks, uint32_t sampleCount) {
        std::vector<const PTSequenceMember*> members;
        for (const auto& block : blocks)
            members.push_back(&*block);
        return synthesizerWithMembers(members, sampleCount);
    }
    static std::shared_ptr<PTSynthesizer>
    synthesizerWithMembers(const std::vector<const PTSequenceMember*>& blocks, uint32_t sampleCount);

    // The shares of N samples among blocks of the given widths.
    static std::vector<uint32_t> divideSamples(const std::vector<float>& widths, uint32_t sampleCount);

    const std::vector<std::shared_ptr<PTSynthesizer>>& synthesizers() const { return _synthesizers; }

    // Past the last member (the shares fall short of the count above 2^24 samples, where single
    // precision cannot count every sample) the sequence holds its last sample.
    double nextSample() override;
    void nextSamples(double* out, uint32_t count) override;
    bool hasRandomAccess() const override { return _randomAccess; }
    void samplesInRange(uint32_t start, uint32_t count, double* out) const override;
    void samplesAtIndices(const uint32_t* indices, uint32_t count, double* out) const override;
    void samplesAtProgression(uint32_t first, uint32_t stride, uint32_t count, double* out) const override;
    void estimatesInRange(uint32_t start, uint32_t count, double* estimate, double* bound) const override;

private:
    // Index into _sounding of the member that holds sample t, or _sounding.size() past the end.
    size_t memberAt(uint64_t t) const;
    double heldSample() const;

    std::vector<std::shared_ptr<PTSynthesizer>> _synthesizers;
    size_t _currentSynthesizer = 0;
    double _lastSample = 0.0;

    // Random access: the members with samples, and where each one ends; for every stretch of
    // 2^_gridShift samples, the member that holds its first sample, so that finding a sample's
    // member takes a look-up and rarely a step.
    std::vector<const PTSynthesizer*> _sounding;
    std::vector<uint64_t> _ends;
    std::vector<uint32_t> _grid;
    unsigned _gridShift = 0;
    bool _randomAccess = true;
};

// A list of blocks as one synthesizable: what a canvas or a sound block hands to an oscillator.
class PTSynthesizableArray : public PTSynthesizable {
public:
    PTSynthesizableArray() = default;
    template <std::ranges::input_range Blocks> explicit PTSynthesizableArray(const Blocks& blocks) {
        for (const auto& block : blocks)
            _blocks.push_back(block);
    }

    const std::vector<std::shared_ptr<const PTSequenceMember>>& blocks() const { return _blocks; }
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override {
        return PTSynthesizerArray::synthesizerWithBlocks(_blocks, sampleCount);
    }

private:
    std::vector<std::shared_ptr<const PTSequenceMember>> _blocks;
};
