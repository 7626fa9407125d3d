#include "synthesis/PTOscillator.h"

#include "synthesis/PTAudioClip.h"
#include "synthesis/PTConstantValue.h"
#include "synthesis/PTFastMath.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <thread>
#include <vector>

namespace {

// Truncation toward zero to a signed 32-bit step. A step beyond 32 bits (a huge middle frequency)
// saturates instead of being undefined; one that is not a number does not move.
int32_t truncatedStep(double step) {
    if (!(step == step)) return 0;
    if (step >= 2147483647.0) return INT32_MAX;
    if (step <= -2147483648.0) return INT32_MIN;
    return int32_t(step);
}

std::shared_ptr<PTSynthesizer> synthesizerOrConstant(const PTSynthesizable& source, uint32_t count,
                                                     double value) {
    std::shared_ptr<PTSynthesizer> synthesizer = source.synthesizerWithSampleCount(count);
    return synthesizer ? synthesizer : std::make_shared<PTConstantValue>(value, count);
}

constexpr uint32_t kChunk = 8192;
// Room for the difference between pow and its estimate: both lie within 1e-14 of 2^x.
constexpr double kPowerMargin = 1e-12;

} // namespace

PTOscillator::PTOscillator(const PTSynthesizable& waveForm, const PTSynthesizable& amplitude,
                           const PTSynthesizable& frequency, double middleFrequency, double samplingRate,
                           uint32_t sampleCount)
    : PTSynthesizer(sampleCount), _amplitude(synthesizerOrConstant(amplitude, sampleCount, 0.0)),
      _frequency(synthesizerOrConstant(frequency, sampleCount, 0.0)), _middleFrequency(middleFrequency),
      _samplingRate(samplingRate) {
    setupWaveformTableWithSynthesizable(waveForm, sampleCount);
}

PTOscillator::PTOscillator(const PTSynthesizable& waveForm, uint32_t loopCount, uint32_t sampleCount)
    : PTSynthesizer(sampleCount), _amplitude(std::make_shared<PTConstantValue>(1.0, sampleCount)),
      _frequency(std::make_shared<PTConstantValue>(0.0, sampleCount)), _middleFrequency(double(loopCount)),
      _samplingRate(double(sampleCount)) {
    setupWaveformTableWithSynthesizable(waveForm, sampleCount);
    // Constant gain and pitch: the step never changes, so the read position of sample t is
    // (t * step) mod count as long as adding a step cannot run past 32 bits.
    _loopStep = stepForExponent(0.0);
    _loopGain = 1.0;
    _loopRandomAccess =
        sampleCount > 0 && _loopStep >= 0 && uint64_t(sampleCount - 1) + uint64_t(_loopStep) <= UINT32_MAX;
}

void PTOscillator::setupWaveformTableWithSynthesizable(const PTSynthesizable& source, uint32_t sampleCount) {
    std::shared_ptr<PTSynthesizer> waveForm = synthesizerOrConstant(source, sampleCount, 0.0);
    _tableCount = sampleCount;
    if (waveForm->hasRandomAccess()) {
        _waveForm = std::move(waveForm);
        return;
    }
    _waveFormTable = std::make_unique<PTSampleBuffer>(size_t(sampleCount) * sizeof(double));
    double* table = _waveFormTable->mutableSamples();
    for (uint32_t done = 0; done < sampleCount;) {
        const uint32_t n = std::min(kChunk, sampleCount - done);
        waveForm->nextSamples(table + done, n);
        done += n;
    }
}

void PTOscillator::waveAtIndices(const uint32_t* indices, uint32_t count, double* out) const {
    if (_waveFormTable) {
        const double* table = _waveFormTable->samples();
        for (uint32_t i = 0; i < count; ++i)
            out[i] = table[indices[i]];
    } else {
        _waveForm->samplesAtIndices(indices, count, out);
    }
}

double PTOscillator::stepValue(double power) const {
    return ((_middleFrequency * power) * double(_tableCount)) / _samplingRate;
}

