#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// A byte buffer of samples: consecutive 64-bit floats in the machine's byte order. Its producer
// writes it once through mutableSamples() and then shares it as `const`, after which it never
// changes and may be read from any thread.
//
// Large buffers are mapped on their own, aligned to 2 MiB and marked for transparent huge pages:
// first touch of fresh memory dominates long sounds, and huge pages make it some ten times cheaper.
class PTSampleBuffer {
public:
    // Zero-filled.
    explicit PTSampleBuffer(size_t byteLength);
    ~PTSampleBuffer();
    PTSampleBuffer(const PTSampleBuffer&) = delete;
    PTSampleBuffer& operator=(const PTSampleBuffer&) = delete;

    static std::shared_ptr<const PTSampleBuffer> withBytes(const void* bytes, size_t byteLength);
    static std::shared_ptr<const PTSampleBuffer> withSamples(std::span<const double> samples);

    const std::byte* bytes() const { return _data; }
    size_t byteLength() const { return _byteLength; }
    const double* samples() const { return reinterpret_cast<const double*>(_data); }
    // Whole samples only: trailing bytes that do not fill a sample are ignored.
    uint32_t sampleCount() const;

    double* mutableSamples() { return reinterpret_cast<double*>(_data); }
    // Makes part `part` of `parts` of a large buffer resident ahead of its writes, without touching
    // the contents, so that several threads share the clearing of fresh pages (writing neighbouring
    // stretches, they would otherwise wait for the same pages in turn). Only a hint.
    void prefault(unsigned part, unsigned parts);

private:
    std::byte* _data = nullptr;
    size_t _byteLength = 0;
    void* _mapping = nullptr;
    size_t _mappingLength = 0;
};
