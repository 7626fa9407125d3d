#pragma once

/// @file
/// SRAudioFormat, one audio stream format.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonarith/files/AudioFileTypes.h"
#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/SonarithStatus.h"
#include "sonarith/units/Export.h"

namespace sonarith {

/// One audio stream format: a stream description record with a getter and a setter per field.
/// Fields are plain storage: setting one never changes another.
///
/// Threading: no lock; one thread at a time uses an object. The two format-ID lists may be read
/// from any thread.
class SONARITH_EXPORT SRAudioFormat {
public:
    /// A format with every field zero.
    SRAudioFormat();
    /// A format holding a copy of the record.
    explicit SRAudioFormat(const detail::AudioStreamBasicDescription& coreFormat);
    /// A new format holding a copy of the record.
    static std::shared_ptr<SRAudioFormat> formatWithCoreFormat(const detail::AudioStreamBasicDescription& coreFormat);

    /// The record.
    detail::AudioStreamBasicDescription coreFormat() const { return _format; }

    /// @name Fields
    /// One getter and one setter per field of AudioStreamBasicDescription.
    ///@{

    /// Frames per second.
    detail::Float64 samplingRate() const { return _format.mSampleRate; }
    /// Sets the frames per second.
    void setSamplingRate(detail::Float64 rate) { _format.mSampleRate = rate; }
    /// The kind of data (kAudioFormatLinearPCM, a codec's code).
    detail::UInt32 formatID() const { return _format.mFormatID; }
    /// Sets the kind of data.
    void setFormatID(detail::UInt32 id) { _format.mFormatID = id; }
    /// The kAudioFormatFlag bits.
    detail::UInt32 flags() const { return _format.mFormatFlags; }
    /// Sets the kAudioFormatFlag bits.
    void setFlags(detail::UInt32 flags) { _format.mFormatFlags = flags; }
    /// Bytes of one packet (0 when packets vary).
    detail::UInt32 bytesPerPacket() const { return _format.mBytesPerPacket; }
    /// Sets the bytes of one packet.
    void setBytesPerPacket(detail::UInt32 n) { _format.mBytesPerPacket = n; }
    /// Frames in one packet.
    detail::UInt32 framesPerPacket() const { return _format.mFramesPerPacket; }
    /// Sets the frames in one packet.
    void setFramesPerPacket(detail::UInt32 n) { _format.mFramesPerPacket = n; }
    /// Bytes of one frame in one buffer.
    detail::UInt32 bytesPerFrame() const { return _format.mBytesPerFrame; }
    /// Sets the bytes of one frame in one buffer.
    void setBytesPerFrame(detail::UInt32 n) { _format.mBytesPerFrame = n; }
    /// Channels.
    detail::UInt32 channelsPerFrame() const { return _format.mChannelsPerFrame; }
    /// Sets the channels.
    void setChannelsPerFrame(detail::UInt32 n) { _format.mChannelsPerFrame = n; }
    /// Bits of one sample.
    detail::UInt32 bitsPerChannel() const { return _format.mBitsPerChannel; }
    /// Sets the bits of one sample.
    void setBitsPerChannel(detail::UInt32 n) { _format.mBitsPerChannel = n; }
    ///@}

    ///@{

    /// The format IDs this machine can encode to / decode from, as the format service lists them;
    /// asked anew at every call. Raise "AudioFormatException" when the service fails.
    static std::vector<int32_t> encodableFormatIDs();
    static std::vector<int32_t> decodableFormatIDs();
    ///@}

    /// "<SRAudioFormat: type: lpcm, flags: fpn, sampling rate: 44100.000000, Bpp: 8, ..." (no closing bracket).
    std::string description() const;

private:
    detail::AudioStreamBasicDescription _format;
};

/// Reads one list-valued property of the format service as 32-bit integers.
SONARITH_EXPORT std::vector<int32_t> getArrayForProperty(detail::AudioFormatPropertyID propertyID);
/// A list of the `count` values at `values`.
SONARITH_EXPORT std::vector<int32_t> makeArrayFromIntArray(const int32_t* values, size_t count);

} // namespace sonarith
