#pragma once

// A test renderer: a sine of a given length in the unit's input format (64 or 32-bit float, or
// 16-bit integer; interleaved or one buffer per channel), every channel the same, then silence.
// It counts its calls and can stop its unit from the audio thread when the tone has ended.

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

#include "sonarith/units/Sonarith.h"

// The library's names, and the platform-shaped types its units exchange.
using namespace sonarith;
using namespace sonarith::detail;

namespace pt_test {

class ToneRenderer : public SonarithInputRenderer {
public:
    ToneRenderer(const AudioStreamBasicDescription& format, double frequency, UInt32 frames,
                 double amplitude = 0.5)
        : _format(format), _frequency(frequency), _frames(frames), _amplitude(amplitude) {}

    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames, AudioBufferList* out,
                              AudioUnitRenderActionFlags*, void*) override {
        calls.fetch_add(1);
        if (status != noErr) return status;
        const UInt32 from = position.load();
        const UInt32 n = from >= _frames ? 0 : std::min(frames, _frames - from);
        const bool nonInterleaved = _format.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
        const UInt32 channels = nonInterleaved ? 1 : _format.mChannelsPerFrame;
        const UInt32 sampleBytes = _format.mBitsPerChannel / 8;
        for (UInt32 b = 0; b < out->mNumberBuffers; ++b) {
            auto* p = static_cast<unsigned char*>(out->mBuffers[b].mData);
            for (UInt32 f = 0; f < n; ++f) {
                const double v =
                    _amplitude * std::sin(2 * M_PI * _frequency * (from + f) / _format.mSampleRate);
                for (UInt32 c = 0; c < channels; ++c) store(p + (f * channels + c) * sampleBytes, v);
            }
            out->mBuffers[b].mDataByteSize = n * _format.mBytesPerFrame;
        }
        position.store(from + n);
        if (n < frames && onEnd) onEnd();
        return noErr;
    }

    std::atomic<UInt32> position{0};
    std::atomic<int> calls{0};
    OSStatus status = noErr;
    // Called on the audio thread by every call that finds the tone ended.
    std::function<void()> onEnd;

private:
    void store(unsigned char* p, double v) const {
        if (_format.mFormatFlags & kAudioFormatFlagIsFloat) {
            if (_format.mBitsPerChannel == 64) {
                std::memcpy(p, &v, 8);
            } else {
                const float x = float(v);
                std::memcpy(p, &x, 4);
            }
        } else {
            const auto x = int16_t(std::lrint(v * 32767));
            std::memcpy(p, &x, 2);
        }
    }

    AudioStreamBasicDescription _format;
    double _frequency;
    UInt32 _frames;
    double _amplitude;
};

// The clip's format: stereo 64-bit float, one buffer per channel.
inline AudioStreamBasicDescription float64Stereo(double rate) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = f.mBytesPerFrame = 8;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = 2;
    f.mBitsPerChannel = 64;
    return f;
}

} // namespace pt_test
