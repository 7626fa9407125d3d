#pragma once

#include "synthesis/PTIndexedSynthesizer.h"
#include "synthesis/PTSampleBuffer.h"

#include <memory>

class PTAudioClip;

// A recorded clip fitted into the requested count by linear resampling; the clip's sampling rate
// is not consulted. Reads the clip's sample buffer in place (shared, never copied).
class PTPCMSynthesizer : public PTIndexedSynthesizer<PTPCMSynthesizer> {
public:
    PTPCMSynthesizer(const PTAudioClip& audioClip, uint32_t sampleCount);

    // A clip of one sample gives that sample throughout, an empty clip silence.
    double valueAt(uint32_t t) const {
        if (_clipCount < 2) return _clipCount == 1 ? _samples[0] : 0.0;
        const uint32_t last = _clipCount - 1;
        const double pos = (double(t) * double(last)) / double(_sampleCount);
        const uint32_t i = uint32_t(pos);
        if (i >= last) // never for t < sampleCount; keeps the neighbour inside the clip
            return _samples[last];
        return _samples[i] + (pos - double(i)) * (_samples[i + 1] - _samples[i]);
    }

private:
    std::shared_ptr<const PTSampleBuffer> _audioData;
    const double* _samples;
    uint32_t _clipCount;
};
