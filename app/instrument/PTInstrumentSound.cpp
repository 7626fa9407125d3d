#include "instrument/PTInstrumentSound.h"

#include "model/PTProjectModel.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTSoundParameters.h"
#include "synthesis/PTSynthesizer.h"
#include "synthesis/PTSynthesizerArray.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace {

constexpr uint32_t kChunk = 8192;

// Samples 0 .. count-1 of what the blocks make over count samples; value where they make nothing,
// as the oscillator takes it.
template <class Store>
void pullBlocks(const PTBlockModelList& blocks, uint32_t count, double value, Store&& store) {
    std::shared_ptr<PTSynthesizer> synthesizer =
        PTSynthesizableArray(blocks).synthesizerWithSampleCount(count);
    std::vector<double> chunk(std::min(kChunk, count));
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(kChunk, count - done);
        if (synthesizer)
            synthesizer->nextSamples(chunk.data(), n);
        else
            std::fill_n(chunk.data(), n, value);
        for (uint32_t i = 0; i < n; ++i)
            store(done + i, chunk[i]);
        done += n;
    }
}

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

} // namespace

uint32_t PTInstrumentSound::frameCountAtRate(double duration, double sampleRate) {
    const uint32_t created = PTSoundParameters::sampleCountForDuration(duration);
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return 0;
    const double rate = PTSoundParameters::samplingRate;
    double frames;
    if (sampleRate == std::floor(sampleRate) && sampleRate < 4294967296.0)
        frames =
            double((uint64_t(created) * uint64_t(sampleRate)) / uint64_t(rate)); // exact, as export makes it
    else
        frames = std::floor(double(created) * sampleRate / rate);
    return frames >= 4294967295.0 ? UINT32_MAX : uint32_t(frames);
}

std::shared_ptr<const PTInstrumentSound> PTInstrumentSound::fromProject(const PTProjectModel& project,
                                                                        double sampleRate, QString* error) {
    if (!(sampleRate >= 1000.0 && sampleRate <= 768000.0)) {
        setError(error, QStringLiteral(
                            "%1 Hz is not a sampling rate the instrument can play at (1000 to 768000 Hz).")
                            .arg(sampleRate));
        return nullptr;
    }
    const uint32_t frames = frameCountAtRate(project.duration, sampleRate);
    if (frames == 0) {
        setError(error, QStringLiteral("The project's sound has no length: give it a duration above zero."));
        return nullptr;
    }
    try {
        std::shared_ptr<PTInstrumentSound> sound(new PTInstrumentSound);
        sound->_sampleRate = sampleRate;
        sound->_frameCount = frames;
        sound->_middleFrequency = PTSoundParameters::middleFrequency(project.frequency);

        // The tables span the sound as the oscillator's do: one period of the waveform over as many
        // entries as the sound has samples, and the curves over the sound.
        sound->_waveform.resize(size_t(frames) + 1);
        pullBlocks(project.waveFormBlocks, frames, 0.0,
                   [&](uint32_t i, double v) { sound->_waveform[i] = float(v); });
        sound->_waveform[frames] = sound->_waveform[0];
        sound->_amplitude.resize(frames);
        pullBlocks(project.amplitudeBlocks, frames, 0.0,
                   [&](uint32_t i, double v) { sound->_amplitude[i] = float(v); });
        // pow once per sample here, so that a voice only multiplies. A run of equal exponents (a
        // flat stretch of the pitch curve) needs one call.
        sound->_pitchStep.resize(frames);
        const double perHertz = double(frames) / sampleRate;
        double lastExponent = NAN, lastStep = 0;
        pullBlocks(project.frequencyBlocks, frames, 0.0, [&](uint32_t i, double exponent) {
            if (!(exponent == lastExponent)) {
                lastExponent = exponent;
                lastStep = std::pow(2.0, exponent) * perHertz;
                // A pitch beyond any use stands still, so that a voice's read position stays finite.
                if (!(lastStep <= 1e12)) lastStep = 0;
            }
            sound->_pitchStep[i] = lastStep;
        });

        std::shared_ptr<PTAudioClip> clip = project.createSound(sampleRate, frames);
        const double* samples = clip->data()->samples();
        const uint32_t count = std::min(frames, clip->sampleCount());
        sound->_created.assign(frames, 0.0f);
        for (uint32_t i = 0; i < count; ++i)
            sound->_created[i] = float(samples[i]);
        return sound;
    } catch (const std::bad_alloc&) {
        setError(error, QStringLiteral("There is not enough memory to play this sound (%1 s at %2 Hz).")
                            .arg(project.duration)
                            .arg(sampleRate));
    } catch (const std::exception& e) {
        setError(error, QStringLiteral("The sound could not be made: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        setError(error, QStringLiteral("The sound could not be made."));
    }
    return nullptr;
}
