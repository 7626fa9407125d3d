/*
 * Multiplies an inner synthesizer's samples by a gain that is linear in the sample's position.
 * In-order pulls advance the inner synthesizer and this object's sample time together, so the gain
 * stays matched to its sample. Reads by position take the time from their arguments and leave that
 * state alone. Block reads let the inner synthesizer write into the caller's array, then scale it
 * in place.
 */
#include "synthesis/PTFade.h"

#include "synthesis/PTConstantValue.h"

#include <algorithm>
#include <cmath>

PTFade::PTFade(const PTSynthesizable& synthesizable, double leftValue, double rightValue,
               uint32_t sampleCount)
    : PTSynthesizer(sampleCount), _synthesizer(synthesizable.synthesizerWithSampleCount(sampleCount)),
      _leftValue(leftValue), _rightValue(rightValue) {
    // The other methods use the pointer without a null check, so it must be set here.
    if (!_synthesizer) _synthesizer = std::make_shared<PTConstantValue>(0.0, sampleCount);
}

double PTFade::nextSample() {
    if (_sampleTime >= _sampleCount) return 0.0;
    const double sample = _synthesizer->nextSample();
    const double gain = gainAt(_sampleTime);
    incrementSampleTime();
    return gain * sample;
}

void PTFade::nextSamples(double* out, uint32_t count) {
    // Comparing first keeps the unsigned subtraction from wrapping. With 10 samples, time 8 and
    // count 5, valid is 2 and three zeros follow.
    const uint32_t valid = _sampleTime < _sampleCount ? std::min(count, _sampleCount - _sampleTime) : 0;
    _synthesizer->nextSamples(out, valid);
    for (uint32_t i = 0; i < valid; ++i)
        out[i] = gainAt(_sampleTime + i) * out[i];
    std::fill(out + valid, out + count, 0.0);
    _sampleTime += valid;
}

void PTFade::samplesInRange(uint32_t start, uint32_t count, double* out) const {
    const uint32_t valid = start < _sampleCount ? std::min(count, _sampleCount - start) : 0;
    _synthesizer->samplesInRange(start, valid, out);
    for (uint32_t i = 0; i < valid; ++i)
        out[i] = gainAt(start + i) * out[i];
    std::fill(out + valid, out + count, 0.0);
}

void PTFade::samplesAtIndices(const uint32_t* indices, uint32_t count, double* out) const {
    // Indices past the end are passed on too; whatever comes back for them is replaced by 0 below.
    _synthesizer->samplesAtIndices(indices, count, out);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = indices[i] < _sampleCount ? gainAt(indices[i]) * out[i] : 0.0;
}

void PTFade::samplesAtProgression(uint32_t first, uint32_t stride, uint32_t count, double* out) const {
    _synthesizer->samplesAtProgression(first, stride, count, out);
    uint32_t t = first;
    for (uint32_t i = 0; i < count; ++i, t += stride)
        out[i] = t < _sampleCount ? gainAt(t) * out[i] : 0.0;
}

void PTFade::estimatesInRange(uint32_t start, uint32_t count, double* estimate, double* bound) const {
    const uint32_t valid = start < _sampleCount ? std::min(count, _sampleCount - start) : 0;
    _synthesizer->estimatesInRange(start, valid, estimate, bound);
    for (uint32_t i = 0; i < valid; ++i) {
        const double gain = gainAt(start + i);
        const double product = gain * estimate[i];
        // An exact inner sample stays exact; otherwise the gain scales the bound and the product's
        // rounding adds at most one unit in the last place.
        if (bound[i] != 0.0)
            bound[i] = std::fabs(gain) * bound[i] * (1.0 + 1e-15) + std::fabs(product) * 1e-15;
        estimate[i] = product;
    }
    // Silence past the end is exact, hence a zero bound as well.
    std::fill(estimate + valid, estimate + count, 0.0);
    std::fill(bound + valid, bound + count, 0.0);
}
