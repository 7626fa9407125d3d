#pragma once

#include "synthesis/PTIndexedSynthesizer.h"

// A straight ramp from the left value towards the right value, which it would reach at
// t = sampleCount; negated when the block hangs below the middle line.
class PTLineSynthesizer : public PTIndexedSynthesizer<PTLineSynthesizer> {
public:
    PTLineSynthesizer(double leftValue, double rightValue, bool negative, uint32_t sampleCount)
        : PTIndexedSynthesizer(sampleCount), _leftValue(leftValue), _rightValue(rightValue),
          _negative(negative) {}

    double valueAt(uint32_t t) const {
        const double v = _leftValue + (_rightValue - _leftValue) * (double(t) / double(_sampleCount));
        return _negative ? -v : v;
    }

private:
    double _leftValue;
    double _rightValue;
    bool _negative;
};
