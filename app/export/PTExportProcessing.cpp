#include "export/PTExportProcessing.h"

#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <numeric>
#include <sched.h>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "synthesis/PTAudioClip.h"

namespace PTExportProcessing {

namespace {

constexpr double kCreatedRate = 44100.0;
// Samples per chunk: small enough that the buffers of a pass stay well under a megabyte.
constexpr size_t kChunk = 16384;
// Samples per read of a thread measuring a part of a sound: small, since every thread has its own.
constexpr size_t kPartChunk = 4096;
// Input samples per call of the true-peak oversampler (its output is four times as many).
constexpr size_t kOversampledChunk = 4096;

double dbOf(double linear) {
    return 20.0 * std::log10(linear);
}
double linearOf(double db) {
    return std::pow(10.0, db / 20.0);
}

soxr_t makeResampler(double from, double to, unsigned channels, unsigned long quality) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
    soxr_t r = soxr_create(from, to, channels, &error, &io, &q, nullptr);
    if (error || !r)
        throw std::runtime_error(std::string("sample-rate conversion failed: ") + (error ? error : "?"));
    return r;
}

struct Resampler {
    soxr_t r;
    Resampler(double from, double to, unsigned channels, unsigned long quality)
        : r(makeResampler(from, to, channels, quality)) {}
    ~Resampler() { soxr_delete(r); }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
};

// The rate conversion of a clip as a stream of output samples of a fixed length (the clip's length
// at the new rate, rounded to the sample; libsoxr's last samples are cut or zeros added).
class Converter {
public:
    Converter(const double* in, uint64_t count, double from, double to)
        : _in(in), _count(count), _from(from), _to(to),
          _length(uint64_t(std::llround(double(count) * to / from))) {
        restart();
    }
    uint64_t length() const { return _length; }
    void restart() {
        _resampler = std::make_unique<Resampler>(_from, _to, 1, SOXR_VHQ);
        _inPos = 0;
        _outPos = 0;
        _flushed = false;
    }
    // The next `count` samples (never past the length).
    void read(double* out, size_t count) {
        size_t done = 0;
        while (done < count) {
            size_t idone = 0, odone = 0;
            const size_t room = count - done;
            if (_flushed) {
                std::fill(out + done, out + count, 0.0);
                break;
            }
            soxr_error_t error;
            if (_inPos < _count) {
                const size_t n = size_t(std::min<uint64_t>(kChunk, _count - _inPos));
                error = soxr_process(_resampler->r, _in + _inPos, n, &idone, out + done, room, &odone);
                _inPos += idone;
            } else {
                error = soxr_process(_resampler->r, nullptr, 0, nullptr, out + done, room, &odone);
                if (odone == 0) _flushed = true;
            }
            if (error) throw std::runtime_error(std::string("sample-rate conversion failed: ") + error);
            done += odone;
        }
        _outPos += count;
    }

private:
    const double* _in;
    uint64_t _count;
    double _from, _to;
    uint64_t _length;
    std::unique_ptr<Resampler> _resampler;
    uint64_t _inPos = 0, _outPos = 0;
    bool _flushed = false;
};

} // namespace

// ---- rates ------------------------------------------------------------------------------------------

uint32_t exactSampleCount(uint32_t sampleCount, double fromRate, double toRate) {
    const auto from = uint64_t(fromRate), to = uint64_t(toRate);
    if (double(from) != fromRate || double(to) != toRate || from == 0) return 0;
    const uint64_t scaled = uint64_t(sampleCount) * to;
    if (scaled % from != 0 || scaled / from > UINT32_MAX) return 0;
    return uint32_t(scaled / from);
}

bool createsAnew(uint32_t sampleCount, double clipRate, const PTExportOptions& options) {
    const double rate = options.samplingRate;
    return rate != clipRate && rate > clipRate && clipRate == kCreatedRate &&
           exactSampleCount(sampleCount, clipRate, rate) != 0;
}

std::vector<double> resample(const std::vector<double>& samples, double fromRate, double toRate) {
    if (fromRate == toRate || samples.empty()) return samples;
    Converter converter(samples.data(), samples.size(), fromRate, toRate);
    std::vector<double> out(converter.length());
    converter.read(out.data(), out.size());
    return out;
}

// ---- true peak --------------------------------------------------------------------------------------

// The oversampler works in 32-bit floats: twice the samples per vector operation, and a peak to
// far better than a thousandth of a decibel.
soxr_t makeOversampler(double rate, unsigned channels) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t r = soxr_create(rate, 4.0 * rate, channels, &error, &io, &q, nullptr);
    if (error || !r)
        throw std::runtime_error(std::string("true-peak measurement failed: ") + (error ? error : "?"));
    return r;
}

