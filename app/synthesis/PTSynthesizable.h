#pragma once

#include <cstdint>
#include <memory>

class PTSynthesizer;

// Everything that can make sound: blocks, lists of blocks, wave canvases.
class PTSynthesizable {
public:
    virtual ~PTSynthesizable() = default;

    // A fresh synthesizer, at sample 0, that spans the whole shape over exactly sampleCount samples;
    // null when the object makes no sound. Nothing is cached: every call builds a new one.
    virtual std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const = 0;
};

// What a sequence is made of: something that sounds and takes a share of the time in proportion
// to its width. Blocks implement it (their width is in points).
class PTSequenceMember : public PTSynthesizable {
public:
    virtual float width() const = 0;
};
