#pragma once

// A sample-rate converter for the audio thread: windowed-sinc interpolation (32 taps, Kaiser
// window, 512 interpolated phases) over interleaved float frames. It pulls its input in chunks of
// a fixed size from a caller's function and produces exactly the frames asked for. Everything is
// allocated at construction; render() allocates nothing and takes no lock.

#include <cstddef>
#include <vector>

namespace sonarith::detail {

class RateConverter {
public:
    // Fills `frames` frames of `channels` interleaved floats.
    using Pull = void (*)(float* out, unsigned frames, void* context);

    RateConverter(double inRate, double outRate, unsigned channels, unsigned chunkFrames);

    void render(float* out, std::size_t frames, Pull pull, void* context);

    static constexpr int kHalfTaps = 16;
    static constexpr int kPhases = 512;

private:
    double _step;          // input frames per output frame
    unsigned _channels;
    unsigned _chunk;
    std::vector<float> _table; // (kPhases + 1) rows of 2 * kHalfTaps coefficients
    std::vector<float> _buffer;
    std::size_t _have = 0; // frames in _buffer
    double _position = 0;  // of the next output frame, in frames of _buffer
};

} // namespace sonarith::detail
