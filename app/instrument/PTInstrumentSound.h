#pragma once
// A project's sound made ready to play at any pitch at one sampling rate: one period of the
// waveform, the amplitude curve and the pitch curve as tables of the sound's length at that rate,
// and the sound exactly as Create makes it there, for playing at a fixed pitch.
//
// Ownership and threads: built off the audio thread by fromProject() (it allocates and may take
// long, a sound's length of work); immutable after, so any number of voices on any thread read it
// at once. Its owner keeps it alive while an engine plays it (see PTVoiceEngine::setSound).

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class PTProjectModel;

class PTInstrumentSound {
public:
    // nullptr and a readable message in *error when the project cannot make a sound (no duration,
    // a rate that is not a usable sampling rate, not enough memory).
    static std::shared_ptr<const PTInstrumentSound> fromProject(const PTProjectModel& project,
                                                                double sampleRate, QString* error = nullptr);

    double sampleRate() const { return _sampleRate; }
    uint32_t frameCount() const { return _frameCount; }         // the sound's length at sampleRate
    double middleFrequency() const { return _middleFrequency; } // the project's own pitch (Hz)

    // The tables a voice reads, frameCount() entries each unless said otherwise.
    // One period of the waveform over frameCount() + 1 entries, the last equal to the first, so that
    // a read between two entries needs no wrap.
    const float* waveform() const { return _waveform.data(); }
    const float* amplitude() const { return _amplitude.data(); }
    // Entries of the waveform to advance per sample for each hertz of the note's frequency:
    // 2^pitch(t) × frameCount / sampleRate. A note of f Hz steps f × pitchStep()[t] at sample t.
    const double* pitchStep() const { return _pitchStep.data(); }
    // The created sound, sample for sample as Create makes it at this rate.
    const float* created() const { return _created.data(); }

    // The sound's length in frames at a rate: the length Create gives at 44100 Hz, scaled to the
    // rate and truncated (exactly the length of an export made anew at the rate wherever that
    // length is a whole number of frames).
    static uint32_t frameCountAtRate(double duration, double sampleRate);

private:
    PTInstrumentSound() = default;

    double _sampleRate = 0;
    uint32_t _frameCount = 0;
    double _middleFrequency = 0;
    std::vector<float> _waveform;
    std::vector<float> _amplitude;
    std::vector<double> _pitchStep;
    std::vector<float> _created;
};
