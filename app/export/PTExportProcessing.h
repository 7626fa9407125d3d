#pragma once
// What happens to a created sound between the clip and the file when export options ask for it:
// a new sampling rate, fades, a level, and dither before the samples lose bits.
//
// Rate: above 44100 Hz, when the new rate keeps the sound's length to the sample (duration × rate
// is a whole number of samples), the sound is created again at that rate: the same pitch and the
// same shape over time, with the detail the higher rate holds. Otherwise (and always below 44100
// Hz, where creating anew would fold the harmonics above the new Nyquist frequency back as
// inharmonic tones) the 44100 Hz sound is converted by libsoxr at its very-high quality.
//
// Level: peak normalisation scales the sound so that its true peak (the largest magnitude of the
// signal oversampled four times by libsoxr) meets the ceiling. Loudness normalisation scales it to
// the target integrated loudness (ITU-R BS.1770-4 / EBU R128, measured by libebur128 on the
// channels as written), unless that would lift the true peak above the ceiling; then the ceiling
// wins. A sound shorter than the loudness gate's 400 ms has no gated block: it is measured as
// one block spanning the whole sound (its K-weighted mean power, ungated). Silence is left as it is.
//
// Fades: raised-cosine ramps (sin²) of the given lengths at the start and end (each at most the
// whole sound), applied before the level is measured.
//
// Loop: with a crossfade of C samples, the first C samples become the last C mixed with the
// first C at equal power (the start fading in over the end), and the sound ends before those last
// C samples: playing on from its last sample to its first continues as the sound itself did.
// Applied before the fades and the level. The join is measured as the step from the last sample to
// the first, beside the largest step between neighbours within the sound.
//
// Dither: triangular (TPDF), two uniform values of ±½ LSB added before rounding to the file's
// depth, from a fixed starting state so that an export can be repeated exactly.
//
// Threads: any; no shared state.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "export/PTExportOptions.h"

class PTAudioClip;

namespace PTExportProcessing {

// Makes the sound again at a rate, with the given number of samples; null when it cannot.
using Renderer = std::function<std::shared_ptr<PTAudioClip>(double samplingRate, uint32_t sampleCount)>;

// The samples converted from one rate to another by libsoxr (very high quality).
std::vector<double> resample(const std::vector<double>& samples, double fromRate, double toRate);

// The sample count at the rate that keeps the clip's length exactly; 0 when there is none.
uint32_t exactSampleCount(uint32_t sampleCount, double fromRate, double toRate);

// The largest magnitude of the signal oversampled four times (mono samples).
double truePeak(const std::vector<double>& samples, double samplingRate);

// Integrated loudness in LUFS of the mono sound written in `channels` identical channels; for a
// sound shorter than 400 ms, the loudness of one block spanning it. −infinity for silence.
double loudness(const std::vector<double>& samples, double samplingRate, int channels);

void applyFades(std::vector<double>& samples, double samplingRate, double fadeInMs, double fadeOutMs);

// The loop crossfade over crossfadeMs milliseconds (at most half the sound).
void applyLoopCrossfade(std::vector<double>& samples, double samplingRate, double crossfadeMs);

// The step at a loop's join, |last − first|, and the largest |x[i+1] − x[i]| inside the sound.
struct LoopJoin {
    double joinStep = 0;
    double largestStep = 0;
};
LoopJoin measureLoopJoin(const double* samples, size_t count);

// Adds triangular dither of one step of `bits` and rounds every sample to that step.
void ditherToBits(std::vector<double>& samples, int bits);

struct Result {
    std::vector<double> samples; // mono
    double samplingRate = 0;
    bool createdAtRate = false; // made anew by the renderer rather than converted
    double gainDb = 0;          // level change applied
    bool ceilingWon = false;    // loudness: the true-peak ceiling held the level below the target
    LoopJoin loopJoin;          // with the loop option: the join as written (before dither)
};

// The sound for the options: rate, fades and level (not dither: that belongs to the file format).
Result process(const PTAudioClip& clip, const PTExportOptions& options, const Renderer& renderer);

} // namespace PTExportProcessing