struct TruePeakMeter::Private {
    unsigned channels;
    std::unique_ptr<soxr, void (*)(soxr_t)> oversampler;
    std::vector<float> in, out;
    double peak = 0;
    uint64_t first, end;    // the frames that count
    uint64_t inFrames = 0;  // frames fed so far
    uint64_t outFrames = 0; // oversampled frames taken so far
    Private(double rate, unsigned ch, uint64_t f, uint64_t e)
        : channels(ch), oversampler(makeOversampler(rate, ch), soxr_delete), first(f), end(e) {}
    // The oversampled frames in out[0, frames) that fall in [first, end).
    void take(size_t frames) {
        const uint64_t from = std::max(outFrames, 4 * first),
                       to = std::min(outFrames + frames, end == UINT64_MAX ? UINT64_MAX : 4 * end);
        float m = 0;
        for (uint64_t k = from; k < to; ++k)
            for (unsigned c = 0; c < channels; ++c)
                m = std::max(m, std::fabs(out[size_t(k - outFrames) * channels + c]));
        peak = std::max(peak, double(m));
        outFrames += frames;
    }
};

TruePeakMeter::TruePeakMeter(double samplingRate, unsigned channels, uint64_t firstFrame, uint64_t endFrame)
    : d(std::make_unique<Private>(samplingRate, std::max(1u, channels), firstFrame, endFrame)) {}
TruePeakMeter::~TruePeakMeter() = default;

void TruePeakMeter::add(const double* frames, size_t count) {
    const unsigned ch = d->channels;
    const uint64_t from = std::max(d->inFrames, d->first), to = std::min(d->inFrames + count, d->end);
    double m = d->peak;
    for (uint64_t k = from; k < to; ++k)
        for (unsigned c = 0; c < ch; ++c)
            m = std::max(m, std::fabs(frames[size_t(k - d->inFrames) * ch + c]));
    d->peak = m;
    d->inFrames += count;
    const size_t room = 4 * kOversampledChunk + 64;
    d->out.resize(room * ch);
    d->in.resize(kOversampledChunk * ch);
    for (size_t at = 0; at < count; at += kOversampledChunk) {
        const size_t n = std::min(count - at, kOversampledChunk);
        for (size_t k = 0; k < n * ch; ++k)
            d->in[k] = float(frames[at * ch + k]);
        size_t used = 0;
        while (used < n) {
            size_t idone = 0, odone = 0;
            if (soxr_error_t e = soxr_process(d->oversampler.get(), d->in.data() + used * ch, n - used,
                                              &idone, d->out.data(), room, &odone))
                throw std::runtime_error(std::string("true-peak measurement failed: ") + e);
            used += idone;
            d->take(odone);
        }
    }
}

void TruePeakMeter::restart(uint64_t firstFrame, uint64_t endFrame) {
    if (soxr_error_t e = soxr_clear(d->oversampler.get()))
        throw std::runtime_error(std::string("true-peak measurement failed: ") + e);
    d->peak = 0;
    d->first = firstFrame;
    d->end = endFrame;
    d->inFrames = d->outFrames = 0;
}

double TruePeakMeter::finish() {
    const size_t room = 4096;
    d->out.resize(room * d->channels);
    for (;;) {
        size_t odone = 0;
        if (soxr_error_t e =
                soxr_process(d->oversampler.get(), nullptr, 0, nullptr, d->out.data(), room, &odone))
            throw std::runtime_error(std::string("true-peak measurement failed: ") + e);
        if (odone == 0) break;
        d->take(odone);
    }
    return d->peak;
}

double truePeak(const std::vector<double>& samples, double samplingRate) {
    if (samples.empty()) return 0;
    TruePeakMeter meter(samplingRate, 1);
    meter.add(samples.data(), samples.size());
    return meter.finish();
}

// ---- loudness ---------------------------------------------------------------------------------------

// ITU-R BS.1770-4's K-weighting for any sampling rate: the shelf and the high-pass, each an
// analogue prototype taken to the rate by the bilinear transform with its frequency prewarped (at
// 48 kHz these give the standard's tabulated coefficients), joined into one fourth-order filter.
// Blocks of 400 ms every 100 ms are sums of four 100 ms quarters (100 ms rounded to the sample);
// gated at −70 LUFS, then 10 LU below the mean of the blocks above that.
namespace {

struct KWeighting {
    double b[5] = {}, a[5] = {};
    double z[4] = {};     // the filter's state: its last four inner values
    uint64_t quarter = 1; // samples in 100 ms

