#include "export/PTExportProcessing.h"

#include <ebur128.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

#include "synthesis/PTAudioClip.h"

namespace PTExportProcessing {

namespace {

constexpr double kCreatedRate = 44100.0;

std::vector<double> soxrOneShot(const double* in, size_t frames, double fromRate, double toRate) {
    const size_t room = size_t(std::ceil(double(frames) * toRate / fromRate)) + 16;
    std::vector<double> out(room);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = soxr_oneshot(fromRate, toRate, 1, in, frames, nullptr, out.data(), room, &done, &io,
                                      &quality, nullptr);
    if (error) throw std::runtime_error(std::string("sample-rate conversion failed: ") + error);
    out.resize(done);
    return out;
}

struct Ebur128 {
    ebur128_state* state;
    Ebur128(unsigned channels, unsigned long rate, int mode) : state(ebur128_init(channels, rate, mode)) {
        if (!state) throw std::bad_alloc();
    }
    ~Ebur128() { ebur128_destroy(&state); }
    Ebur128(const Ebur128&) = delete;
    Ebur128& operator=(const Ebur128&) = delete;
};

double dbOf(double linear) {
    return 20.0 * std::log10(linear);
}
double linearOf(double db) {
    return std::pow(10.0, db / 20.0);
}

} // namespace

std::vector<double> resample(const std::vector<double>& samples, double fromRate, double toRate) {
    if (fromRate == toRate || samples.empty()) return samples;
    std::vector<double> out = soxrOneShot(samples.data(), samples.size(), fromRate, toRate);
    // The converted sound keeps the original's length, rounded to the sample.
    out.resize(size_t(std::llround(double(samples.size()) * toRate / fromRate)), 0.0);
    return out;
}

uint32_t exactSampleCount(uint32_t sampleCount, double fromRate, double toRate) {
    const auto from = uint64_t(fromRate), to = uint64_t(toRate);
    if (double(from) != fromRate || double(to) != toRate || from == 0) return 0;
    const uint64_t scaled = uint64_t(sampleCount) * to;
    if (scaled % from != 0 || scaled / from > UINT32_MAX) return 0;
    return uint32_t(scaled / from);
}

double truePeak(const std::vector<double>& samples, double samplingRate) {
    double peak = 0;
    for (double s : samples)
        peak = std::max(peak, std::fabs(s));
    if (samples.empty()) return 0;
    const std::vector<double> over =
        soxrOneShot(samples.data(), samples.size(), samplingRate, 4.0 * samplingRate);
    for (double s : over)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

double loudness(const std::vector<double>& samples, double samplingRate, int channels) {
    if (samples.empty()) return -HUGE_VAL;
    const auto rate = (unsigned long)std::lround(samplingRate);
    const auto ch = unsigned(channels);
    const double durationMs = 1000.0 * double(samples.size()) / samplingRate;
    const bool short_ = durationMs < 400.0;
    // The whole sound as one block: a window of its length in whole milliseconds (below the 400 ms
    // that momentary loudness keeps).
    const unsigned long window = short_ ? std::max<unsigned long>(1, (unsigned long)durationMs) : 0;
    Ebur128 meter(ch, rate, short_ ? EBUR128_MODE_M : EBUR128_MODE_I);
    std::vector<double> frames;
    const size_t chunk = 65536;
    for (size_t off = 0; off < samples.size(); off += chunk) {
        const size_t n = std::min(chunk, samples.size() - off);
        frames.resize(n * ch);
        for (size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < ch; ++c)
                frames[i * ch + c] = samples[off + i];
        if (ebur128_add_frames_double(meter.state, frames.data(), n) != EBUR128_SUCCESS)
            throw std::runtime_error("loudness measurement failed");
    }
    double out = -HUGE_VAL;
    const int status = short_ ? ebur128_loudness_window(meter.state, window, &out)
                              : ebur128_loudness_global(meter.state, &out);
    if (status != EBUR128_SUCCESS) throw std::runtime_error("loudness measurement failed");
    return out;
}

void applyFades(std::vector<double>& samples, double samplingRate, double fadeInMs, double fadeOutMs) {
    const size_t n = samples.size();
    auto length = [&](double ms) { return std::min(n, size_t(std::llround(ms * samplingRate / 1000.0))); };
    const size_t in = length(fadeInMs), out = length(fadeOutMs);
    auto ramp = [](size_t i, size_t len) {
        const double s = std::sin(0.5 * std::numbers::pi * (double(i) + 0.5) / double(len));
        return s * s;
    };
    for (size_t i = 0; i < in; ++i)
        samples[i] *= ramp(i, in);
    for (size_t i = 0; i < out; ++i)
        samples[n - 1 - i] *= ramp(i, out);
}

void ditherToBits(std::vector<double>& samples, int bits) {
    const double scale = std::ldexp(1.0, bits - 1);
    std::mt19937_64 random(0x5EEDD17E);
    std::uniform_real_distribution<double> half(-0.5, 0.5);
    for (double& s : samples) {
        const double v = s * scale + half(random) + half(random);
        // Within the integer range; the file's conversion rounds these values exactly.
        s = std::clamp(std::nearbyint(v), -scale, scale - 1.0) / scale;
    }
}

void applyLoopCrossfade(std::vector<double>& samples, double samplingRate, double crossfadeMs) {
    const size_t n = samples.size();
    const double wanted = std::floor(crossfadeMs * samplingRate / 1000.0 + 0.5);
    const size_t c = std::min<size_t>(n / 2, wanted > 0 ? size_t(wanted) : 0);
    if (c == 0) return;
    const size_t kept = n - c;
    for (size_t k = 0; k < c; ++k) {
        // Position within the crossfade, centred in each sample's slot: the start's weight rises
        // from near 0 to near 1, never reaching either, so no sample is taken from one side alone.
        const double x = (double(k) + 0.5) / double(c);
        const double in = std::sin(x * std::numbers::pi / 2), out = std::cos(x * std::numbers::pi / 2);
        samples[k] = samples[kept + k] * out + samples[k] * in;
    }
    samples.resize(kept);
}

LoopJoin measureLoopJoin(const double* samples, size_t count) {
    LoopJoin join;
    if (count < 2) return join;
    join.joinStep = std::fabs(samples[count - 1] - samples[0]);
    for (size_t i = 0; i + 1 < count; ++i) join.largestStep = std::max(join.largestStep, std::fabs(samples[i + 1] - samples[i]));
    return join;
}

Result process(const PTAudioClip& clip, const PTExportOptions& options, const Renderer& renderer) {
    Result result;
    const double rate = options.samplingRate;
    const double* data = clip.data()->samples();
    const uint32_t count = clip.sampleCount();
    result.samplingRate = rate;
    if (rate != clip.samplingRate()) {
        const uint32_t exact = exactSampleCount(count, clip.samplingRate(), rate);
        std::shared_ptr<PTAudioClip> created;
        if (renderer && rate > clip.samplingRate() && clip.samplingRate() == kCreatedRate && exact != 0)
            created = renderer(rate, exact);
        if (created && created->sampleCount() == exact && created->samplingRate() == rate) {
            result.samples.assign(created->data()->samples(), created->data()->samples() + exact);
            result.createdAtRate = true;
        } else {
            result.samples = resample(std::vector<double>(data, data + count), clip.samplingRate(), rate);
        }
    } else {
        result.samples.assign(data, data + count);
    }

    if (options.loop) applyLoopCrossfade(result.samples, rate, options.loopCrossfade);
    applyFades(result.samples, rate, options.fadeIn, options.fadeOut);

    if (options.level != PTExportOptions::Level::None) {
        const double peak = truePeak(result.samples, rate);
        if (peak > 0) {
            const double peakGain = options.ceiling - dbOf(peak);
            double gain = peakGain;
            if (options.level == PTExportOptions::Level::Loudness) {
                const double measured = loudness(result.samples, rate, options.channels);
                if (std::isfinite(measured)) {
                    gain = options.loudness - measured;
                    if (gain > peakGain) {
                        gain = peakGain;
                        result.ceilingWon = true;
                    }
                } else {
                    gain = 0;
                }
            }
            const double factor = linearOf(gain);
            for (double& s : result.samples)
                s *= factor;
            result.gainDb = gain;
        }
    }
    if (options.loop) result.loopJoin = measureLoopJoin(result.samples.data(), result.samples.size());
    return result;
}

} // namespace PTExportProcessing
