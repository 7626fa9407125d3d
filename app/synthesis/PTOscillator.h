#pragma once

#include "synthesis/PTSampleBuffer.h"
#include "synthesis/PTSynthesizable.h"
#include "synthesis/PTSynthesizer.h"

#include <cstdint>
#include <memory>

class PTAudioClip;

// Reads one period of a waveform over and over at a speed set by a middle frequency and a pitch
// curve (octaves about it), scaled by an amplitude curve. The period is sampled at as many points
// as the sound has samples; the read position moves by whole entries, and there is no
// interpolation.
//
// The loop form repeats its waveform loopCount times over its samples; it stands in a sequence
// like any generator.
//
// Where the waveform has random access (every list of blocks has) its samples are taken as
// needed instead of being stored in a table first: the same values, without a second sound's
// worth of memory.
class PTOscillator : public PTSynthesizer {
public:
    // Sources that make no sound give amplitude 0, pitch exponent 0 and a silent waveform.
    PTOscillator(const PTSynthesizable& waveForm, const PTSynthesizable& amplitude,
                 const PTSynthesizable& frequency, double middleFrequency, double samplingRate,
                 uint32_t sampleCount);
    PTOscillator(const PTSynthesizable& waveForm, uint32_t loopCount, uint32_t sampleCount);

    uint32_t tableCount() const { return _tableCount; }
    uint32_t phase() const { return _phase; }
    double middleFrequency() const { return _middleFrequency; }
    double samplingRate() const { return _samplingRate; }

    double nextSample() override;
    void nextSamples(double* out, uint32_t count) override;
    // The loop form has random access whenever its read position cannot run past 32 bits.
    bool hasRandomAccess() const override { return _loopRandomAccess; }
    void samplesInRange(uint32_t start, uint32_t count, double* out) const override;
    void samplesAtIndices(const uint32_t* indices, uint32_t count, double* out) const override;
    void samplesAtProgression(uint32_t first, uint32_t stride, uint32_t count, double* out) const override;

    // Runs a fresh oscillator to its end, writing straight into the new clip's buffer. Uses the
    // other processor cores for long sounds; the samples are the same as from nextSample().
    std::shared_ptr<PTAudioClip> createAudioClip();
    // The next count samples (fewer at the end), the same as nextSamples() gives, worked out a
    // chunk at a time: for making a sound piece by piece (a preview that plays while it renders).
    void renderNext(double* out, uint32_t count);

private:
    void setupWaveformTableWithSynthesizable(const PTSynthesizable& source, uint32_t sampleCount);
    void waveAtIndices(const uint32_t* indices, uint32_t count, double* out) const;
    // The waveform at position, position + stride, ... mod tableCount (position and stride below
    // tableCount); returns the position that would come next.
    uint64_t waveAtProgression(uint64_t position, uint64_t stride, uint32_t count, double* out) const;
    void advancePhase(uint32_t& phase, int32_t step) const {
        phase = phase + uint32_t(step);
        if (phase >= _tableCount) phase %= _tableCount;
    }

    // The exact step for pitch exponent f is truncate((middleFrequency * pow(2, f)) * tableCount
    // / samplingRate). Estimates of 2^f bound it cheaply; pow is called only when the bounds
    // straddle a whole number, and once for a run of equal exponents.
    struct StepCache {
        uint64_t exponentBits = 0;
        int32_t step = 0;
        bool valid = false;
    };
    struct StepWindow;
    double stepValue(double power) const;
    void prepareStepBounds();
    // Bounds on the exact step of every exponent within bounds[i] of estimates[i]; NaN where
    // none is known.
    void stepBounds(const double* estimates, const double* bounds, uint32_t count, double* lowSteps,
                    double* highSteps) const;
    int32_t stepForExponent(double exponent, StepCache& cache) const;
    // The window of exponents that certainly give this step (empty when none can be shown).
    void updateStepWindow(int32_t step, StepWindow& window) const;
    // The steps of samples begin .. begin+count-1 from estimates of their exponents (exact where
    // the bound is 0), handed to deliver(step, length) in runs of equal steps; asks the pitch
    // synthesizer for an exact exponent only where an estimate leaves the step open.
    template <class Deliver>
    void stepsForEstimates(uint32_t begin, uint32_t count, const double* estimates, const double* bounds,
                           StepWindow& window, StepCache& cache, Deliver&& deliver) const;

    // Read position of sample t of the loop form.
    uint32_t loopPosition(uint32_t t) const;

    void renderInParallel(PTSampleBuffer& buffer);

    // Either a table of the waveform's samples, or the waveform itself when it has random access.
    std::unique_ptr<PTSampleBuffer> _waveFormTable;
    std::shared_ptr<PTSynthesizer> _waveForm;
    uint32_t _tableCount = 0;
    std::shared_ptr<PTSynthesizer> _amplitude;
    std::shared_ptr<PTSynthesizer> _frequency;
    double _middleFrequency;
    double _samplingRate;
    uint32_t _phase = 0;

    StepCache _stepCache;
    double _stepScale = 0.0;
    bool _stepBoundsUsable = false;

    bool _loopRandomAccess = false;
    int32_t _loopStep = 0;
    double _loopGain = 1.0;
    double _loopInverse = 0.0;
};
