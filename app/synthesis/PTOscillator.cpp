#include "synthesis/PTOscillator.h"

#include "synthesis/PTAudioClip.h"
#include "synthesis/PTConstantValue.h"
#include "synthesis/PTFastMath.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <bit>
#include <cmath>
#include <cstring>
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
constexpr uint32_t kStepPiece = 1024;
// Room for the difference between pow and its estimate: both lie within 1e-11 of 2^x.
constexpr double kPowerMargin = 1e-9;

} // namespace

PTOscillator::PTOscillator(const PTSynthesizable& waveForm, const PTSynthesizable& amplitude,
                           const PTSynthesizable& frequency, double middleFrequency, double samplingRate,
                           uint32_t sampleCount)
    : PTSynthesizer(sampleCount), _amplitude(synthesizerOrConstant(amplitude, sampleCount, 0.0)),
      _frequency(synthesizerOrConstant(frequency, sampleCount, 0.0)), _middleFrequency(middleFrequency),
      _samplingRate(samplingRate) {
    setupWaveformTableWithSynthesizable(waveForm, sampleCount);
    prepareStepBounds();
}

PTOscillator::PTOscillator(const PTSynthesizable& waveForm, uint32_t loopCount, uint32_t sampleCount)
    : PTSynthesizer(sampleCount), _amplitude(std::make_shared<PTConstantValue>(1.0, sampleCount)),
      _frequency(std::make_shared<PTConstantValue>(0.0, sampleCount)), _middleFrequency(double(loopCount)),
      _samplingRate(double(sampleCount)) {
    setupWaveformTableWithSynthesizable(waveForm, sampleCount);
    prepareStepBounds();
    // Constant gain and pitch: the step never changes, so the read position of sample t is
    // (t * step) mod count as long as adding a step cannot run past 32 bits.
    _loopStep = stepForExponent(0.0, _stepCache);
    _loopGain = 1.0;
    _loopInverse = sampleCount > 0 ? 1.0 / double(sampleCount) : 0.0;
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

void PTOscillator::prepareStepBounds() {
    // Within these ranges no product of the step overflows or loses precision to subnormals,
    // so the step is within a few roundings of middleFrequency * 2^f * tableCount / samplingRate.
    _stepScale = (_middleFrequency * double(_tableCount)) / _samplingRate;
    _stepBoundsUsable = _tableCount > 0 && _middleFrequency >= 1e-6 && _middleFrequency <= 1e6 &&
                        _samplingRate >= 1e-6 && _samplingRate <= 1e12 && std::isfinite(_stepScale) &&
                        _stepScale > 0;
}

namespace {

// Compiled also for wider vector units: this runs for every sample of a sound.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void
powerBounds(const double* estimates, const double* bounds, uint32_t count, double down, double up,
            double* lowSteps, double* highSteps) {
    for (uint32_t i = 0; i < count; ++i) {
        const double power = PTFastMath::exp2Estimate(estimates[i]);
        const double spread = bounds[i] * 0.6931471805599453;
        lowSteps[i] = (power * down) * (1.0 - spread);
        highSteps[i] = (power * up) * (1.0 + 2.0 * spread);
    }
}

} // namespace

void PTOscillator::stepBounds(const double* estimates, const double* bounds, uint32_t count, double* lowSteps,
                              double* highSteps) const {
    // The step grows with 2^f. pow and the estimate both lie within 1e-11 of 2^f, the step's own
    // roundings within 1e-15: the margin covers them many times over. An exponent within b of e
    // gives a 2^f between 2^e (1 - b ln 2) and 2^e (1 + 2 b ln 2) while b ln 2 <= 1/2.
    const double down = _stepScale * (1.0 - kPowerMargin);
    const double up = _stepScale * (1.0 + kPowerMargin);
    powerBounds(estimates, bounds, count, down, up, lowSteps, highSteps);
    // A separate pass keeps the one above free of branches.
    for (uint32_t i = 0; i < count; ++i) {
        const double spread = bounds[i] * 0.6931471805599453;
        if (!(estimates[i] - bounds[i] >= -PTFastMath::kExp2Limit &&
              estimates[i] + bounds[i] <= PTFastMath::kExp2Limit && spread <= 0.5))
            lowSteps[i] = highSteps[i] = NAN;
    }
}

namespace {

// The step when both bounds truncate alike (and hence every step between them); false otherwise.
bool decidedStep(double lowStep, double highStep, int32_t& step) {
    if (!(lowStep >= 0.0 && highStep < 2147483647.0)) return false;
    const int32_t low = int32_t(lowStep);
    if (low != int32_t(highStep)) return false;
    step = low;
    return true;
}

} // namespace

int32_t PTOscillator::stepForExponent(double exponent, StepCache& cache) const {
    const uint64_t bits = std::bit_cast<uint64_t>(exponent);
    if (cache.valid && bits == cache.exponentBits) return cache.step;
    int32_t step;
    double lowStep = NAN, highStep = NAN;
    const double exact = 0.0;
    if (_stepBoundsUsable) stepBounds(&exponent, &exact, 1, &lowStep, &highStep);
    if (!decidedStep(lowStep, highStep, step)) step = truncatedStep(stepValue(std::pow(2.0, exponent)));
    cache = {bits, step, true};
    return step;
}

// The exponents that certainly give one step: a sample whose exponent lies within
// [lowExponent, highExponent] together with its estimate's bound has that step. Empty at first.
struct PTOscillator::StepWindow {
    double lowExponent = INFINITY;
    double highExponent = -INFINITY;
    int32_t step = 0;
    bool contains(double estimate, double bound) const {
        return estimate - bound >= lowExponent && estimate + bound <= highExponent;
    }
};

void PTOscillator::updateStepWindow(int32_t step, StepWindow& window) const {
    window = {INFINITY, -INFINITY, step};
    if (!_stepBoundsUsable || step < 0 || step >= (1 << 30)) return;
    // The window's ends come from log2 with room to spare; each is then checked with the bounds
    // that decide single samples (those of an exact exponent), so that log2's own error cannot
    // matter. A computed e - b >= x means the exact e - b is at least x - |x| 1e-15 (one
    // rounding); likewise above.
    auto usable = [](double x) { return x >= -PTFastMath::kExp2Limit && x <= PTFastMath::kExp2Limit; };
    double low = -INFINITY;
    if (step > 0) {
        low = std::log2(double(step) / _stepScale) + 4e-9;
        const double checked = low - (std::fabs(low) * 1e-15 + 1e-300);
        if (!(usable(checked) &&
              PTFastMath::exp2Estimate(checked) * (_stepScale * (1.0 - kPowerMargin)) >= double(step)))
            return;
    }
    const double high = std::log2((double(step) + 1.0) / _stepScale) - 4e-9;
    const double checked = high + (std::fabs(high) * 1e-15 + 1e-300);
    if (!(usable(checked) &&
          PTFastMath::exp2Estimate(checked) * (_stepScale * (1.0 + kPowerMargin)) < double(step) + 1.0))
        return;
    window.lowExponent = low;
    window.highExponent = high;
}

template <class Deliver>
void PTOscillator::stepsForEstimates(uint32_t begin, uint32_t count, const double* estimates,
                                     const double* bounds, StepWindow& window, StepCache& cache,
                                     Deliver&& deliver) const {
    // Neighbouring samples mostly share their step: a window of exponents around the last step
    // decides them with two comparisons, and where they leave it the window of the next step
    // up or down mostly takes them. The others are bounded one by one, and only where their
    // bounds straddle a whole number is the exact exponent taken and pow called.
    for (uint32_t i = 0; i < count;) {
        uint32_t end = i;
        while (end < count && window.contains(estimates[end], bounds[end]))
            ++end;
        if (end > i) {
            deliver(window.step, end - i);
            i = end;
            continue;
        }
        const double estimate = estimates[i], bound = bounds[i];
        if (window.lowExponent <= window.highExponent) {
            const int32_t neighbour = estimate > window.highExponent ? window.step + 1 : window.step - 1;
            updateStepWindow(neighbour, window);
            if (window.contains(estimate, bound)) continue;
        }
        int32_t step;
        const bool exact = bound == 0.0;
        if (exact && cache.valid && std::bit_cast<uint64_t>(estimate) == cache.exponentBits) {
            step = cache.step;
        } else {
            double lowStep = NAN, highStep = NAN;
            if (_stepBoundsUsable) stepBounds(&estimate, &bound, 1, &lowStep, &highStep);
            if (!decidedStep(lowStep, highStep, step)) {
                double exponent = estimate;
                if (!exact) _frequency->samplesInRange(begin + i, 1, &exponent);
                step = stepForExponent(exponent, cache);
            }
        }
        deliver(step, 1);
        ++i;
        if (step != window.step) updateStepWindow(step, window);
    }
}

double PTOscillator::nextSample() {
    if (_sampleTime >= _sampleCount) return 0.0;
    const double amplitude = _amplitude->nextSample();
    double wave;
    waveAtIndices(&_phase, 1, &wave);
    const double out = amplitude * wave;
    const double exponent = _frequency->nextSample();
    advancePhase(_phase, stepForExponent(exponent, _stepCache));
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
    samplesAtProgression(start, 1, count, out);
}

uint32_t PTOscillator::loopPosition(uint32_t t) const {
    // (t * step) mod tableCount through a reciprocal instead of a 64-bit division. For t below
    // tableCount the quotient t * step / tableCount is below 2^31, so its estimate is off by at
    // most one or two, which the corrections take back.
    const uint64_t count = _tableCount;
    const uint64_t product = uint64_t(t) * uint64_t(_loopStep);
    const uint64_t quotient = uint64_t(double(product) * _loopInverse);
    int64_t rest = int64_t(product - quotient * count);
    while (rest < 0)
        rest += int64_t(count);
    while (uint64_t(rest) >= count)
        rest -= int64_t(count);
    return uint32_t(rest);
}

uint64_t PTOscillator::waveAtProgression(uint64_t position, uint64_t stride, uint32_t count,
                                         double* out) const {
    // Positions position + k stride, taken mod tableCount: a progression that wraps around
    // splits into pieces that do not.
    const uint64_t tableCount = _tableCount;
    for (uint32_t done = 0; done < count;) {
        const uint64_t before = stride == 0 ? count - done : (tableCount - position + stride - 1) / stride;
        const uint32_t n = uint32_t(std::min<uint64_t>(count - done, before));
        if (_waveFormTable) {
            const double* table = _waveFormTable->samples();
            for (uint32_t i = 0; i < n; ++i)
                out[done + i] = table[position + i * stride];
        } else {
            _waveForm->samplesAtProgression(uint32_t(position), uint32_t(stride), n, out + done);
        }
        position += n * stride;
        if (position >= tableCount) position -= tableCount;
        done += n;
    }
    return position;
}

void PTOscillator::samplesAtProgression(uint32_t first, uint32_t stride, uint32_t count, double* out) const {
    if (!_loopRandomAccess) {
        PTSynthesizer::samplesAtProgression(first, stride, count, out);
        return;
    }
    // Sample first + k stride reads position (first + k stride) step mod tableCount: a
    // progression of its own, of stride (stride step) mod tableCount.
    uint32_t valid = 0;
    if (first < _sampleCount)
        valid = stride == 0 ? count
                            : uint32_t(std::min<uint64_t>(count, (_sampleCount - 1 - first) / stride + 1));
    if (valid > 0) {
        waveAtProgression(loopPosition(first), (uint64_t(stride) * uint64_t(_loopStep)) % _tableCount, valid,
                          out);
        for (uint32_t i = 0; i < valid; ++i)
            out[i] = _loopGain * out[i];
    }
    std::fill(out + valid, out + count, 0.0);
}

void PTOscillator::samplesAtIndices(const uint32_t* indices, uint32_t count, double* out) const {
    if (!_loopRandomAccess) {
        PTSynthesizer::samplesAtIndices(indices, count, out);
        return;
    }
    uint32_t phases[1024];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min<uint32_t>(1024, count - done);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t t = indices[done + i];
            phases[i] = t < _sampleCount ? loopPosition(t) : 0;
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
            renderInParallel(*buffer);
        } else {
            renderNext(out, _sampleCount);
        }
    }
    return PTAudioClip::audioClipeWithSamplingRate(_samplingRate, std::move(buffer));
}