bool PTOscillator::stepForExponents(double low, double high, int32_t& step) const {
    // The step is monotonic in 2^f (every operation of stepValue is), and pow lies within the
    // margin of the estimate: when both ends truncate alike, so does every exponent between.
    if (!(low >= -PTFastMath::kExp2Limit && high <= PTFastMath::kExp2Limit)) return false;
    const double lowStep = stepValue(PTFastMath::exp2Estimate(low) * (1.0 - kPowerMargin));
    const double highStep = stepValue(PTFastMath::exp2Estimate(high) * (1.0 + kPowerMargin));
    if (!std::isfinite(lowStep) || !std::isfinite(highStep)) return false;
    const int32_t lowTruncated = truncatedStep(lowStep);
    if (lowTruncated != truncatedStep(highStep)) return false;
    step = lowTruncated;
    return true;
}

int32_t PTOscillator::stepForExponent(double exponent) {
    const uint64_t bits = std::bit_cast<uint64_t>(exponent);
    if (_hasLastStep && bits == _lastExponentBits) return _lastStep;
    int32_t step;
    if (!stepForExponents(exponent, exponent, step)) step = truncatedStep(stepValue(std::pow(2.0, exponent)));
    _lastExponentBits = bits;
    _lastStep = step;
    _hasLastStep = true;
    return step;
}

double PTOscillator::nextSample() {
    if (_sampleTime >= _sampleCount) return 0.0;
    const double amplitude = _amplitude->nextSample();
    double wave;
    waveAtIndices(&_phase, 1, &wave);
    const double out = amplitude * wave;
    const double exponent = _frequency->nextSample();
    advancePhase(_phase, stepForExponent(exponent));
    incrementSampleTime();
    return out;
}

void PTOscillator::nextSamples(double* out, uint32_t count) {
    if (!_loopRandomAccess) {
        PTSynthesizer::nextSamples(out, count);
        return;
    }
    samplesInRange(_sampleTime, count, out);
    _sampleTime += std::min(count, _sampleCount - _sampleTime);
    _phase = uint32_t((uint64_t(_sampleTime) * uint64_t(_loopStep)) % _tableCount);
}

void PTOscillator::samplesInRange(uint32_t start, uint32_t count, double* out) const {
    if (!_loopRandomAccess) {
        PTSynthesizer::samplesInRange(start, count, out);
        return;
    }
    const uint32_t valid = start < _sampleCount ? std::min(count, _sampleCount - start) : 0;
    uint32_t phases[256];
    uint32_t phase = valid > 0 ? uint32_t((uint64_t(start) * uint64_t(_loopStep)) % _tableCount) : 0;
    for (uint32_t done = 0; done < valid;) {
        const uint32_t n = std::min<uint32_t>(256, valid - done);
        for (uint32_t i = 0; i < n; ++i) {
            phases[i] = phase;
            advancePhase(phase, _loopStep);
        }
        waveAtIndices(phases, n, out + done);
        for (uint32_t i = 0; i < n; ++i)
            out[done + i] = _loopGain * out[done + i];
        done += n;
    }
    std::fill(out + valid, out + count, 0.0);
}

void PTOscillator::samplesAtIndices(const uint32_t* indices, uint32_t count, double* out) const {
    if (!_loopRandomAccess) {
        PTSynthesizer::samplesAtIndices(indices, count, out);
        return;
    }
    uint32_t phases[256];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min<uint32_t>(256, count - done);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t t = indices[done + i];
            phases[i] = t < _sampleCount ? uint32_t((uint64_t(t) * uint64_t(_loopStep)) % _tableCount) : 0;
        }
        waveAtIndices(phases, n, out + done);
        for (uint32_t i = 0; i < n; ++i)
            out[done + i] = indices[done + i] < _sampleCount ? _loopGain * out[done + i] : 0.0;
        done += n;
    }
}

std::shared_ptr<PTAudioClip> PTOscillator::createAudioClip() {
    auto buffer = std::make_shared<PTSampleBuffer>(size_t(_sampleCount) * sizeof(double));
    double* out = buffer->mutableSamples();
    if (_sampleCount > 0) {
        if (_sampleTime != 0) {
            for (uint32_t i = 0; i < _sampleCount; ++i)
                out[i] = nextSample();
        } else if (_amplitude->hasRandomAccess() && _frequency->hasRandomAccess()) {
            renderInParallel(out);
        } else {
            renderInChunks(out);
        }
    }
    return PTAudioClip::audioClipeWithSamplingRate(_samplingRate, std::move(buffer));
}

