#pragma once

#include <cstdint>
#include <string>

// A one-shot generator of exactly sampleCount() samples. The contract is nextSample(), called
// sampleCount() times in order; the block operations below give the same bits faster.
//
// Threads: a synthesizer is built, pulled and dropped on one thread. The const operations
// (samplesInRange, samplesAtIndices, estimatesInRange) read immutable state only and may run on
// several threads at once once construction has finished.
//
// Past the end (and for a count of 0) every generator delivers 0.0 and stays at its end.
class PTSynthesizer {
public:
    explicit PTSynthesizer(uint32_t sampleCount) : _sampleCount(sampleCount) {}
    virtual ~PTSynthesizer() = default;
    PTSynthesizer(const PTSynthesizer&) = delete;
    PTSynthesizer& operator=(const PTSynthesizer&) = delete;

    uint32_t sampleCount() const { return _sampleCount; }
    uint32_t sampleTime() const { return _sampleTime; }
    void incrementSampleTime() { ++_sampleTime; }

    // The base delivers 0.0 and does not advance.
    virtual double nextSample();
    // The next count samples, identical to count calls of nextSample().
    virtual void nextSamples(double* out, uint32_t count);

    // Random access: true when sample t is a pure function of t, so that the const operations
    // below may be used. They never change sampleTime().
    virtual bool hasRandomAccess() const { return false; }
    // Samples start .. start+count-1, exactly as the in-order pulls from a fresh synthesizer give them.
    virtual void samplesInRange(uint32_t start, uint32_t count, double* out) const;
    // Samples at arbitrary indices, in any order.
    virtual void samplesAtIndices(const uint32_t* indices, uint32_t count, double* out) const;
    // Samples at first, first + stride, first + 2 stride, ... (count of them); the caller keeps
    // every index below 2^32. The read positions of an oscillator come in such runs.
    virtual void samplesAtProgression(uint32_t first, uint32_t stride, uint32_t count, double* out) const;
    // Cheap estimates: |exact sample - estimate[i]| <= bound[i]; a bound of 0 means the estimate is
    // the exact sample. For consumers that only need to know a sample roughly most of the time.
    virtual void estimatesInRange(uint32_t start, uint32_t count, double* estimate, double* bound) const;

    std::string description() const;

protected:
    uint32_t _sampleCount;
    uint32_t _sampleTime = 0;
};
