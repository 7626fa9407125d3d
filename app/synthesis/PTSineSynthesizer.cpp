#include "synthesis/PTSineSynthesizer.h"

#include "synthesis/PTFastMath.h"

#include <algorithm>
#include <cmath>

namespace {

// Compiled also for wider vector units: a pitch curve runs this for every sample of a sound.
// Returns how many angles lay outside [0, pi], where the polynomial does not hold.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) uint32_t
arcEstimates(double firstIndex, uint32_t count, double angleStep, double offset, double base, double span,
             double sign, double* __restrict estimate) {
    uint32_t outside = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const double x = (firstIndex + double(int32_t(i))) * angleStep + offset;
        outside += uint32_t(!(x >= 0.0)) + uint32_t(!(x <= PTFastMath::kPi));
        estimate[i] = sign * (base + span * PTFastMath::sinEstimateInDomain(x));
    }
    return outside;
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
    // The angles are t (pi/2 / n) here, not (t pi/2) / n as in valueAt: a few roundings apart,
    // which moves the sine by less than 1e-14. The library's sine and the polynomial differ by at
    // most PTFastMath::kSinError; the two roundings that follow add at most a few units in the
    // last place of |base| + |span|.
    const double error =
        std::fabs(span) * (PTFastMath::kSinError + 1e-14) + (std::fabs(base) + std::fabs(span)) * 1e-15;
    // Counts stay below 2^31 in a piece, so that the indices convert in vector registers.
    for (uint32_t done = 0; done < valid;) {
        const uint32_t m = std::min<uint32_t>(valid - done, 1u << 30);
        std::fill(bound + done, bound + done + m, error);
        if (arcEstimates(double(start + done), m, kHalfPi / n, offset, base, span, sign, estimate + done) > 0) {
            // Far-fetched (the angles of valid samples lie in [0, pi)); the exact sine then.
            for (uint32_t i = done; i < done + m; ++i) {
                estimate[i] = valueAt(start + i);
                bound[i] = 0.0;
            }
        }
        done += m;
    }
    std::fill(estimate + valid, estimate + count, 0.0);
    std::fill(bound + valid, bound + count, 0.0);
}
