// The low-pass and high-pass filters: one second-order section (biquad) per channel.
#include <algorithm>
#include <cmath>
#include <vector>

#include "sonarith/platform/ComponentRegistry.h"
#include "sonarith/platform/EffectUnit.h"
#include "sonarith/units/ProcessingUnits.h"

namespace sonarith::detail {

namespace {

// Filters each channel in place through one second-order section, with low-pass or high-pass
// response picked once from the component subtype. Both registrations at the end build this same
// class. Each process call first brings the coefficients, shared by all channels, in line with the
// two parameters, then runs the samples through per-channel state. prepare must have sized that
// state for at least as many channels as process receives.
class FilterUnit : public EffectUnit {
public:
    explicit FilterUnit(const ComponentDescription& d)
        : EffectUnit(d), _highPass(d.componentSubType == kAudioUnitSubType_HighPassFilter),
          _cutoff(addParameter(kAudioUnitScope_Global, 0, kLowPassParam_CutoffFrequency,
                               "Cutoff Frequency", kAudioUnitParameterUnit_Hertz, 10, 20000, 6900)),
          _resonance(addParameter(kAudioUnitScope_Global, 0, kLowPassParam_Resonance, "Resonance",
                                  kAudioUnitParameterUnit_Decibels, -20, 40, 0)) {}

protected:
    void prepare(UInt32 channels, Float64, UInt32) override { _state.assign(channels, {}); }
    void clear() override {
        // Drops the tail of earlier input, so old samples don't ring into the next block.
        std::fill(_state.begin(), _state.end(), State{});
        _forCutoff = -1; // recompute the coefficients
    }

    void process(float* const* channels, UInt32 channelCount, UInt32 frames) override {
        updateCoefficients();
        for (UInt32 c = 0; c < channelCount; ++c) {
            State& s = _state[c];
            float* x = channels[c];
            for (UInt32 i = 0; i < frames; ++i) {
                // Transposed direct form II, in double precision for low cutoffs.
                const double in = x[i];
                const double out = _b0 * in + s.z1;
                // z1 takes the old z2, so it must be updated before z2 is overwritten.
                s.z1 = _b1 * in - _a1 * out + s.z2;
                s.z2 = _b2 * in - _a2 * out;
                x[i] = float(out);
            }
        }
    }

private:
    struct State {
        double z1 = 0, z2 = 0;
    };

    void updateCoefficients() {
        const float cutoff = _cutoff.load(std::memory_order_relaxed);
        const float resonance = _resonance.load(std::memory_order_relaxed);
        // The rate is not compared here: a new rate takes effect only after clear() sets
        // _forCutoff to -1, which is below the parameter's minimum of 10.
        if (cutoff == _forCutoff && resonance == _forResonance) return;
        _forCutoff = cutoff;
        _forResonance = resonance;
        // Keeps the cutoff below Nyquist, so sin(w) and alpha stay positive: at 44100 Hz, 20000
        // becomes 19845.
        const double f = std::min(double(cutoff), 0.45 * rate());
        // 0 dB gives q = 0.707, the Butterworth response without a peak; 20 dB gives 7.07.
        const double q = std::pow(10.0, resonance / 20.0) / std::sqrt(2.0);
        const double w = 2 * M_PI * f / rate();
        const double cw = std::cos(w), alpha = std::sin(w) / (2 * q);
        const double a0 = 1 + alpha;
        if (_highPass) {
            _b0 = (1 + cw) / 2 / a0;
            // Equals -2 * _b0, so the three b coefficients sum to zero and DC is blocked.
            _b1 = -(1 + cw) / a0;
        } else {
            _b0 = (1 - cw) / 2 / a0;
            _b1 = (1 - cw) / a0;
        }
        _b2 = _b0;
        _a1 = -2 * cw / a0;
        _a2 = (1 - alpha) / a0;
    }

    const bool _highPass;
    std::atomic<float>& _cutoff;
    std::atomic<float>& _resonance;
    std::vector<State> _state;
    float _forCutoff = -1, _forResonance = 0;
    double _b0 = 1, _b1 = 0, _b2 = 0, _a1 = 0, _a2 = 0;
};

const ComponentRegistration kLowPass(
    {kAudioUnitType_Effect, kAudioUnitSubType_LowPassFilter, kAudioUnitManufacturer_Apple, 0, 0},
    "Sonarith: Low-pass Filter", "Second-order low-pass filter with resonance",
    EffectUnit::make<FilterUnit>);
const ComponentRegistration kHighPass(
    {kAudioUnitType_Effect, kAudioUnitSubType_HighPassFilter, kAudioUnitManufacturer_Apple, 0, 0},
    "Sonarith: High-pass Filter", "Second-order high-pass filter with resonance",
    EffectUnit::make<FilterUnit>);

} // namespace

} // namespace sonarith::detail
