#pragma once

#include "synthesis/PTSynthesizer.h"

#include <algorithm>

// Base of the generators whose sample t is a closed formula of t: Derived supplies
// `double valueAt(uint32_t t) const` for t < sampleCount(); this gives the in-order pulls, the
// block pulls and random access from that one formula, so all of them yield the same bits.
template <class Derived> class PTIndexedSynthesizer : public PTSynthesizer {
public:
    using PTSynthesizer::PTSynthesizer;

    double nextSample() override {
        if (_sampleTime >= _sampleCount) return 0.0;
        const double value = self().valueAt(_sampleTime);
        incrementSampleTime();
        return value;
    }

    void nextSamples(double* out, uint32_t count) override {
        samplesInRange(_sampleTime, count, out);
        _sampleTime += std::min(count, _sampleCount - _sampleTime);
    }

    bool hasRandomAccess() const override { return true; }

    void samplesInRange(uint32_t start, uint32_t count, double* out) const override {
        const uint32_t valid = start < _sampleCount ? std::min(count, _sampleCount - start) : 0;
        for (uint32_t i = 0; i < valid; ++i)
            out[i] = self().valueAt(start + i);
        std::fill(out + valid, out + count, 0.0);
    }

    void samplesAtIndices(const uint32_t* indices, uint32_t count, double* out) const override {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = indices[i] < _sampleCount ? self().valueAt(indices[i]) : 0.0;
    }

    void samplesAtProgression(uint32_t first, uint32_t stride, uint32_t count, double* out) const override {
        uint32_t t = first;
        for (uint32_t i = 0; i < count; ++i, t += stride)
            out[i] = t < _sampleCount ? self().valueAt(t) : 0.0;
    }

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};