    explicit KWeighting(double rate) {
        double f0 = 1681.974450955533, q = 0.7071752369554196;
        const double gainDb = 3.999843853973347;
        double k = std::tan(std::numbers::pi * f0 / rate);
        const double vh = std::pow(10.0, gainDb / 20), vb = std::pow(vh, 0.4996667741545416);
        double a0 = 1 + k / q + k * k;
        const double shelfB[3] = {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0,
                                  (vh - vb * k / q + k * k) / a0};
        const double shelfA[3] = {1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
        f0 = 38.13547087602444, q = 0.5003270373238773;
        k = std::tan(std::numbers::pi * f0 / rate);
        a0 = 1 + k / q + k * k;
        const double highB[3] = {1, -2, 1};
        const double highA[3] = {1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                b[i + j] += shelfB[i] * highB[j];
                a[i + j] += shelfA[i] * highA[j];
            }
        quarter = std::max<uint64_t>(1, (uint64_t(std::lround(rate)) + 5) / 10);
    }

    // Filters n samples, handing each filtered sample's power to `take`.
    template <class Take> void filter(const double* x, size_t n, Take&& take) {
        double z0 = z[0], z1 = z[1], z2 = z[2], z3 = z[3];
        for (size_t i = 0; i < n; ++i) {
            // The newest state last: the only step each sample waits for is one multiply and add.
            const double v = ((x[i] - a[4] * z3) - a[3] * z2 - a[2] * z1) - a[1] * z0;
            const double y = b[0] * v + b[1] * z0 + b[2] * z1 + b[3] * z2 + b[4] * z3;
            z3 = z2, z2 = z1, z1 = z0, z0 = v;
            take(y * y);
        }
        z[0] = z0, z[1] = z1, z[2] = z2, z[3] = z3;
    }
};

double lufsOf(double meanPower) {
    return meanPower > 0 ? -0.691 + 10.0 * std::log10(meanPower) : -HUGE_VAL;
}

// The gated loudness of a sound from the K-weighted energy of each of its whole quarters, in order.
double gatedLoudness(const std::vector<double>& q, uint64_t quarter, double weight) {
    const double blockLength = 4.0 * double(quarter);
    const double absoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
    std::vector<double> blocks;
    blocks.reserve(q.size());
    double sum = 0;
    for (size_t j = 0; j + 3 < q.size(); ++j) {
        const double power = weight * (q[j] + q[j + 1] + q[j + 2] + q[j + 3]) / blockLength;
        if (power >= absoluteGate) {
            blocks.push_back(power);
            sum += power;
        }
    }
    if (blocks.empty()) return -HUGE_VAL;
    const double relativeGate = sum / double(blocks.size()) * 0.1;
    double gated = 0;
    size_t count = 0;
    for (double power : blocks)
        if (power >= relativeGate) gated += power, ++count;
    return lufsOf(gated / double(count));
}

} // namespace

struct LoudnessMeter::Private {
    KWeighting filter;
    double weight = 1;            // identical channels: their powers add
    std::vector<double> quarters; // K-weighted energy of each 100 ms, in order
    double energy = 0;            // of the quarter being filled
    uint64_t inQuarter = 0;
    uint64_t total = 0, fed = 0;
    bool oneBlock = false;

    explicit Private(double rate) : filter(rate) {}

    // Filters n samples, adding their energy to the quarters (or, for one block, to `energy`).
    void add(const double* x, size_t n) {
        double e = energy;
        if (oneBlock) {
            filter.filter(x, n, [&](double p) { e += p; });
        } else {
            const uint64_t quarter = filter.quarter;
            filter.filter(x, n, [&](double p) {
                e += p;
                if (++inQuarter == quarter) {
                    quarters.push_back(e);
                    e = 0;
                    inQuarter = 0;
                }
            });
        }
        energy = e;
    }
};

LoudnessMeter::LoudnessMeter(double samplingRate, int channels, uint64_t totalSamples)
    : d(std::make_unique<Private>(samplingRate)) {
    d->total = totalSamples;
    d->oneBlock = totalSamples > 0 && double(totalSamples) < 0.4 * samplingRate;
    d->weight = channels == 2 ? 2.0 : 1.0;
    if (!d->oneBlock) d->quarters.reserve(size_t(totalSamples / d->filter.quarter + 1));
}
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const double* samples, size_t count) {
    count = size_t(std::min<uint64_t>(count, d->total - std::min(d->total, d->fed)));
    d->add(samples, count);
    d->fed += count;
}

double LoudnessMeter::finish() {
    if (d->total == 0) return -HUGE_VAL;
    if (d->oneBlock) return lufsOf(d->weight * d->energy / double(d->total));
    return gatedLoudness(d->quarters, d->filter.quarter, d->weight);
}

double loudness(const std::vector<double>& samples, double samplingRate, int channels) {
    LoudnessMeter meter(samplingRate, channels, samples.size());
    meter.add(samples.data(), samples.size());
    return meter.finish();
}

// ---- loop join --------------------------------------------------------------------------------------

namespace {
// |d[k] − (d[k−1] + d[k+1]) / 2| for the steps of four samples in a row.
double departure(double a, double b, double c, double e) {
    return std::fabs((c - b) - 0.5 * ((b - a) + (e - c)));
}
} // namespace

