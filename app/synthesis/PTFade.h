#pragma once

#include "synthesis/PTSynthesizable.h"
#include "synthesis/PTSynthesizer.h"

#include <memory>

// Another synthesizable's samples shaped by a straight gain ramp from the left value towards the
// right value (reached at t = sampleCount, never delivered).
class PTFade : public PTSynthesizer {
public:
    // A source that makes no sound gives silence.
    PTFade(const PTSynthesizable& synthesizable, double leftValue, double rightValue, uint32_t sampleCount);

    double nextSample() override;
    void nextSamples(double* out, uint32_t count) override;
    bool hasRandomAccess() const override { return _synthesizer->hasRandomAccess(); }
    void samplesInRange(uint32_t start, uint32_t count, double* out) const override;
    void samplesAtIndices(const uint32_t* indices, uint32_t count, double* out) const override;
    void samplesAtProgression(uint32_t first, uint32_t stride, uint32_t count, double* out) const override;
    void estimatesInRange(uint32_t start, uint32_t count, double* estimate, double* bound) const override;

private:
    double gainAt(uint32_t t) const {
        return ((_rightValue - _leftValue) * double(t)) / double(_sampleCount) + _leftValue;
    }

    std::shared_ptr<PTSynthesizer> _synthesizer;
    double _leftValue;
    double _rightValue;
};
