#pragma once
// What happens to a created sound between the clip and the file when export options ask for it:
// a new sampling rate, the loop's crossfade, fades, a level, and dither before the samples lose
// bits. All of it streams: the sound is read from the clip a chunk at a time and nothing of the
// length of the sound is kept besides the clip itself.
//
// Rate: above 44100 Hz, when the new rate keeps the sound's length to the sample (duration × rate
// is a whole number of samples), the sound is created again at that rate: the same pitch and the
// same shape over time, with the detail the higher rate holds. Otherwise (and always below 44100
// Hz, where creating anew would fold the harmonics above the new Nyquist frequency back as
// inharmonic tones) the 44100 Hz sound is converted by libsoxr at its very-high quality, chunk by
// chunk. Callers that can create the sound at the file's rate from the start (createsAnew) do so
// and hand over that clip, so that only one clip is ever held.
//
// Level: a first pass measures the sound as it will be written (after crossfade and fades) and a
// second pass writes it with the gain. Peak normalisation scales the sound so that its true peak
// (the largest magnitude of the signal oversampled four times by libsoxr, chunk by chunk) meets
// the ceiling. Loudness normalisation scales it to the target integrated loudness (ITU-R BS.1770-4
// / EBU R128: the K-weighting filter, 400 ms blocks every 100 ms and the two gates, fed chunk by
// chunk, on the channels as written), unless that would lift the true peak above the ceiling;
// then the ceiling wins. A sound shorter than the
// loudness gate's 400 ms has no gated block: it is measured as one block spanning the whole sound,
// every sample of it (its K-weighted mean power, ungated). A sound that has no block above the
// gate's absolute threshold of −70 LUFS cannot be measured: its level is left as it is (lowered
// only where the ceiling asks) and the result says so (belowGate). Silence is left as it is.
//
// Fades: raised-cosine ramps (sin²) of the given lengths at the start and end (each at most the
// whole sound), applied before the level is measured.
//
// Loop: with a crossfade of C samples, the first C samples become the last C mixed with the
// first C at equal power (the start fading in over the end), and the sound ends before those last
// C samples: playing on from its last sample to its first continues as the sound itself did.
// Applied before the fades and the level. The join is judged by the steps around it: the step from
// the last sample to the first is compared with the mean of the step before it and the step after
// it, and so is every step within the sound. The join's departure beyond the largest departure
// within the sound is the join's excess: 0 means the loop runs on as smoothly as the sound itself.
//
// Dither: triangular (TPDF), two uniform values of ±½ LSB added before rounding to the file's
// depth, from a fixed starting state so that an export can be repeated exactly (SplitMix64's
// values for each sample's place in the sound).
//
// Threads: any; no shared state. The measuring pass uses helper threads of its own (as many as
// the processors the process may run on, up to eight), ended before it returns.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "export/PTExportOptions.h"

class PTAudioClip;