void LoopJoinMeter::add(const double* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const double x = samples[i];
        if (_count < 3) _first[_count] = x;
        if (_count >= 3) _largest = std::max(_largest, departure(_last[0], _last[1], _last[2], x));
        _last[0] = _last[1], _last[1] = _last[2], _last[2] = x;
        ++_count;
    }
}

LoopJoin LoopJoinMeter::finish() const {
    LoopJoin join;
    if (_count < 4) return join;
    // Around the join: ... x[n−3] x[n−2] x[n−1] | x[0] x[1] x[2] ...: the join step and the steps on
    // either side of it, each against its neighbours.
    const double a = _last[0], b = _last[1], c = _last[2], e = _first[0], f = _first[1], g = _first[2];
    join.joinDeparture = std::max({departure(a, b, c, e), departure(b, c, e, f), departure(c, e, f, g)});
    join.largestDeparture = _largest;
    return join;
}

LoopJoin measureLoopJoin(const double* samples, size_t count) {
    LoopJoinMeter meter;
    meter.add(samples, count);
    return meter.finish();
}

// ---- dither -----------------------------------------------------------------------------------------

Ditherer::Ditherer(int bits) : _scale(std::ldexp(1.0, bits - 1)), _counter(0x5EEDD17E) {}

void Ditherer::apply(double* samples, size_t count) {
    // Two uniform values from each 64-bit output of SplitMix64 (a counter through a mixing
    // function: every sample's values depend on its place alone, so the loop runs at the speed of
    // the arithmetic, several times faster than a Mersenne twister's draws).
    const double scale = _scale, inverse = 1.0 / _scale;
    // Adding and taking away 1.5 × 2^52 rounds to the nearest whole number (ties to even), as
    // nearbyint does in the default rounding mode, for the magnitudes here (far below 2^51).
    constexpr double kRound = 0x1.8p52;
    const uint64_t start = _counter;
    for (size_t i = 0; i < count; ++i) {
        uint64_t z = start + uint64_t(i + 1) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // (u1 + u2) − 1 with u1, u2 uniform in [0, 1): triangular over ±1 step.
        const double tpdf = double(uint32_t(z) + (z >> 32)) * 0x1p-32 - 1.0;
        const double v = (samples[i] * scale + tpdf + kRound) - kRound;
        // Within the integer range; the file's conversion takes these values exactly.
        samples[i] = std::clamp(v, -scale, scale - 1.0) * inverse;
    }
    _counter = start + uint64_t(count) * 0x9E3779B97F4A7C15ull;
}

void ditherToBits(std::vector<double>& samples, int bits) {
    Ditherer(bits).apply(samples.data(), samples.size());
}

// ---- the stream -------------------------------------------------------------------------------------

struct Stream::Private {
    double rate = 0;
    bool created = false;
    std::shared_ptr<PTAudioClip> createdClip;
    const double* samples = nullptr; // the source at the rate, when it is a clip
    std::unique_ptr<Converter> converter;
    uint64_t sourceLength = 0;
    uint64_t crossfade = 0, length = 0;
    std::vector<double> tail; // the converted source's last `crossfade` samples
    uint64_t fadeIn = 0, fadeOut = 0;
    uint64_t position = 0;

    const double* tailAt(uint64_t k) const { return samples ? samples + length + k : tail.data() + k; }
    // The crossfade and the fades on n samples read from `at`.
    void shape(double* out, uint64_t at, size_t n) const;
};

Stream::Stream(const PTAudioClip& clipRef, const PTExportOptions& options, const Renderer& renderer)
    : d(std::make_unique<Private>()) {
    const PTAudioClip* clip = &clipRef;
    const double rate = options.samplingRate;
    d->rate = rate;
    const uint32_t count = clip->sampleCount();
    const double* data = count ? clip->data()->samples() : nullptr;
    if (rate == clip->samplingRate()) {
        d->samples = data;
        d->sourceLength = count;
    } else {
        if (renderer && createsAnew(count, clip->samplingRate(), options)) {
            const uint32_t exact = exactSampleCount(count, clip->samplingRate(), rate);
            std::shared_ptr<PTAudioClip> created = renderer(rate, exact);
            if (created && created->sampleCount() == exact && created->samplingRate() == rate) {
                d->createdClip = created;
                d->samples = exact ? created->data()->samples() : nullptr;
                d->sourceLength = exact;
                d->created = true;
            }
        }
        if (!d->created) {
            d->converter = std::make_unique<Converter>(data, count, clip->samplingRate(), rate);
            d->sourceLength = d->converter->length();
        }
    }

    if (options.loop) {
        const double wanted = std::floor(options.loopCrossfade * rate / 1000.0 + 0.5);
        d->crossfade = std::min<uint64_t>(d->sourceLength / 2, wanted > 0 ? uint64_t(wanted) : 0);
    }
    d->length = d->sourceLength - d->crossfade;
    if (d->crossfade && d->converter) {
        // The converted end, kept while the start is mixed with it: one pass of the conversion.
        d->tail.resize(d->crossfade);
        std::vector<double> skip(kChunk);
        for (uint64_t at = 0; at < d->length; at += kChunk)
            d->converter->read(skip.data(), size_t(std::min<uint64_t>(kChunk, d->length - at)));
        d->converter->read(d->tail.data(), d->tail.size());
        d->converter->restart();
    }
    auto fadeLength = [&](double ms) {
        return std::min<uint64_t>(d->length, uint64_t(std::llround(ms * rate / 1000.0)));
    };
    d->fadeIn = fadeLength(options.fadeIn);
    d->fadeOut = fadeLength(options.fadeOut);
}

