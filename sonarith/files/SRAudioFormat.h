#pragma once

// One audio stream format: a stream description record with a getter and a setter per field.
// Fields are plain storage: setting one never changes another. No lock; one thread at a time.
// The two format-ID lists may be read from any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonarith/files/AudioFileTypes.h"
#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/SonarithStatus.h"
#include "sonarith/units/Export.h"

namespace sonarith {

class SONARITH_EXPORT SRAudioFormat {
public:
    SRAudioFormat(); // every field zero
    explicit SRAudioFormat(const detail::AudioStreamBasicDescription& coreFormat);
    static std::shared_ptr<SRAudioFormat> formatWithCoreFormat(const detail::AudioStreamBasicDescription& coreFormat);

    detail::AudioStreamBasicDescription coreFormat() const { return _format; }

    detail::Float64 samplingRate() const { return _format.mSampleRate; }
    void setSamplingRate(detail::Float64 rate) { _format.mSampleRate = rate; }
    detail::UInt32 formatID() const { return _format.mFormatID; }
    void setFormatID(detail::UInt32 id) { _format.mFormatID = id; }
    detail::UInt32 flags() const { return _format.mFormatFlags; }
    void setFlags(detail::UInt32 flags) { _format.mFormatFlags = flags; }
    detail::UInt32 bytesPerPacket() const { return _format.mBytesPerPacket; }
    void setBytesPerPacket(detail::UInt32 n) { _format.mBytesPerPacket = n; }
    detail::UInt32 framesPerPacket() const { return _format.mFramesPerPacket; }
    void setFramesPerPacket(detail::UInt32 n) { _format.mFramesPerPacket = n; }
    detail::UInt32 bytesPerFrame() const { return _format.mBytesPerFrame; }
    void setBytesPerFrame(detail::UInt32 n) { _format.mBytesPerFrame = n; }
    detail::UInt32 channelsPerFrame() const { return _format.mChannelsPerFrame; }
    void setChannelsPerFrame(detail::UInt32 n) { _format.mChannelsPerFrame = n; }
    detail::UInt32 bitsPerChannel() const { return _format.mBitsPerChannel; }
    void setBitsPerChannel(detail::UInt32 n) { _format.mBitsPerChannel = n; }

    /// The format IDs this machine can encode to / decode from, as the format service lists them;
    /// asked anew at every call. Raise "AudioFormatException" when the service fails.
    static std::vector<int32_t> encodableFormatIDs();
    static std::vector<int32_t> decodableFormatIDs();

    /// "<SRAudioFormat: type: lpcm, flags: fpn, sampling rate: 44100.000000, Bpp: 8, ..." (no closing bracket).
    std::string description() const;

private:
    detail::AudioStreamBasicDescription _format;
};

/// Reads one list-valued property of the format service as 32-bit integers.
SONARITH_EXPORT std::vector<int32_t> getArrayForProperty(detail::AudioFormatPropertyID propertyID);
SONARITH_EXPORT std::vector<int32_t> makeArrayFromIntArray(const int32_t* values, size_t count);

} // namespace sonarith
