// The peak limiter: looks ahead by the attack time, so that the gain is already down when a peak
// arrives. The gain for each sample is the least gain any sample in the look-ahead window needs,
// smoothed by a moving average over the window (which can only lower it further) and released
// with the decay time. The channels share one gain, so the stereo image stays put. A new attack
// time moves the delay gradually, so the sound neither repeats nor skips.
#include <algorithm>
#include <cmath>
#include <vector>

#include "sonarith/platform/ComponentRegistry.h"
#include "sonarith/platform/EffectUnit.h"
#include "sonarith/units/ProcessingUnits.h"

namespace sonarith::detail {

namespace {

constexpr float kMaxAttack = 0.03f;
// How far the delay moves toward a new attack per sample: the sound runs at most this much
// slower or faster (a thirty-second, about half a semitone) while it moves.
constexpr double kDelayRamp = 1.0 / 32;

class PeakLimiterUnit : public EffectUnit {
public:
    explicit PeakLimiterUnit(const ComponentDescription& d)
        : EffectUnit(d),
          _attack(addParameter(kAudioUnitScope_Global, 0, kLimiterParam_AttackTime, "Attack Time",
                               kAudioUnitParameterUnit_Seconds, 0.001f, kMaxAttack, 0.012f)),
          _decay(addParameter(kAudioUnitScope_Global, 0, kLimiterParam_DecayTime, "Decay Time",
                              kAudioUnitParameterUnit_Seconds, 0.001f, 0.06f, 0.024f)),
          _preGain(addParameter(kAudioUnitScope_Global, 0, kLimiterParam_PreGain, "Pre-Gain",
                                kAudioUnitParameterUnit_Decibels, -40, 40, 0)),
          _ceiling(addParameter(kAudioUnitScope_Global, 0, kLimiterParam_Ceiling, "Ceiling",
                                kAudioUnitParameterUnit_Decibels, -40, 0, 0)) {}

protected:
    void prepare(UInt32 channels, Float64 rate, UInt32) override {
        _capacity = std::size_t(std::ceil(kMaxAttack * rate)) + 1;
        _channels = channels;
        _delay.assign(std::size_t(channels) * _capacity, 0.0f);
        _minIndex.assign(_capacity, 0);
        _minValue.assign(_capacity, 1.0f);
        _window.assign(_capacity, 1.0f);
    }

    void clear() override {
        std::fill(_delay.begin(), _delay.end(), 0.0f);
        std::fill(_window.begin(), _window.end(), 1.0f);
        _head = _tail = 0;
        _n = 0;
        _sum = double(_look);
        _gain = 1.0f;
        _snapDelay = true;
    }

    void process(float* const* channels, UInt32 channelCount, UInt32 frames) override {
        const std::size_t attack = std::clamp<std::size_t>(
            std::size_t(std::lround(_attack.load(std::memory_order_relaxed) * rate())), 1,
            _capacity - 1);
        const double targetDelay = double(attack - 1);
        // With nothing in the line yet the delay takes the attack at once.
        if (_snapDelay) {
            _readDelay = targetDelay;
            _snapDelay = false;
        }
        const float pre = std::pow(10.0f, _preGain.load(std::memory_order_relaxed) / 20.0f);
        const float ceiling = std::pow(10.0f, _ceiling.load(std::memory_order_relaxed) / 20.0f);
        const float release =
            1.0f - std::exp(-1.0f / float(_decay.load(std::memory_order_relaxed) * rate()));
        const UInt32 used = std::min(channelCount, _channels);
        for (UInt32 i = 0; i < frames; ++i) {
            // A new attack moves the delay there a little every sample (the sound is played a
            // few per cent slower or faster meanwhile), so nothing is repeated or skipped.
            if (_readDelay < targetDelay)
                _readDelay = std::min(targetDelay, _readDelay + kDelayRamp);
            else if (_readDelay > targetDelay)
                _readDelay = std::max(targetDelay, _readDelay - kDelayRamp);
            // The gain looks ahead over every sample still to leave the line.
            const std::size_t look =
                std::max(attack, std::size_t(std::ceil(_readDelay)) + 1);
            if (look != _look) {
                _look = look;
                _sum = 0;
                for (std::size_t k = 0; k < look; ++k)
                    _sum += double(_window[(_n + 2 * _capacity - 1 - k) % _capacity]);
            }
            float peak = 0;
            for (UInt32 c = 0; c < used; ++c) peak = std::max(peak, std::fabs(channels[c][i] * pre));
            const float need = peak > ceiling ? ceiling / peak : 1.0f;
            // The least need over the last `look` samples (a queue of rising minima).
            while (_tail != _head && _minValue[(_tail + _capacity - 1) % _capacity] >= need)
                _tail = (_tail + _capacity - 1) % _capacity;
            _minIndex[_tail] = _n;
            _minValue[_tail] = need;
            _tail = (_tail + 1) % _capacity;
            while (_minIndex[_head] + look <= _n) _head = (_head + 1) % _capacity;
            const float least = _minValue[_head];
            // Moving average of those minima over the last `look` samples.
            _sum += double(least) - double(_window[(_n + _capacity - look) % _capacity]);
            _window[_n % _capacity] = least;
            const float smooth = std::min(least + 0.0f, float(_sum / double(look)));
            const float target = std::min(smooth, 1.0f);
            _gain = target < _gain ? target : _gain + (target - _gain) * release;
            _gain = std::min(_gain, target);
            // The sample that entered `_readDelay` samples ago leaves now, between two stored
            // samples while the delay moves.
            const std::size_t slot = _n % _capacity;
            const std::size_t whole = std::size_t(_readDelay);
            const float part = float(_readDelay - double(whole));
            const std::size_t newer = (_n + _capacity - whole) % _capacity;
            const std::size_t older = (_n + 2 * _capacity - whole - 1) % _capacity;
            for (UInt32 c = 0; c < used; ++c) {
                float* line = _delay.data() + std::size_t(c) * _capacity;
                line[slot] = channels[c][i] * pre;
                const float leaving = line[newer] + (line[older] - line[newer]) * part;
                channels[c][i] = leaving * _gain;
            }
            ++_n;
        }
    }

private:
    std::atomic<float>& _attack;
    std::atomic<float>& _decay;
    std::atomic<float>& _preGain;
    std::atomic<float>& _ceiling;
    std::size_t _capacity = 2;
    UInt32 _channels = 0;
    std::size_t _look = 0;
    std::vector<float> _delay;          // per channel, the last input samples (by sample number)
    std::vector<uint64_t> _minIndex;    // the queue of minima: sample numbers
    std::vector<float> _minValue;       // and their needs
    std::vector<float> _window;         // the last minima (by sample number), for the average
    std::size_t _head = 0, _tail = 0;
    uint64_t _n = 0;
    double _sum = 0;
    float _gain = 1.0f;
    double _readDelay = 0;   // samples between entering and leaving the line, now
    bool _snapDelay = true;  // the line holds nothing yet: the delay may jump
};

const ComponentRegistration kPeakLimiter(
    {kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter, kAudioUnitManufacturer_Apple, 0, 0},
    "Sonarith: Peak Limiter", "Holds peaks under a ceiling, looking ahead by the attack time",
    EffectUnit::make<PeakLimiterUnit>);

} // namespace

} // namespace sonarith::detail