Stream::~Stream() = default;

double Stream::samplingRate() const {
    return d->rate;
}
uint64_t Stream::length() const {
    return d->length;
}
bool Stream::createdAtRate() const {
    return d->created;
}
uint64_t Stream::position() const {
    return d->position;
}

void Stream::rewind() {
    d->position = 0;
    if (d->converter) d->converter->restart();
}

size_t Stream::read(double* out, size_t count) {
    const uint64_t at = d->position;
    const size_t n = size_t(std::min<uint64_t>(count, d->length - at));
    if (n == 0) return 0;
    if (d->samples)
        std::copy(d->samples + at, d->samples + at + n, out);
    else
        d->converter->read(out, n);
    d->shape(out, at, n);
    d->position += n;
    return n;
}

bool Stream::randomAccess() const {
    return d->samples != nullptr || d->length == 0;
}

size_t Stream::readAt(uint64_t at, double* out, size_t count) const {
    if (!randomAccess()) throw std::logic_error("readAt on a converted stream");
    const size_t n = size_t(std::min<uint64_t>(count, d->length - std::min(at, d->length)));
    if (n == 0) return 0;
    std::copy(d->samples + at, d->samples + at + n, out);
    d->shape(out, at, n);
    return n;
}

void Stream::Private::shape(double* out, uint64_t at, size_t n) const {
    // The loop's crossfade over the first samples: the end fading out under the start.
    const uint64_t c = crossfade;
    for (uint64_t k = at; k < std::min<uint64_t>(c, at + n); ++k) {
        // Position within the crossfade, centred in each sample's slot: the start's weight rises
        // from near 0 to near 1, never reaching either, so no sample is taken from one side alone.
        const double x = (double(k) + 0.5) / double(c);
        const double in = std::sin(x * std::numbers::pi / 2), fadingOut = std::cos(x * std::numbers::pi / 2);
        out[k - at] = *tailAt(k) * fadingOut + out[k - at] * in;
    }
    auto ramp = [](uint64_t i, uint64_t len) {
        const double s = std::sin(0.5 * std::numbers::pi * (double(i) + 0.5) / double(len));
        return s * s;
    };
    for (uint64_t k = at; k < std::min<uint64_t>(fadeIn, at + n); ++k)
        out[k - at] *= ramp(k, fadeIn);
    const uint64_t outStart = length - fadeOut;
    for (uint64_t k = std::max(at, outStart); k < at + n; ++k)
        out[k - at] *= ramp(length - 1 - k, fadeOut);
}

// ---- measuring and the level ------------------------------------------------------------------------

