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

namespace {

// Compiled also for wider vector units: a pitch curve runs this for every sample of a sound.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void
arcEstimates(const double* angles, uint32_t count, double base, double span, double sign, double* out) {
    for (uint32_t i = 0; i < count; ++i)
        out[i] = sign * (base + span * PTFastMath::sinEstimateInDomain(angles[i]));
}

} // namespace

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
    // In three passes, so that the first two vectorize: the angles, the polynomial (the angles
    // wait in `bound`), then the rare angle outside [0, pi] takes the library's sine.
    for (uint32_t i = 0; i < valid; ++i)
        bound[i] = (double(start + i) * kHalfPi) / n + offset;
    arcEstimates(bound, valid, base, span, sign, estimate);
    for (uint32_t i = 0; i < valid; ++i) {
        const double x = bound[i];
        if (x >= 0.0 && x <= PTFastMath::kPi) {
            bound[i] = error;
        } else {
            estimate[i] = valueAt(start + i);
            bound[i] = 0.0;
        }
    }
    std::fill(estimate + valid, estimate + count, 0.0);
    std::fill(bound + valid, bound + count, 0.0);
}
