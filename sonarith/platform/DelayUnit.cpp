// The delay: a delay line of up to two seconds per channel with feedback, mixed with the input.
#include <algorithm>
#include <cmath>
#include <vector>

#include "sonarith/platform/ComponentRegistry.h"
#include "sonarith/platform/EffectUnit.h"
#include "sonarith/units/ProcessingUnits.h"

namespace sonarith::detail {

namespace {

// This also sets how long each line is, so raising it raises the memory per channel in step.
constexpr float kMaxDelaySeconds = 2.0f;

class DelayUnit : public EffectUnit {
public:
    explicit DelayUnit(const ComponentDescription& d)
        : EffectUnit(d),
          _mix(addParameter(kAudioUnitScope_Global, 0, kDelayParam_WetDryMix, "Dry/Wet Mix",
                            kAudioUnitParameterUnit_Percent, 0, 100, 50)),
          _time(addParameter(kAudioUnitScope_Global, 0, kDelayParam_DelayTime, "Delay Time",
                             kAudioUnitParameterUnit_Seconds, 0, kMaxDelaySeconds, 1)),
          _feedback(addParameter(kAudioUnitScope_Global, 0, kDelayParam_Feedback, "Feedback",
                                 kAudioUnitParameterUnit_Percent, -99.9f, 99.9f, 50)) {}

protected:
    void prepare(UInt32 channels, Float64 rate, UInt32) override {
        // The extra sample lets the longest delay differ from none: at 44100 Hz a line has 88201
        // samples and the longest delay is 88200.
        _length = std::size_t(std::ceil(kMaxDelaySeconds * rate)) + 1;
        _lines.assign(std::size_t(channels) * _length, 0.0f);
        _channels = channels;
    }
    void clear() override {
        std::fill(_lines.begin(), _lines.end(), 0.0f);
        _write = 0;
    }

    void process(float* const* channels, UInt32 channelCount, UInt32 frames) override {
        // Parameters are read once per buffer, so a change made during a buffer takes effect with
        // the next one.
        const float wet = _mix.load(std::memory_order_relaxed) / 100.0f;
        const float feedback = _feedback.load(std::memory_order_relaxed) / 100.0f;
        // Seconds become whole samples, 0.5 s at 48000 Hz being 24000, and the cap keeps the read
        // index below within the line.
        const std::size_t delay = std::min<std::size_t>(
            std::size_t(std::lround(_time.load(std::memory_order_relaxed) * rate())), _length - 1);
        std::size_t write = _write;
        for (UInt32 c = 0; c < channelCount && c < _channels; ++c) {
            float* line = _lines.data() + std::size_t(c) * _length;
            float* x = channels[c];
            // Channels share one write position. Each starts from it again, and _write moves on
            // after the last one, which keeps the lines in step.
            write = _write;
            for (UInt32 i = 0; i < frames; ++i) {
                const float in = x[i];
                // Adding _length first keeps the unsigned difference from wrapping: with length
                // 10, write 3 and delay 5 the index is 18 % 10, or 8 after the subtraction. At
                // delay 0 the slot still holds the oldest sample, so the input is used instead.
                const float delayed =
                    delay == 0 ? in : line[(write + _length - delay) % _length];
                line[write] = delay == 0 ? in : in + feedback * delayed;
                x[i] = (1 - wet) * in + wet * delayed;
                if (++write == _length) write = 0;
            }
        }
        _write = write;
    }

private:
    std::atomic<float>& _mix;
    std::atomic<float>& _time;
    std::atomic<float>& _feedback;
    std::vector<float> _lines;
    std::size_t _length = 1;
    std::size_t _write = 0;
    UInt32 _channels = 0;
};

const ComponentRegistration kDelay(
    {kAudioUnitType_Effect, kAudioUnitSubType_Delay, kAudioUnitManufacturer_Apple, 0, 0},
    "Sonarith: Delay", "Repeats its input after a set time, with feedback",
    EffectUnit::make<DelayUnit>);

} // namespace

} // namespace sonarith::detail