namespace {

// The sound read in order, for streams that can only be read so (a rate conversion): the loudness
// on this thread, the true peak's first part on a helper thread.
Measurement measureInOrder(Stream& stream, const PTExportOptions& options) {
    Measurement m;
    stream.rewind();
    const uint64_t length = stream.length();
    std::unique_ptr<LoudnessMeter> loud;
    if (options.level == PTExportOptions::Level::Loudness)
        loud = std::make_unique<LoudnessMeter>(stream.samplingRate(), options.channels, length);

    // The true peak costs most. A helper thread oversamples the sound up to `split`, this thread
    // the rest while it also measures the loudness; each side reads a margin beyond its part (the
    // oversampler's filter reaches that far) and counts only its own frames.
    constexpr uint64_t kMargin = 4096;
    const double helperShare = loud ? 0.6 : 0.5;
    const uint64_t split = length > 8 * kMargin ? uint64_t(double(length) * helperShare) : length;
    TruePeakMeter early(stream.samplingRate(), 1, 0, split);
    std::unique_ptr<TruePeakMeter> late;
    if (split < length) late = std::make_unique<TruePeakMeter>(stream.samplingRate(), 1, kMargin, UINT64_MAX);
    const uint64_t earlyEnd = split < length ? split + kMargin : length,
                   lateStart = split - std::min(split, kMargin);

    std::mutex lock;
    std::condition_variable changed;
    const double* job = nullptr;
    size_t jobCount = 0;
    bool quit = false;
    std::exception_ptr failure;
    std::thread helper([&] {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            changed.wait(l, [&] { return job || quit; });
            if (!job) return;
            const double* p = job;
            const size_t n = jobCount;
            l.unlock();
            try {
                if (!failure) early.add(p, n);
            } catch (...) {
                failure = std::current_exception();
            }
            l.lock();
            job = nullptr;
            changed.notify_all();
        }
    });
    auto waitIdle = [&] {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [&] { return !job; });
    };
    auto stopHelper = [&] {
        waitIdle();
        {
            std::lock_guard<std::mutex> g(lock);
            quit = true;
        }
        changed.notify_all();
        helper.join();
    };
    std::vector<double> buffers[2] = {std::vector<double>(kChunk), std::vector<double>(kChunk)};
    try {
        uint64_t at = 0;
        for (int i = 0;; i ^= 1) {
            const size_t n = stream.read(buffers[i].data(), kChunk);
            waitIdle(); // done with the other buffer
            if (n == 0) break;
            const double* chunk = buffers[i].data();
            if (at < earlyEnd) {
                std::lock_guard<std::mutex> g(lock);
                job = chunk;
                jobCount = size_t(std::min<uint64_t>(n, earlyEnd - at));
            }
            changed.notify_all();
            if (loud) loud->add(chunk, n);
            if (late && at + n > lateStart) {
                const size_t skip = size_t(lateStart > at ? lateStart - at : 0);
                late->add(chunk + skip, n - skip);
            }
            at += n;
        }
    } catch (...) {
        stopHelper();
        throw;
    }
    stopHelper();
    if (failure) std::rethrow_exception(failure);
    if (length) m.truePeak = std::max(early.finish(), late ? late->finish() : 0.0);
    if (loud) m.loudness = loud->finish();
    stream.rewind();
    return m;
}

// How much the oversampler can lift a peak, from its impulse response: each oversampled value is
// y[4n + p] = Σ g_p[k] x[n − k]. Summing |g_p[k]| over the taps within `near` input samples of
// the output's own place gives nearGain, over the rest farGain (the largest of the four phases
// each): no oversampled value exceeds nearGain × the largest |x| within `near` samples of it plus
// farGain × the largest |x| of all. The response is measured through the oversampler itself, so
// it includes the float arithmetic's own noise. Not valid when the response did not die away
// within the impulse's length (no bound is then known).
struct OversamplerBound {
    double nearGain = 0, farGain = 0;
    bool valid = false;
};

OversamplerBound oversamplerBound(double rate, uint64_t near) {
    constexpr size_t kLength = 8192, kAt = kLength / 2, kQuiet = 2048;
    std::unique_ptr<soxr, void (*)(soxr_t)> r(makeOversampler(rate, 1), soxr_delete);
    std::vector<float> in(kLength, 0.0f), out(4 * kLength + 4096);
    in[kAt] = 1.0f;
    size_t total = 0, used = 0;
    auto run = [&](const float* from, size_t count) {
        size_t idone = 0, odone = 0;
        if (soxr_error_t e =
                soxr_process(r.get(), from, count, &idone, out.data() + total, out.size() - total, &odone))
            throw std::runtime_error(std::string("true-peak measurement failed: ") + e);
        total += odone;
        return from ? idone : odone;
    };
    while (used < kLength && total < out.size())
        used += run(in.data() + used, kLength - used);
    while (total < out.size() && run(nullptr, 0) > 0) {
    }
    OversamplerBound bound;
    double nearSum[4] = {0, 0, 0, 0}, farSum[4] = {0, 0, 0, 0}, edge = 0;
    for (size_t k = 0; k < total; ++k) {
        const uint64_t frame = k / 4, distance = frame > kAt ? frame - kAt : kAt - frame;
        (distance <= near ? nearSum : farSum)[k % 4] += std::fabs(out[k]);
        if (frame < kQuiet || frame + kQuiet >= kLength) edge = std::max(edge, double(std::fabs(out[k])));
    }
    bound.nearGain = std::max(1.0, *std::max_element(nearSum, nearSum + 4));
    bound.farGain = *std::max_element(farSum, farSum + 4);
    bound.valid = used == kLength && edge < 1e-6;
    return bound;
}

// The threads a measuring pass may use: the processors this process may run on, up to eight.
unsigned measuringThreads() {
    cpu_set_t set;
    unsigned n = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = unsigned(CPU_COUNT(&set));
    if (n == 0) n = std::thread::hardware_concurrency();
    return std::clamp(n, 1u, 8u);
}

