#pragma once

// Linear PCM in a caller's buffer list, to and from interleaved 64-bit floats (full scale ±1).
// Integers of n bits are scaled by 2^(n-1) both ways, so an integer sample survives a round trip
// through a float exactly; floats are rounded to the nearest integer and clipped.

#include <cstddef>

#include "sonarith/units/AudioTypes.h"

namespace sonarith::detail {


struct PCMLayout {
    bool isFloat = false;
    bool isSigned = false;
    bool bigEndian = false;
    bool nonInterleaved = false;
    bool alignedHigh = false;
    UInt32 bits = 0;        // significant bits of a sample
    UInt32 sampleBytes = 0; // bytes a sample occupies
    UInt32 channels = 0;
    UInt32 bytesPerFrame = 0; // of one buffer
};

// kExtAudioFileError_NonPCMClientFormat for other encodings, kExtAudioFileError_InvalidDataFormat
// for descriptions that do not add up.
OSStatus pcmLayoutOf(const AudioStreamBasicDescription& desc, PCMLayout* layout);

// paramErr unless the list has the buffers of the layout, each with data and room for `frames`.
OSStatus checkBufferList(const PCMLayout& layout, const AudioBufferList* list, size_t frames);

void decodePCM(const PCMLayout& layout, const AudioBufferList* list, size_t frameOffset, size_t frames,
               double* out);
void encodePCM(const PCMLayout& layout, const double* in, size_t frames, AudioBufferList* list,
               size_t frameOffset);

// Rounds to an integer of `bits` bits, clipping; NaN gives 0.
inline int64_t quantize(double d, UInt32 bits) {
    double scale = double(int64_t(1) << (bits - 1));
    double v = d * scale;
    if (!(v == v)) return 0;
    if (v >= scale - 0.5) return int64_t(scale) - 1;
    if (v <= -scale) return -int64_t(scale);
    return int64_t(__builtin_llrint(v));
}

} // namespace sonarith::detail
