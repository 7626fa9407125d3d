#pragma once

#include "archive/Coding.h"
#include "synthesis/PTSampleBuffer.h"

#include <cstdint>
#include <memory>

// One created sound: mono 64-bit float samples in an immutable buffer, and the sampling rate
// they were made for. Copies share the buffer. The sample data lives apart from anything that
// plays it, so playback state can be added without touching the data.
class PTAudioClip : public Coding {
public:
    // An empty clip (rate 0, no samples): what decoding makes before initWithCoder() fills it.
    PTAudioClip();
    // A null buffer is taken as an empty one.
    PTAudioClip(double samplingRate, std::shared_ptr<const PTSampleBuffer> data);
    virtual ~PTAudioClip() = default;
    PTAudioClip(const PTAudioClip&) = delete;
    PTAudioClip& operator=(const PTAudioClip&) = delete;

    static std::shared_ptr<PTAudioClip>
    audioClipeWithSamplingRate(double samplingRate, std::shared_ptr<const PTSampleBuffer> data);

    double samplingRate() const { return _samplingRate; }
    const std::shared_ptr<const PTSampleBuffer>& data() const { return _data; }
    uint32_t sampleCount() const { return _data->sampleCount(); }

    // A new clip with the same rate and the same (shared) buffer.
    std::shared_ptr<PTAudioClip> copy() const;

    // Project files: "samplingRate" (double) and "data" (the sample bytes as they are, little-endian
    // doubles). A restored clip stands at its start and is not playing.
    QStringList archiveClassNames() const override { return {"PTAudioClip", "NSObject"}; }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    void initWithCoder(KeyedUnarchiver& coder) override;

protected:
    double _samplingRate;
    std::shared_ptr<const PTSampleBuffer> _data;
};