// Runs job(0, w) … job(count − 1, w) on this thread and helper threads, each job once; w is the
// worker running it (0 is this thread), below workers(count), so that a worker can keep its own
// tools from job to job. The first failure stops the jobs not yet begun and is thrown here once
// every thread is done.
size_t workers(size_t count) {
    return std::max<size_t>(1, std::min<size_t>(measuringThreads(), count));
}
template <class Job> void inParallel(size_t count, const Job& job) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::exception_ptr failure;
    auto work = [&](size_t worker) {
        try {
            for (size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;)
                job(i, worker);
        } catch (...) {
            std::lock_guard<std::mutex> g(lock);
            if (!failure) failure = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < workers(count); ++t) {
        try {
            helpers.emplace_back(work, t);
        } catch (const std::system_error&) {
            break; // fewer threads do the same work
        }
    }
    work(0);
    for (std::thread& t : helpers)
        t.join();
    if (failure) std::rethrow_exception(failure);
}

// A stream read anywhere is measured in parts on several threads at once. First every part's
// loudness (its quarters; the filter started half a second early, by which time its state is the
// one the whole sound would give it) and the largest sample of each block of two quarters. Then
// the true peak only of the blocks that can hold it, or (for loudness) that could lift it above
// the ceiling at the gain the loudness asks for: a block is skipped when the oversampler's bound
// on it stays below both the largest sample of the sound and the peak that would matter. The
// measurement then gives the level the whole measurement gives.
Measurement measureInParts(const Stream& stream, const PTExportOptions& options) {
    Measurement m;
    const uint64_t length = stream.length();
    if (length == 0) return m;
    const double rate = stream.samplingRate();
    const bool wantLoudness = options.level == PTExportOptions::Level::Loudness;
    const KWeighting weighting(rate);
    const uint64_t quarter = weighting.quarter;
    const uint64_t block = 2 * quarter;         // the true peak's unit of skipping
    const uint64_t part = 16 * block;           // a job of the first pass
    const uint64_t warmUp = uint64_t(rate / 2); // the K-weighting forgets its start in far less
    const bool oneBlock = double(length) < 0.4 * rate;
    const size_t blocks = size_t((length + block - 1) / block), parts = size_t((length + part - 1) / part);

    std::vector<double> quarters(wantLoudness && !oneBlock ? size_t(length / quarter) : 0);
    std::vector<double> blockPeak(blocks, 0.0);
    double oneBlockEnergy = 0;
    inParallel(parts, [&](size_t j, size_t) {
        const uint64_t start = uint64_t(j) * part, end = std::min(length, start + part);
        std::vector<double> chunk(kPartChunk);
        KWeighting filter = weighting;
        uint64_t at = wantLoudness && start > 0 ? start - std::min(start, warmUp) : start;
        double energy = 0;
        uint64_t q = start / quarter, inQuarter = 0;
        for (; at < end;) {
            const size_t n =
                stream.readAt(at, chunk.data(), size_t(std::min<uint64_t>(kPartChunk, end - at)));
            if (n == 0) throw std::logic_error("the stream ended early");
            // Of samples before the part's start (the filter warming up) only the filter's state counts.
            const size_t skip = size_t(at < start ? std::min<uint64_t>(n, start - at) : 0);
            for (size_t i = skip; i < n;) {
                const size_t b = size_t((at + i) / block);
                const size_t stop = size_t(std::min<uint64_t>(n, (uint64_t(b) + 1) * block - at));
                double peak = blockPeak[b];
                for (; i < stop; ++i)
                    peak = std::max(peak, std::fabs(chunk[i]));
                blockPeak[b] = peak;
            }
            if (wantLoudness) {
                if (skip) filter.filter(chunk.data(), skip, [](double) {});
                if (oneBlock) {
                    filter.filter(chunk.data() + skip, n - skip, [&](double p) { energy += p; });
                } else {
                    filter.filter(chunk.data() + skip, n - skip, [&](double p) {
                        energy += p;
                        if (++inQuarter == quarter) {
                            if (q < quarters.size()) quarters[size_t(q)] = energy;
                            ++q;
                            energy = 0;
                            inQuarter = 0;
                        }
                    });
                }
            }
            at += n;
        }
        if (oneBlock) oneBlockEnergy = energy; // a sound this short is one part
    });

    const double weight = options.channels == 2 ? 2.0 : 1.0;
    if (wantLoudness)
        m.loudness = oneBlock ? lufsOf(weight * oneBlockEnergy / double(length))
                              : gatedLoudness(quarters, quarter, weight);
    const double samplePeak = *std::max_element(blockPeak.begin(), blockPeak.end());
    m.truePeak = samplePeak;
    if (!(samplePeak > 0)) return m; // silence

    // The peak below which the true peak cannot change the level: for loudness, the one the gain
    // that the loudness asks for would lift to the ceiling (or the ceiling itself, for a sound
    // below the gate, which keeps its level); for a peak level, any.
    double matters = 0;
    if (wantLoudness) {
        const double gain = std::isfinite(m.loudness) ? options.loudness - m.loudness : 0.0;
        matters = std::pow(10.0, (options.ceiling - gain) / 20.0);
    }
    const OversamplerBound bound = oversamplerBound(rate, block / 2);
    std::vector<char> candidate(blocks, 1);
    if (bound.valid) {
        const double floor = std::max(samplePeak, matters);
        for (size_t b = 0; b < blocks; ++b) {
            // The oversampled values of a block (and, for the last, the filter's ringing after the
            // sound's end) depend on the samples within half a block of it.
            const size_t from = b == 0 ? 0 : b - 1, to = std::min(blocks, b + 2);
            double around = *std::max_element(blockPeak.begin() + from, blockPeak.begin() + to);
            if (b + 1 == blocks && b >= 2) around = std::max(around, blockPeak[b - 2]);
            const double upper =
                (bound.nearGain * around + bound.farGain * samplePeak) * (1 + 1e-5) + 1e-6 * samplePeak;
            candidate[b] = upper >= floor && upper > 0;
        }
    }
    // Runs of blocks to oversample, each at most a part long.
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    for (size_t b = 0; b < blocks;) {
        if (!candidate[b]) {
            ++b;
            continue;
        }
        size_t e = b;
        while (e < blocks && candidate[e] && e - b < 16)
            ++e;
        runs.emplace_back(uint64_t(b) * block, std::min(length, uint64_t(e) * block));
        b = e;
    }
    std::vector<double> runPeak(runs.size(), 0.0);
    // Each run is read with a margin on either side that the oversampler's filter reaches into.
    constexpr uint64_t kMargin = 4096;
    // One meter a worker, started again for each of its runs.
    std::vector<std::unique_ptr<TruePeakMeter>> meters(workers(runs.size()));
    inParallel(runs.size(), [&](size_t j, size_t worker) {
        const auto [start, end] = runs[j];
        const uint64_t from = start - std::min(start, kMargin), to = std::min(length, end + kMargin);
        std::unique_ptr<TruePeakMeter>& own = meters[worker];
        if (!own) own = std::make_unique<TruePeakMeter>(rate, 1);
        TruePeakMeter& meter = *own;
        meter.restart(start - from, end == length ? UINT64_MAX : end - from);
        std::vector<double> chunk(kPartChunk);
        for (uint64_t at = from; at < to;) {
            const size_t n = stream.readAt(at, chunk.data(), size_t(std::min<uint64_t>(kPartChunk, to - at)));
            if (n == 0) throw std::logic_error("the stream ended early");
            meter.add(chunk.data(), n);
            at += n;
        }
        runPeak[j] = meter.finish();
    });
    for (double peak : runPeak)
        m.truePeak = std::max(m.truePeak, peak);
    return m;
}

} // namespace

