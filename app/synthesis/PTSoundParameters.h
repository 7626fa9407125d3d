#pragma once

#include <cstdint>

// How a project's settings become the oscillator's arguments. The document and the command-line
// renderer both use these, so that a project makes the same sound wherever it is rendered.
struct PTSoundParameters {
    // Samples per second of every created sound, and the frequency at 0 octaves.
    static constexpr double samplingRate = 44100.0;
    static constexpr double baseFrequency = 80.0;

    // 80 × 2^frequency cycles per second (frequency in octaves).
    static double middleFrequency(double frequency);
    // duration × 44100 truncated toward zero; negative (or not a number) gives 0, 2^32 and above
    // give 2^32 − 1.
    static uint32_t sampleCountForDuration(double duration);
};
