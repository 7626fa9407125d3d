/*
 * Converts linear PCM between the buffers an AudioBufferList points to and interleaved doubles. A
 * stream description is first checked and reduced to a PCMLayout, and the buffer check and both
 * converters trust that layout, so it has to come from a successful pcmLayoutOf. The converters
 * check neither pointers nor sizes themselves; checkBufferList does that beforehand. Both walk one
 * channel at a time through a cursor that hides whether channels share a buffer. No state is kept
 * between calls.
 */
#include "sonarith/platform/PCMCodec.h"

#include <cstdint>
#include <cstring>

#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

namespace {

// Only selects the direct copy paths; load and store work by shifting and give the same value on
// either kind of host.
constexpr bool kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Builds the value from n bytes (at most 8) into the low bits, the rest staying zero. It goes byte
// by byte, so 3-byte samples and unaligned addresses work.
uint64_t load(const unsigned char* p, UInt32 n, bool big) {
    uint64_t v = 0;
    if (big)
        for (UInt32 i = 0; i < n; ++i) v = (v << 8) | p[i];
    else
        for (UInt32 i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// Writes the low n bytes of v and drops the higher ones, which lets encodePCM pass a value
// sign-extended to 64 bits.
void store(unsigned char* p, UInt32 n, bool big, uint64_t v) {
    if (big)
        for (UInt32 i = n; i-- > 0; v >>= 8) p[i] = (unsigned char)(v & 0xFF);
    else
        for (UInt32 i = 0; i < n; ++i, v >>= 8) p[i] = (unsigned char)(v & 0xFF);
}

// First byte of one channel's first sample, and the bytes from there to that channel's next
// sample.
struct ChannelCursor {
    unsigned char* base;
    size_t stride;
};

// Interleaved 16-bit stereo, channel 1, frame offset 10: the base is 10 * 4 + 1 * 2 = 42 bytes
// into buffer 0 and the stride is 4. Non-interleaved, the same sample lies 20 bytes into buffer 1,
// with stride 2.
ChannelCursor cursor(const PCMLayout& l, const AudioBufferList* list, UInt32 channel, size_t frameOffset) {
    if (l.nonInterleaved) {
        auto* b = static_cast<unsigned char*>(list->mBuffers[channel].mData);
        return {b + frameOffset * l.sampleBytes, l.sampleBytes};
    }
    auto* b = static_cast<unsigned char*>(list->mBuffers[0].mData);
    return {b + frameOffset * l.bytesPerFrame + channel * l.sampleBytes, l.bytesPerFrame};
}

} // namespace

// Leaves *out untouched unless it returns noErr.
OSStatus pcmLayoutOf(const AudioStreamBasicDescription& d, PCMLayout* out) {
    if (d.mFormatID != kAudioFormatLinearPCM) return kExtAudioFileError_NonPCMClientFormat;
    PCMLayout l;
    l.isFloat = d.mFormatFlags & kAudioFormatFlagIsFloat;
    l.isSigned = l.isFloat || (d.mFormatFlags & kAudioFormatFlagIsSignedInteger);
    l.bigEndian = d.mFormatFlags & kAudioFormatFlagIsBigEndian;
    l.nonInterleaved = d.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    l.alignedHigh = d.mFormatFlags & kAudioFormatFlagIsAlignedHigh;
    l.bits = d.mBitsPerChannel;
    l.channels = d.mChannelsPerFrame;
    l.bytesPerFrame = d.mBytesPerFrame;
    // Writing the test as !(rate > 0) also turns away a NaN rate.
    if (l.channels == 0 || l.channels > 64 || !(d.mSampleRate > 0) || d.mSampleRate > 1e7 ||
        l.bytesPerFrame == 0 || (d.mFramesPerPacket != 1) || d.mBytesPerPacket != d.mBytesPerFrame)
        return kExtAudioFileError_InvalidDataFormat;
    if (l.nonInterleaved) {
        // Without interleaving, mBytesPerFrame describes a single channel's buffer, so it is the
        // sample size itself.
        l.sampleBytes = l.bytesPerFrame;
    } else {
        if (l.bytesPerFrame % l.channels) return kExtAudioFileError_InvalidDataFormat;
        l.sampleBytes = l.bytesPerFrame / l.channels;
    }
    // Integers may sit in a wider container, such as 24 bits in 4 bytes; floats must fill theirs
    // exactly.
    bool ok = l.isFloat ? (l.bits == 32 && l.sampleBytes == 4) || (l.bits == 64 && l.sampleBytes == 8)
                        : l.bits >= 8 && l.bits <= 32 && l.sampleBytes <= 4 && l.bits <= l.sampleBytes * 8;
    if (!ok) return kExtAudioFileError_InvalidDataFormat;
    *out = l;
    return noErr;
}

// Sizes are measured from the start of each buffer, so a caller converting at an offset must pass
// offset plus frames. Surplus buffers are ignored, and with zero frames null data is accepted.
OSStatus checkBufferList(const PCMLayout& l, const AudioBufferList* list, size_t frames) {
    if (!list) return paramErr;
    UInt32 needed = l.nonInterleaved ? l.channels : 1;
    if (list->mNumberBuffers < needed) return paramErr;
    size_t bytes = frames * (l.nonInterleaved ? l.sampleBytes : l.bytesPerFrame);
    for (UInt32 i = 0; i < needed; ++i) {
        const AudioBuffer& b = list->mBuffers[i];
        if (frames && (!b.mData || b.mDataByteSize < bytes)) return paramErr;
    }
    return noErr;
}

// The offset applies to the list only; out is filled from its beginning with frames * channels
// doubles.
void decodePCM(const PCMLayout& l, const AudioBufferList* list, size_t offset, size_t frames, double* out) {
    const UInt32 ch = l.channels;
    const bool swap = l.bigEndian != kHostBigEndian;
    for (UInt32 c = 0; c < ch; ++c) {
        ChannelCursor cur = cursor(l, list, c, offset);
        const unsigned char* p = cur.base;
        double* o = out + c;
        if (l.isFloat && l.bits == 64 && !swap) {
            for (size_t i = 0; i < frames; ++i, p += cur.stride, o += ch) std::memcpy(o, p, 8);
        } else if (l.isFloat && l.bits == 32 && !swap) {
            for (size_t i = 0; i < frames; ++i, p += cur.stride, o += ch) {
                float f;
                std::memcpy(&f, p, 4);
                *o = f;
            }
        } else if (l.isFloat) {
            for (size_t i = 0; i < frames; ++i, p += cur.stride, o += ch) {
                uint64_t raw = load(p, l.sampleBytes, l.bigEndian);
                if (l.bits == 64) {
                    std::memcpy(o, &raw, 8);
                } else {
                    // Narrowed before the copy because on a big-endian host the first four bytes
                    // of raw would be its empty upper half.
                    uint32_t r32 = uint32_t(raw);
                    float f;
                    std::memcpy(&f, &r32, 4);
                    *o = f;
                }
            }
        } else {
            const UInt32 container = l.sampleBytes * 8;
            const UInt32 shift = l.alignedHigh ? container - l.bits : 0;
            const uint64_t mask = (uint64_t(1) << l.bits) - 1;
            const int64_t half = int64_t(1) << (l.bits - 1);
            const double scale = 1.0 / double(half);
            for (size_t i = 0; i < frames; ++i, p += cur.stride, o += ch) {
                // The mask removes padding or sign-extension bits above the sample. Signed 16-bit
                // 0xFFFE is 65534, has the top bit set, and becomes 65534 - 65536 = -2; unsigned
                // 8-bit 128 becomes 0.
                uint64_t raw = (load(p, l.sampleBytes, l.bigEndian) >> shift) & mask;
                int64_t v = l.isSigned ? (raw & uint64_t(half) ? int64_t(raw) - 2 * half : int64_t(raw))
                                       : int64_t(raw) - half;
                *o = double(v) * scale;
            }
        }
    }
}

// Mirrors decodePCM: in is read from its beginning, and the offset moves only the position in the
// list. Float output is not clipped.
void encodePCM(const PCMLayout& l, const double* in, size_t frames, AudioBufferList* list, size_t offset) {
    const UInt32 ch = l.channels;
    const bool swap = l.bigEndian != kHostBigEndian;
    for (UInt32 c = 0; c < ch; ++c) {
        ChannelCursor cur = cursor(l, list, c, offset);
        unsigned char* p = cur.base;
        const double* s = in + c;
        if (l.isFloat && l.bits == 64 && !swap) {
            for (size_t i = 0; i < frames; ++i, p += cur.stride, s += ch) std::memcpy(p, s, 8);
        } else if (l.isFloat) {
            for (size_t i = 0; i < frames; ++i, p += cur.stride, s += ch) {
                uint64_t raw;
                if (l.bits == 64) {
                    std::memcpy(&raw, s, 8);
                } else {
                    float f = float(*s);
                    uint32_t r32;
                    std::memcpy(&r32, &f, 4);
                    raw = r32;
                }
                store(p, l.sampleBytes, l.bigEndian, raw);
            }
        } else {
            const UInt32 container = l.sampleBytes * 8;
            const UInt32 shift = l.alignedHigh ? container - l.bits : 0;
            const uint64_t mask = (uint64_t(1) << l.bits) - 1;
            const int64_t half = int64_t(1) << (l.bits - 1);
            for (size_t i = 0; i < frames; ++i, p += cur.stride, s += ch) {
                // quantize keeps q within -half to half - 1, so q + half below is never negative
                // and fits in the sample's bits.
                int64_t q = quantize(*s, l.bits);
                uint64_t raw = l.isSigned ? uint64_t(q) & mask : uint64_t(q + half);
                // For 24 bits held low in 4 bytes, -1 is 0x00FFFFFF after masking and is stored as
                // 0xFFFFFFFF, so a reader taking the whole container as an integer also sees -1.
                if (l.isSigned && shift == 0 && l.bits < container && (q < 0))
                    raw |= ~mask; // sign-extend into the unused high bits of the container
                store(p, l.sampleBytes, l.bigEndian, raw << shift);
            }
        }
    }
}

} // namespace sonarith::detail
