/*
 * Default block operations, each reduced to a simpler one, so that a subclass overrides only what
 * it can do faster. In-order blocks fall back on nextSample(); progressions go through
 * samplesAtIndices() to samplesInRange(), and estimates go there directly. A subclass that reports
 * random access must therefore override samplesInRange(), or all of these deliver silence.
 */
#include "synthesis/PTSynthesizer.h"

#include <algorithm>
#include <cstdio>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

double PTSynthesizer::nextSample() {
    return 0.0;
}

void PTSynthesizer::nextSamples(double* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        out[i] = nextSample();
}

void PTSynthesizer::samplesInRange(uint32_t, uint32_t count, double* out) const {
    // Only synthesizers with random access are asked; the base makes silence.
    std::fill(out, out + count, 0.0);
}

void PTSynthesizer::samplesAtIndices(const uint32_t* indices, uint32_t count, double* out) const {
    for (uint32_t i = 0; i < count; ++i)
        samplesInRange(indices[i], 1, out + i);
}

void PTSynthesizer::samplesAtProgression(uint32_t first, uint32_t stride, uint32_t count, double* out) const {
    // Indices are made in blocks of 256 on the stack, so any count works without allocating.
    uint32_t indices[256];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min<uint32_t>(256, count - done);
        // Counted from the start of the whole run, not of the block: with first 10 and stride 3,
        // the second block begins at 10 + 256 × 3 = 778.
        for (uint32_t i = 0; i < n; ++i)
            indices[i] = first + (done + i) * stride;
        samplesAtIndices(indices, n, out + done);
        done += n;
    }
}

void PTSynthesizer::estimatesInRange(uint32_t start, uint32_t count, double* estimate, double* bound) const {
    samplesInRange(start, count, estimate);
    std::fill(bound, bound + count, 0.0);
}

std::string PTSynthesizer::description() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Counts are unsigned: print them so, or counts above 2^31 would read as negative.
    char text[64];
    std::snprintf(text, sizeof text, " sample:%u in %u>", _sampleTime, _sampleCount);
    return "<" + name + text;
}