void PTOscillator::renderNext(double* out, uint32_t count) {
    count = std::min(count, _sampleCount - std::min(_sampleTime, _sampleCount));
    if (count == 0) return;
    if (_loopRandomAccess) {
        nextSamples(out, count);
        return;
    }
    const uint32_t chunk = std::min(kChunk, count);
    std::vector<double> amplitudes(chunk), exponents(chunk), waves(chunk), steps(chunk);
    const std::vector<double> exact(chunk, 0.0);
    std::vector<uint32_t> phases(chunk);
    StepWindow window;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(kChunk, count - done);
        _amplitude->nextSamples(amplitudes.data(), n);
        _frequency->nextSamples(exponents.data(), n);
        uint32_t filled = 0;
        stepsForEstimates(_sampleTime, n, exponents.data(), exact.data(), window, _stepCache,
                          [&](int32_t step, uint32_t length) {
                              std::fill_n(steps.data() + filled, length, double(step));
                              filled += length;
                          });
        for (uint32_t i = 0; i < n; ++i) {
            phases[i] = _phase;
            advancePhase(_phase, int32_t(steps[i]));
        }
        waveAtIndices(phases.data(), n, waves.data());
        for (uint32_t i = 0; i < n; ++i)
            out[done + i] = amplitudes[i] * waves[i];
        done += n;
        _sampleTime += n;
    }
}