Measurement measure(Stream& stream, const PTExportOptions& options) {
    if (!stream.randomAccess()) return measureInOrder(stream, options);
    Measurement m = measureInParts(stream, options);
    stream.rewind();
    return m;
}

double levelGain(const Measurement& m, const PTExportOptions& options, Result& result) {
    if (options.level == PTExportOptions::Level::None) return 0;
    if (options.level == PTExportOptions::Level::Loudness) {
        result.measuredLoudness = m.loudness;
        result.belowGate = !std::isfinite(m.loudness);
    }
    if (!(m.truePeak > 0)) return 0; // silence stays as it is
    const double peakGain = options.ceiling - dbOf(m.truePeak);
    if (options.level == PTExportOptions::Level::Peak) return peakGain;
    if (result.belowGate) return std::min(0.0, peakGain); // unchanged, unless above the ceiling
    double gain = options.loudness - m.loudness;
    if (gain > peakGain) {
        gain = peakGain;
        result.ceilingWon = true;
    }
    return gain;
}

Processed process(const PTAudioClip& clip, const PTExportOptions& options, const Renderer& renderer) {
    Processed p;
    Stream stream(clip, options, renderer);
    p.result.samplingRate = stream.samplingRate();
    p.result.createdAtRate = stream.createdAtRate();
    double factor = 1.0;
    if (options.level != PTExportOptions::Level::None) {
        p.result.gainDb = levelGain(measure(stream, options), options, p.result);
        factor = linearOf(p.result.gainDb);
    }
    p.samples.resize(stream.length());
    p.result.frames = p.samples.size();
    stream.read(p.samples.data(), p.samples.size());
    if (factor != 1.0)
        for (double& s : p.samples)
            s *= factor;
    if (options.loop) p.result.loopJoin = measureLoopJoin(p.samples.data(), p.samples.size());
    return p;
}

} // namespace PTExportProcessing
