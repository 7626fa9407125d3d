#pragma once

// One audio stream format: a stream description record with a getter and a setter per field.
// Fields are plain storage: setting one never changes another. No lock; one thread at a time.
// The two format-ID lists may be read from any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonarith/platform/AudioFormatService.h"
#include "sonarith/platform/CoreAudioTypes.h"
#include "sonarith/units/SonarithStatus.h"

class SRAudioFormat {
public:
    SRAudioFormat(); // every field zero
    explicit SRAudioFormat(const AudioStreamBasicDescription& coreFormat);
    static std::shared_ptr<SRAudioFormat> formatWithCoreFormat(const AudioStreamBasicDescription& coreFormat);

    AudioStreamBasicDescription coreFormat() const { return _format; }

    Float64 samplingRate() const { return _format.mSampleRate; }
    void setSamplingRate(Float64 rate) { _format.mSampleRate = rate; }
    UInt32 formatID() const { return _format.mFormatID; }
    void setFormatID(UInt32 id) { _format.mFormatID = id; }
    UInt32 flags() const { return _format.mFormatFlags; }
    void setFlags(UInt32 flags) { _format.mFormatFlags = flags; }
    UInt32 bytesPerPacket() const { return _format.mBytesPerPacket; }
    void setBytesPerPacket(UInt32 n) { _format.mBytesPerPacket = n; }
    UInt32 framesPerPacket() const { return _format.mFramesPerPacket; }
    void setFramesPerPacket(UInt32 n) { _format.mFramesPerPacket = n; }
    UInt32 bytesPerFrame() const { return _format.mBytesPerFrame; }
    void setBytesPerFrame(UInt32 n) { _format.mBytesPerFrame = n; }
    UInt32 channelsPerFrame() const { return _format.mChannelsPerFrame; }
    void setChannelsPerFrame(UInt32 n) { _format.mChannelsPerFrame = n; }
    UInt32 bitsPerChannel() const { return _format.mBitsPerChannel; }
    void setBitsPerChannel(UInt32 n) { _format.mBitsPerChannel = n; }

    // The format IDs this machine can encode to / decode from, as the format service lists them;
    // asked anew at every call. Raise "AudioFormatException" when the service fails.
    static std::vector<int32_t> encodableFormatIDs();
    static std::vector<int32_t> decodableFormatIDs();

    // "<SRAudioFormat: type: lpcm, flags: fpn, sampling rate: 44100.000000, Bpp: 8, ..." (no closing bracket).
    std::string description() const;

private:
    AudioStreamBasicDescription _format;
};

// Reads one list-valued property of the format service as 32-bit integers.
std::vector<int32_t> getArrayForProperty(AudioFormatPropertyID propertyID);
std::vector<int32_t> makeArrayFromIntArray(const int32_t* values, size_t count);
