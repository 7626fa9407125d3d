/*
 * Pure arithmetic on project settings: a frequency of 1 octave gives 80 × 2 = 160.
 */
#include "synthesis/PTSoundParameters.h"

#include <cmath>

double PTSoundParameters::middleFrequency(double frequency) { return baseFrequency * std::pow(2.0, frequency); }

uint32_t PTSoundParameters::sampleCountForDuration(double duration) {
    const double samples = duration * samplingRate;
    if (!(samples > 0.0)) return 0; // negative, zero or not a number
    // Tested before the cast, which is undefined for values that do not fit.
    if (samples >= 4294967296.0) return UINT32_MAX;
    return static_cast<uint32_t>(samples);
}