namespace {

// Equal steps in a row. A chunk's runs are kept at the start of the chunk's own stretch of the
// output buffer until its samples are written: at most one run per sample, 8 bytes each, so they
// always fit, and only the first few cache lines of the stretch are touched.
struct StepRun {
    int32_t step;
    uint32_t length;
};
static_assert(sizeof(StepRun) == sizeof(double));

void storeRun(double* region, uint32_t index, StepRun run) {
    std::memcpy(region + index, &run, sizeof run);
}

void loadRuns(const double* region, uint32_t count, StepRun* runs) {
    std::memcpy(runs, region, count * sizeof(StepRun));
}

} // namespace

void PTOscillator::renderInParallel(PTSampleBuffer& buffer) {
    double* out = buffer.mutableSamples();
    // Two passes over chunks of samples, on every thread, the output buffer holding the steps
    // between them (so no other sound-sized memory is needed):
    //   1. the step of every sample, from its pitch exponent, as runs of equal steps, and each
    //      chunk's sum of steps;
    //   2. the read positions and the amplitude times the waveform at them.
    // While no step is negative and no position plus a step runs past 32 bits, the position of
    // sample t is (sum of the steps before t) mod tableCount, so each chunk starts from the sums
    // of the chunks before it. Otherwise the positions are walked in order on one thread first.
    const uint32_t chunks = (_sampleCount + kChunk - 1) / kChunk;
    const uint32_t chunkSize = std::min(kChunk, _sampleCount);
    struct ChunkSteps {
        uint64_t sum = 0;
        int32_t low = 0, high = 0;
        uint32_t runs = 0;
    };
    std::vector<ChunkSteps> chunkSteps(chunks);
    std::vector<uint32_t> startPhases(chunks);
    std::vector<StepRun> walkRuns(chunkSize); // for the walk in order, which may not allocate
    bool positionsFromSums = false;
    std::atomic<uint32_t> nextStepChunk{0};
    std::atomic<uint32_t> nextEvaluationChunk{0};
    std::atomic<bool> failed{false};

    auto computeSteps = [&] {
        // In pieces that stay in the first-level cache.
        const uint32_t pieceSize = std::min(kStepPiece, chunkSize);
        std::vector<double> estimates(pieceSize), bounds(pieceSize);
        StepWindow window;
        StepCache cache;
        for (uint32_t chunk; (chunk = nextStepChunk.fetch_add(1)) < chunks && !failed.load();) {
            const uint32_t begin = chunk * kChunk;
            const uint32_t n = std::min(kChunk, _sampleCount - begin);
            ChunkSteps summary{0, INT32_MAX, INT32_MIN, 0};
            StepRun run{0, 0};
            auto closeRun = [&] {
                storeRun(out + begin, summary.runs++, run);
                summary.sum += uint64_t(uint32_t(run.step)) * run.length;
                summary.low = std::min(summary.low, run.step);
                summary.high = std::max(summary.high, run.step);
            };
            for (uint32_t done = 0; done < n; done += pieceSize) {
                const uint32_t m = std::min(pieceSize, n - done);
                _frequency->estimatesInRange(begin + done, m, estimates.data(), bounds.data());
                stepsForEstimates(begin + done, m, estimates.data(), bounds.data(), window, cache,
                                  [&](int32_t step, uint32_t length) {
                                      if (run.length > 0 && step != run.step) {
                                          closeRun();
                                          run.length = 0;
                                      }
                                      run.step = step;
                                      run.length += length;
                                  });
            }
            closeRun();
            chunkSteps[chunk] = summary;
        }
    };
    // Runs on one thread once every step is known.
    auto placeChunks = [&]() noexcept {
        if (failed.load()) return;
        const uint64_t count = _tableCount;
        positionsFromSums = true;
        for (const ChunkSteps& summary : chunkSteps)
            positionsFromSums = positionsFromSums && summary.low >= 0 &&
                                count - 1 + uint64_t(uint32_t(summary.high)) <= UINT32_MAX;
        if (positionsFromSums) {
            uint64_t phase = _phase;
            for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
                startPhases[chunk] = uint32_t(phase);
                phase = (phase + chunkSteps[chunk].sum % count) % count;
            }
            _phase = uint32_t(phase);
            return;
        }
        for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
            double* region = out + size_t(chunk) * kChunk;
            loadRuns(region, chunkSteps[chunk].runs, walkRuns.data());
            uint32_t i = 0;
            for (uint32_t r = 0; r < chunkSteps[chunk].runs; ++r)
                for (uint32_t k = 0; k < walkRuns[r].length; ++k) {
                    region[i++] = double(_phase);
                    advancePhase(_phase, walkRuns[r].step);
                }
        }
    };
    auto evaluate = [&] {
        std::vector<double> amplitudes(chunkSize), waves(chunkSize);
        std::vector<uint32_t> phases(chunkSize);
        std::vector<StepRun> runs(chunkSize);
        for (uint32_t chunk; (chunk = nextEvaluationChunk.fetch_add(1)) < chunks && !failed.load();) {
            const uint32_t begin = chunk * kChunk;
            const uint32_t n = std::min(kChunk, _sampleCount - begin);
            if (positionsFromSums) {
                // A run of equal steps reads the waveform at a progression of positions.
                loadRuns(out + begin, chunkSteps[chunk].runs, runs.data());
                uint64_t phase = startPhases[chunk];
                for (uint32_t r = 0, i = 0; r < chunkSteps[chunk].runs; i += runs[r++].length)
                    phase = waveAtProgression(phase, uint32_t(runs[r].step) % _tableCount, runs[r].length,
                                              waves.data() + i);
            } else {
                for (uint32_t i = 0; i < n; ++i)
                    phases[i] = uint32_t(out[begin + i]);
                waveAtIndices(phases.data(), n, waves.data());
            }
            _amplitude->samplesInRange(begin, n, amplitudes.data());
            for (uint32_t i = 0; i < n; ++i)
                out[begin + i] = amplitudes[i] * waves[i];
        }
    };

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned helpers = std::min<unsigned>({cores - 1, 7, chunks > 1 ? chunks - 1 : 0});
    std::vector<std::exception_ptr> errors(helpers + 1);
    std::barrier stepsDone(std::ptrdiff_t(helpers + 1), placeChunks);
    // Every thread reaches the barrier, even after a failure, so that none waits forever.
    auto work = [&](unsigned part, std::exception_ptr& error) {
        buffer.prefault(part, helpers + 1);
        try {
            computeSteps();
        } catch (...) {
            error = std::current_exception();
            failed.store(true);
        }
        stepsDone.arrive_and_wait();
        try {
            evaluate();
        } catch (...) {
            error = std::current_exception();
            failed.store(true);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    try {
        for (unsigned h = 0; h < helpers; ++h)
            threads.emplace_back([&, h] { work(h + 1, errors[h + 1]); });
    } catch (...) {
        // The helpers that could not start leave the barrier; the others share their chunks.
        for (size_t h = threads.size(); h < helpers; ++h)
            stepsDone.arrive_and_drop();
    }
    work(0, errors[0]);
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    _sampleTime = _sampleCount;
}