namespace PTExportProcessing {

// Makes the sound again at a rate, with the given number of samples; null when it cannot.
using Renderer = std::function<std::shared_ptr<PTAudioClip>(double samplingRate, uint32_t sampleCount)>;

// The sample count at the rate that keeps the clip's length exactly; 0 when there is none.
uint32_t exactSampleCount(uint32_t sampleCount, double fromRate, double toRate);

// Whether a sound of `sampleCount` samples created at `clipRate` is made anew (rather than
// converted) for the options' rate, given a renderer. A caller that renders the sound itself can
// then create it at options.samplingRate with exactSampleCount samples and hand over that clip.
bool createsAnew(uint32_t sampleCount, double clipRate, const PTExportOptions& options);

// The samples converted from one rate to another by libsoxr (very high quality); the length is
// the original's, rounded to the sample.
std::vector<double> resample(const std::vector<double>& samples, double fromRate, double toRate);

// True peak, fed piece by piece: the largest magnitude of each channel's signal oversampled four
// times (libsoxr), and of the samples themselves. Interleaved frames. Only the frames in
// [firstFrame, endFrame) of those fed count (the others warm the oversampler's filter up), so that
// parts of one sound can be measured apart.
class TruePeakMeter {
public:
    TruePeakMeter(double samplingRate, unsigned channels, uint64_t firstFrame = 0,
                  uint64_t endFrame = UINT64_MAX);
    ~TruePeakMeter();
    TruePeakMeter(const TruePeakMeter&) = delete;
    TruePeakMeter& operator=(const TruePeakMeter&) = delete;
    void add(const double* frames, size_t count);
    // Flushes the oversampler; call once, after the last add().
    double finish();
    // Starts again on a new stretch of sound, as a new meter would, keeping the oversampler's
    // filter (it is the costly part to make).
    void restart(uint64_t firstFrame = 0, uint64_t endFrame = UINT64_MAX);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Integrated loudness (LUFS) fed piece by piece, of a mono sound of a known length written in
// `channels` identical channels; a sound shorter than 400 ms is measured over all its samples as
// one block. finish() gives −infinity for silence and for a sound with no block above −70 LUFS.
class LoudnessMeter {
public:
    LoudnessMeter(double samplingRate, int channels, uint64_t totalSamples);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;
    void add(const double* samples, size_t count);
    double finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The largest magnitude of the signal oversampled four times (mono samples).
double truePeak(const std::vector<double>& samples, double samplingRate);

// Integrated loudness in LUFS of the mono sound written in `channels` identical channels; for a
// sound shorter than 400 ms, the loudness of one block spanning it. −infinity for silence and for
// a sound below the gate.
double loudness(const std::vector<double>& samples, double samplingRate, int channels);

// The loop's join, measured in a stream of the sound as written (before dither): feed the samples
// in order, then finish(). Each step d[k] = x[k+1] − x[k] is compared with the mean of its
// neighbours, |d[k] − (d[k−1] + d[k+1]) / 2|; joinDeparture is that of the step from the last
// sample to the first, largestDeparture the largest of the steps within the sound.
struct LoopJoin {
    double joinDeparture = 0;
    double largestDeparture = 0;
    // How far the join departs beyond anything within the sound; 0: seamless.
    // (Rounding alone does not count.)
    double excess() const {
        return joinDeparture > largestDeparture * (1 + 1e-9) + 1e-15 ? joinDeparture - largestDeparture : 0.0;
    }
};
class LoopJoinMeter {
public:
    void add(const double* samples, size_t count);
    LoopJoin finish() const;

private:
    double _first[3] = {0, 0, 0};
    double _last[3] = {0, 0, 0}; // the latest three samples, newest last
    uint64_t _count = 0;
    double _largest = 0;
};
LoopJoin measureLoopJoin(const double* samples, size_t count);

// Triangular dither of one step of `bits`, rounding every sample to that step; the state runs on
// from chunk to chunk.
class Ditherer {
public:
    explicit Ditherer(int bits);
    void apply(double* samples, size_t count);

private:
    double _scale;
    uint64_t _counter;
};
// The same over a whole sound, from the fixed starting state.
void ditherToBits(std::vector<double>& samples, int bits);

// The sound for the options as a stream: the source at the options' rate (the clip itself, the
// clip made anew by the renderer, or libsoxr's conversion of it) with the loop's crossfade and the
// fades, before the level. read() gives the next samples in order; rewind() starts again.
class Stream {
public:
    // The clip must outlive the stream.
    Stream(const PTAudioClip& clip, const PTExportOptions& options, const Renderer& renderer);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    double samplingRate() const;
    uint64_t length() const;    // samples, after the loop's crossfade
    bool createdAtRate() const; // made anew by the renderer rather than converted
    uint64_t position() const;
    // Up to `count` next samples; returns how many (0 at the end).
    size_t read(double* out, size_t count);
    void rewind();
    // Whether samples can be read at any place (the source is a clip, not a conversion), from
    // several threads at once, with readAt.
    bool randomAccess() const;
    // Up to `count` samples from `at`, as read() gives them there; leaves the position alone.
    // Only for a randomAccess() stream; safe from several threads at once.
    size_t readAt(uint64_t at, double* out, size_t count) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// What the first pass found: the true peak and loudness of the stream before the level.
struct Measurement {
    double truePeak = 0;         // linear; exact where it sets the level (see measure())
    double loudness = -HUGE_VAL; // LUFS; only measured for Level::Loudness
};
// Reads the stream, measures it and rewinds it. A stream read anywhere (randomAccess) is measured
// in parts on several threads: the loudness and the largest sample of every part first, then the
// true peak only where it can change the level (where the oversampled signal could exceed the
// loudest sample, or, for loudness, rise above the ceiling at the gain the loudness asks for), so
// truePeak may then be below the true peak of a sound whose peak does not matter. A converted
// stream is read once, in order (the loudness on this thread, the true peak shared with a helper
// thread).
Measurement measure(Stream& stream, const PTExportOptions& options);

struct Result {
    double samplingRate = 0;
    bool createdAtRate = false;          // made anew by the renderer rather than converted
    uint64_t frames = 0;                 // the sound's length as written
    double gainDb = 0;                   // level change applied
    bool ceilingWon = false;             // loudness: the true-peak ceiling held the level below the target
    bool belowGate = false;              // loudness: no block above −70 LUFS, so no target could be met
    double measuredLoudness = -HUGE_VAL; // loudness: before the gain
    LoopJoin loopJoin;                   // with the loop option: the join as written (before dither)
    int encodings = 1; // lossy files: how many times the file was encoded to hold the ceiling
};

// The gain (dB) for the options from a measurement, with what it means for the result.
double levelGain(const Measurement& measurement, const PTExportOptions& options, Result& result);

// The whole processed sound in memory, for tests and small sounds: the stream, measured and with
// the gain applied (not dither: that belongs to the file format).
struct Processed {
    std::vector<double> samples;
    Result result;
};
Processed process(const PTAudioClip& clip, const PTExportOptions& options, const Renderer& renderer);

} // namespace PTExportProcessing
