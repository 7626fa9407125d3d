#include "synthesis/PTSineSynthesizer.h"

#include "synthesis/PTFastMath.h"

#include <algorithm>
#include <cmath>

double PTSineSynthesizer::valueAt(uint32_t t) const {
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

void PTSineSynthesizer::estimatesInRange(uint32_t start, uint32_t count, double* estimate,
                                         double* bound) const {
    const uint32_t valid = start < _sampleCount ? std::min(count, _sampleCount - start) : 0;
    const double n = double(_sampleCount);
    const bool rising = _rightValue > _leftValue;
    const double base = rising ? _leftValue : _rightValue;
    const double span = rising ? _rightValue - _leftValue : _leftValue - _rightValue;
    const double offset = rising ? 0.0 : kHalfPi;
    const double sign = _negative ? -1.0 : 1.0;
    // The library's sine and the polynomial differ by at most PTFastMath::kSinError; the two
    // roundings that follow add at most a few units in the last place of |base| + |span|.
    const double error =
        std::fabs(span) * PTFastMath::kSinError + (std::fabs(base) + std::fabs(span)) * 1e-15;
    for (uint32_t i = 0; i < valid; ++i) {
        const double x = (double(start + i) * kHalfPi) / n + offset;
        estimate[i] = sign * (base + span * PTFastMath::sinEstimate(x));
        bound[i] = error;
    }
    std::fill(estimate + valid, estimate + count, 0.0);
    std::fill(bound + valid, bound + count, 0.0);
}
