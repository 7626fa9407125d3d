#pragma once

#include "synthesis/PTSynthesizer.h"

// A fixed value. It never advances its sample time and may be asked any number of times.
class PTConstantValue : public PTSynthesizer {
public:
    PTConstantValue(double value, uint32_t sampleCount) : PTSynthesizer(sampleCount), _value(value) {}

    double value() const { return _value; }

    double nextSample() override { return _value; }
    void nextSamples(double* out, uint32_t count) override;
    bool hasRandomAccess() const override { return true; }
    void samplesInRange(uint32_t start, uint32_t count, double* out) const override;
    void samplesAtIndices(const uint32_t* indices, uint32_t count, double* out) const override;

private:
    double _value;
};