void PTOscillator::renderInChunks(double* out) {
    std::vector<double> amplitudes(kChunk), exponents(kChunk), waves(kChunk);
    std::vector<uint32_t> phases(kChunk);
    for (uint32_t done = 0; done < _sampleCount;) {
        const uint32_t n = std::min(kChunk, _sampleCount - done);
        _amplitude->nextSamples(amplitudes.data(), n);
        _frequency->nextSamples(exponents.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            phases[i] = _phase;
            advancePhase(_phase, stepForExponent(exponents[i]));
        }
        waveAtIndices(phases.data(), n, waves.data());
        for (uint32_t i = 0; i < n; ++i)
            out[done + i] = amplitudes[i] * waves[i];
        done += n;
        _sampleTime += n;
    }
}

void PTOscillator::renderInParallel(double* out) {
    // Two stages over chunks of samples. The read positions depend on every earlier step, so one
    // thread walks them in order, parking each position in the output buffer; the amplitudes and
    // waveform samples at those positions are independent and computed by every thread, chunk by
    // chunk, as soon as a chunk's positions are published.
    const uint32_t chunks = (_sampleCount + kChunk - 1) / kChunk;
    std::atomic<uint32_t> published{0};
    std::atomic<uint32_t> nextChunk{0};
    std::atomic<bool> failed{false};

    auto evaluate = [&] {
        std::vector<double> amplitudes(kChunk), waves(kChunk);
        std::vector<uint32_t> phases(kChunk);
        for (;;) {
            const uint32_t chunk = nextChunk.fetch_add(1);
            if (chunk >= chunks) return;
            for (uint32_t seen = published.load(std::memory_order_acquire); seen <= chunk;
                 seen = published.load(std::memory_order_acquire))
                published.wait(seen, std::memory_order_acquire);
            if (failed.load()) return;
            const uint32_t begin = chunk * kChunk;
            const uint32_t n = std::min(kChunk, _sampleCount - begin);
            _amplitude->samplesInRange(begin, n, amplitudes.data());
            for (uint32_t i = 0; i < n; ++i)
                phases[i] = uint32_t(out[begin + i]);
            waveAtIndices(phases.data(), n, waves.data());
            for (uint32_t i = 0; i < n; ++i)
                out[begin + i] = amplitudes[i] * waves[i];
        }
    };

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned helpers = std::min<unsigned>({cores - 1, 7, chunks > 1 ? chunks - 1 : 0});
    std::vector<std::exception_ptr> errors(helpers);
    std::vector<std::thread> threads;
    for (unsigned h = 0; h < helpers; ++h)
        threads.emplace_back([&, h] {
            try {
                evaluate();
            } catch (...) {
                errors[h] = std::current_exception();
            }
        });

    std::exception_ptr error;
    try {
        std::vector<double> estimates(kChunk), bounds(kChunk);
        for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
            const uint32_t begin = chunk * kChunk;
            const uint32_t n = std::min(kChunk, _sampleCount - begin);
            _frequency->estimatesInRange(begin, n, estimates.data(), bounds.data());
            for (uint32_t i = 0; i < n; ++i) {
                int32_t step;
                const double bound = bounds[i];
                if (bound == 0.0) {
                    step = stepForExponent(estimates[i]);
                } else if (!(std::isfinite(bound) &&
                             stepForExponents(estimates[i] - bound, estimates[i] + bound, step))) {
                    double exponent;
                    _frequency->samplesInRange(begin + i, 1, &exponent);
                    step = stepForExponent(exponent);
                }
                out[begin + i] = double(_phase);
                advancePhase(_phase, step);
            }
            published.store(chunk + 1, std::memory_order_release);
            published.notify_all();
        }
        evaluate();
    } catch (...) {
        error = std::current_exception();
        failed.store(true);
        published.store(UINT32_MAX, std::memory_order_release);
        published.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::exception_ptr& helperError : errors)
        if (!error && helperError) error = helperError;
    if (error) std::rethrow_exception(error);
    _sampleTime = _sampleCount;
}
