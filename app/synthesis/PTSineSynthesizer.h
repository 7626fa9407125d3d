#pragma once

#include "synthesis/PTIndexedSynthesizer.h"

#include <cmath>

// A quarter of a sine period from the left value to the right value, bulging upwards: a rising
// arc is steep at its start, a falling arc steep at its end. Negated below the middle line.
class PTSineSynthesizer : public PTIndexedSynthesizer<PTSineSynthesizer> {
public:
    static constexpr double kHalfPi = 1.5707963267948966;

    PTSineSynthesizer(double leftValue, double rightValue, bool negative, uint32_t sampleCount)
        : PTIndexedSynthesizer(sampleCount), _leftValue(leftValue), _rightValue(rightValue),
          _negative(negative) {}

    double valueAt(uint32_t t) const {
        const double n = double(_sampleCount);
        double v;
        if (_rightValue > _leftValue) {
            const double x = (double(t) * kHalfPi) / n;
            v = _leftValue + (_rightValue - _leftValue) * std::sin(x);
        } else {
            const double x = (double(t) * kHalfPi) / n + kHalfPi;
            v = _rightValue + (_leftValue - _rightValue) * std::sin(x);
        }
        return _negative ? -v : v;
    }
    // A polynomial sine instead of the library's, with a bound on the difference.
    void estimatesInRange(uint32_t start, uint32_t count, double* estimate, double* bound) const override;

private:
    double _leftValue;
    double _rightValue;
    bool _negative;
};
