/*
 * Resamples by moving a fractional read position through a sliding window of input frames. The
 * constructor tabulates a low-pass filter for evenly spaced fractions of a frame; render() weights
 * the 32 frames around the position with a blend of two neighbouring rows, then steps on by the
 * rate ratio. Buffer, frame count and position carry over between calls, so successive renders
 * continue one stream and input left from a pull serves the next call.
 */
#include "sonarith/platform/RateConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonarith::detail {

namespace {

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

} // namespace

RateConverter::RateConverter(double inRate, double outRate, unsigned channels, unsigned chunkFrames)
    : _step(inRate / outRate), _channels(channels), _chunk(chunkFrames) {
    constexpr int taps = 2 * kHalfTaps;
    constexpr double beta = 8.0;
    // The cut-off, relative to the input's Nyquist frequency: below the lower of the two rates.
    const double cutoff = 0.95 * std::min(1.0, outRate / inRate);
    _table.resize(std::size_t(kPhases + 1) * taps);
    for (int p = 0; p <= kPhases; ++p) {
        const double frac = double(p) / kPhases;
        for (int k = 0; k < taps; ++k) {
            // Distance in input frames from tap k to the output instant.
            const double d = double(k - kHalfTaps + 1) - frac;
            const double x = M_PI * cutoff * d;
            const double sinc = d == 0 ? 1.0 : std::sin(x) / x;
            const double r = d / kHalfTaps;
            // At the outermost taps d reaches 16 or -16, so r is 1 or -1; the weight is forced to
            // zero there, where the Kaiser formula would leave a small step.
            const double window = std::fabs(r) >= 1 ? 0.0
                                                    : besselI0(beta * std::sqrt(1 - r * r)) / besselI0(beta);
            _table[std::size_t(p) * taps + k] = float(cutoff * sinc * window);
        }
    }
    _buffer.assign((std::size_t(taps) + _chunk) * _channels, 0.0f);
    // Silence before the first frame, so the first output frame has its full neighbourhood.
    _have = kHalfTaps - 1;
    _position = kHalfTaps - 1;
}

void RateConverter::render(float* out, std::size_t frames, Pull pull, void* context) {
    constexpr int taps = 2 * kHalfTaps;
    for (std::size_t n = 0; n < frames; ++n) {
        auto base = std::size_t(_position);
        while (base + kHalfTaps >= _have) {
            // Drop what no output frame needs any more, then pull a chunk.
            const std::size_t drop = base + 1 - kHalfTaps;
            std::memmove(_buffer.data(), _buffer.data() + drop * _channels,
                         (_have - drop) * _channels * sizeof(float));
            _have -= drop;
            _position -= double(drop);
            base -= drop;
            pull(_buffer.data() + _have * _channels, _chunk, context);
            _have += _chunk;
        }
        // A position of 15.25 gives phase 128, so row 128 is used alone; 15.3 gives 153.6, so rows
        // 153 and 154 are mixed with a = 0.6. The clamp keeps row1 within the table, whose extra
        // last row stands for a full frame's shift.
        const double phase = (_position - double(base)) * kPhases;
        const auto p = std::min(int(phase), kPhases - 1);
        const auto a = float(phase - p);
        const float* row0 = _table.data() + std::size_t(p) * taps;
        const float* row1 = row0 + taps;
        const float* in = _buffer.data() + (base + 1 - kHalfTaps) * _channels;
        for (unsigned c = 0; c < _channels; ++c) {
            float sum = 0;
            for (int k = 0; k < taps; ++k)
                sum += in[std::size_t(k) * _channels + c] * (row0[k] + a * (row1[k] - row0[k]));
            out[n * _channels + c] = sum;
        }
        _position += _step;
    }
}

} // namespace sonarith::detail
