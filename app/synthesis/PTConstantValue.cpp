/*
 * Each block read fills all count entries with the stored value, ignoring start and indices, even
 * for positions past the sample count.
 */
#include "synthesis/PTConstantValue.h"

#include <algorithm>

void PTConstantValue::nextSamples(double* out, uint32_t count) {
    std::fill(out, out + count, _value);
}

void PTConstantValue::samplesInRange(uint32_t, uint32_t count, double* out) const {
    std::fill(out, out + count, _value);
}

void PTConstantValue::samplesAtIndices(const uint32_t*, uint32_t count, double* out) const {
    std::fill(out, out + count, _value);
}
