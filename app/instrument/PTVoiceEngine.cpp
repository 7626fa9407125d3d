/*
 * Plays one borrowed sound through a fixed array of voices and writes the mono mix to both output
 * channels. noteOn, called directly or from handleMidi, claims a slot; the voice then moves from
 * Held, perhaps through Sustained, to Releasing or Stopping, and renderVoice sets it Idle when its
 * fade or the sound ends. render adds the voices piece by piece into _mix and applies the output
 * gain last. Voices read the sound as they render, so setSound first renders their short fades
 * into _tail, which later renders add to the mix.
 */
#include "instrument/PTVoiceEngine.h"

#include "instrument/PTInstrumentSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The mix is worked out in pieces of this many frames, so its buffer has a fixed size.
constexpr uint32_t kMixPiece = 512;
constexpr double kMaxReleaseMs = 60000.0;
constexpr double kMaxTuning = 100000.0;

// Frames in ms milliseconds at the rate, at least 1 (also for a rate that is no rate).
uint32_t framesFor(double ms, double sampleRate) {
    const double frames = std::round(ms * sampleRate / 1000.0);
    // A NaN fails the comparison and gives 1; the cap keeps the conversion to uint32_t in range. 5
    // ms at 44100 Hz is 220.5 frames, rounded to 221.
    return frames >= 1.0 ? uint32_t(std::min(frames, 4294967295.0)) : 1;
}

bool playable(const PTInstrumentSound* sound, double sampleRate) {
    // Nothing here resamples: each output frame uses one frame of the sound, so the rates must
    // match exactly.
    return sound && sound->sampleRate() == sampleRate && sound->frameCount() > 0;
}

} // namespace

// _shortFadeFrames is declared before _tail, so it is ready when it gives the tail its size. The
// capped rate bounds that size at 50000 frames.
PTVoiceEngine::PTVoiceEngine(double sampleRate)
    : _sampleRate(sampleRate), _shortFadeFrames(framesFor(shortFadeMs, std::min(sampleRate, 1e7))),
      _tail(_shortFadeFrames, 0.0f), _mix(kMixPiece, 0.0f) {
    setSettings(PTVoiceSettings{});
    _gain = _targetGain;
}

PTVoiceEngine::~PTVoiceEngine() = default;

void PTVoiceEngine::setSettings(const PTVoiceSettings& settings) noexcept {
    PTVoiceSettings s = settings;
    // std::clamp lets a NaN through, so it is replaced first; the negated tests below catch NaN
    // too.
    if (!std::isfinite(s.gainDb)) s.gainDb = 0.0;
    s.gainDb = std::clamp(s.gainDb, -144.0, 48.0);
    if (!(s.tuningA4 > 0.0 && std::isfinite(s.tuningA4))) s.tuningA4 = 440.0;
    s.tuningA4 = std::min(s.tuningA4, kMaxTuning);
    if (!(s.releaseMs >= 0.0)) s.releaseMs = 0.0;
    s.releaseMs = std::min(s.releaseMs, kMaxReleaseMs);
    s.polyphony = std::clamp(s.polyphony, 1, maxVoices);
    _settings = s;
    _targetGain = float(std::pow(10.0, s.gainDb / 20.0));
    // Never shorter than the short fade: a releaseMs of 0 at 48000 Hz still fades over 240 frames,
    // though settings() reports 0.
    _releaseFrames = std::max(_shortFadeFrames, framesFor(s.releaseMs, _sampleRate));
    stealBeyond(s.polyphony);
}

void PTVoiceEngine::setSound(const PTInstrumentSound* sound) noexcept {
    if (sound == _sound) return;
    // Must come before the pointer changes, because the fades are read from the old sound.
    fadeAllIntoTail();
    _sound = sound;
}

void PTVoiceEngine::fadeAllIntoTail() noexcept {
    const bool audible = playable(_sound, _sampleRate);
    // What is left of an earlier tail moves to the front; the new fades are added over it. Both
    // are at most a short fade long.
    const uint32_t left = _tailEnd - _tailStart;
    std::memmove(_tail.data(), _tail.data() + _tailStart, left * sizeof(float));
    std::fill(_tail.begin() + left, _tail.end(), 0.0f);
    _tailStart = 0;
    _tailEnd = left;
    for (Voice& voice : _voices) {
        if (voice.stage == Stage::Idle) continue;
        if (audible) {
            // After stop() at most _shortFadeFrames are left to fade, so the render below reaches
            // the end of the fade. One that ends earlier adds nothing to the rest of the tail.
            stop(voice);
            renderVoice(voice, *_sound, _tail.data(), _shortFadeFrames);
            _tailEnd = _shortFadeFrames;
        }
        voice.stage = Stage::Idle;
    }
}

float PTVoiceEngine::Voice::level() const noexcept {
    return fadeLength == 0 ? 1.0f : fadeFrom * float(fadeLeft) / float(fadeLength);
}

void PTVoiceEngine::startFade(Voice& voice, uint32_t frames) noexcept {
    // A fade already under way that ends sooner is kept: a fade never makes a voice louder.
    if (voice.fadeLength != 0 && voice.fadeLeft <= frames) return;
    // Read before the next two lines overwrite what level() uses. A fade from 1 with 720 of 1440
    // frames left stands at 0.5, so a stop then runs from 0.5 to 0 without a jump.
    voice.fadeFrom = voice.level();
    voice.fadeLength = frames;
    voice.fadeLeft = frames;
}

void PTVoiceEngine::release(Voice& voice) noexcept {
    voice.stage = Stage::Releasing;
    startFade(voice, _releaseFrames);
}

void PTVoiceEngine::stop(Voice& voice) noexcept {
    voice.stage = Stage::Stopping;
    startFade(voice, _shortFadeFrames);
}

// Each pass stops the oldest counted voice, which leaves the count by turning Stopping; releasing
// voices still count. With 0, as noteOn asks when the polyphony is 1, all counted voices are
// stopped.
void PTVoiceEngine::stealBeyond(int polyphony) noexcept {
    for (;;) {
        int counted = 0;
        Voice* oldest = nullptr;
        for (Voice& voice : _voices) {
            if (voice.stage == Stage::Idle || voice.stage == Stage::Stopping) continue;
            ++counted;
            if (!oldest || voice.order < oldest->order) oldest = &voice;
        }
        if (counted <= polyphony || !oldest) return;
        stop(*oldest);
    }
}

// Hands out a slot without resetting it. noteOn has first brought the counted voices down to 15 or
// fewer of the 32, so when no slot is idle at least 17 are Stopping.
PTVoiceEngine::Voice* PTVoiceEngine::freeVoice() noexcept {
    Voice* quietest = nullptr;
    for (Voice& voice : _voices) {
        if (voice.stage == Stage::Idle) return &voice;
        if (voice.stage == Stage::Stopping && (!quietest || voice.level() < quietest->level()))
            quietest = &voice;
    }
    // Every slot fades: the quietest is cut (only a flood of notes within one short fade gets here).
    return quietest ? quietest : &_voices[0];
}

void PTVoiceEngine::noteOn(int key, int velocity) noexcept {
    if (key < 0 || key > 127 || velocity < 0 || velocity > 127) return;
    if (velocity == 0) {
        noteOff(key);
        return;
    }
    if (!playable(_sound, _sampleRate)) return;
    // The earlier voice goes straight to its release, even with the pedal down, and fades beneath
    // the new note.
    if (!_settings.oneShot)
        for (Voice& voice : _voices)
            if (voice.key == key && (voice.stage == Stage::Held || voice.stage == Stage::Sustained))
                release(voice);
    stealBeyond(_settings.polyphony - 1);
    Voice& voice = *freeVoice();
    voice = Voice{};
    voice.stage = Stage::Held;
    voice.fixedPitch = _settings.fixedPitch;
    voice.oneShot = _settings.oneShot;
    voice.key = key;
    voice.order = _nextOrder++;
    // Twelve keys double the frequency: tuned to 440 Hz, key 81 gives 880 and key 57 gives 220.
    voice.frequency = _settings.tuningA4 * std::exp2((key - 69) / 12.0);
    const float v = float(velocity) / 127.0f;
    voice.gain = v * v;
}

void PTVoiceEngine::noteOff(Voice& voice) noexcept {
    if (voice.stage != Stage::Held || voice.oneShot) return;
    if (_sustain)
        voice.stage = Stage::Sustained;
    else
        release(voice);
}

void PTVoiceEngine::noteOff(int key) noexcept {
    for (Voice& voice : _voices)
        if (voice.key == key) noteOff(voice);
}

void PTVoiceEngine::setSustain(bool down) noexcept {
    _sustain = down;
    if (down) return;
    for (Voice& voice : _voices)
        if (voice.stage == Stage::Sustained) release(voice);
}

// With the pedal down, held voices become Sustained and sound on until it comes up; one-shot
// voices are left to finish.
void PTVoiceEngine::allNotesOff() noexcept {
    for (Voice& voice : _voices)
        noteOff(voice);
}

void PTVoiceEngine::allSoundOff() noexcept {
    for (Voice& voice : _voices)
        if (voice.stage != Stage::Idle) stop(voice);
}

void PTVoiceEngine::handleMidi(const uint8_t* message, uint32_t size) noexcept {
    if (!message || size < 3) return; // every message taken here has two data bytes
    const uint8_t status = message[0], first = message[1], second = message[2];
    if (status < 0x80 || status >= 0xF0 || first >= 0x80 || second >= 0x80) return;
    switch (status & 0xF0) {
    case 0x90:
        noteOn(first, second);
        break;
    case 0x80:
        noteOff(first);
        break;
    case 0xB0:
        if (first == 64)
            setSustain(second >= 64);
        else if (first == 120)
            allSoundOff();
        else if (first == 123)
            allNotesOff();
        break;
    default:
        break;
    }
}

int PTVoiceEngine::activeVoices() const noexcept {
    int count = 0;
    for (const Voice& voice : _voices)
        count += voice.stage != Stage::Idle;
    return count;
}

template <bool Fading>
double PTVoiceEngine::pitched(const Voice& voice, const PTInstrumentSound& sound, float* out, uint32_t n,
                              float fadeUnit) noexcept {
    // The read position moves by the exact step (no whole entries), and the waveform is read
    // between its two neighbouring entries.
    const float* wave = sound.waveform();
    const float* amplitude = sound.amplitude() + voice.frame;
    const double* step = sound.pitchStep() + voice.frame;
    const double entries = double(sound.frameCount());
    const double frequency = voice.frequency;
    const float gain = voice.gain;
    const uint32_t fadeLeft = voice.fadeLeft;
    double phase = voice.phase;
    for (uint32_t i = 0; i < n; ++i) {
        // phase is kept below entries, so index + 1 can reach frameCount(): the waveform needs one
        // readable entry more than the sound has frames.
        const uint32_t index = uint32_t(phase);
        const float fraction = float(phase - double(index));
        const float a = wave[index], b = wave[index + 1];
        const float sample = (a + fraction * (b - a)) * amplitude[i];
        if constexpr (Fading)
            out[i] += sample * (gain * (fadeUnit * float(fadeLeft - i)));
        else
            out[i] += sample * gain;
        phase += frequency * step[i];
        if (phase >= entries) {
            phase -= entries;
            // With 100 entries, a phase of 350 is 250 after the subtraction, and fmod brings it to
            // 50.
            if (phase >= entries) phase = std::fmod(phase, entries); // a pitch above the sampling rate
        }
    }
    return phase;
}

void PTVoiceEngine::renderVoice(Voice& voice, const PTInstrumentSound& sound, float* out,
                                uint32_t frames) noexcept {
    const uint32_t length = sound.frameCount();
    uint32_t n = std::min(frames, length - std::min(voice.frame, length));
    const bool fading = voice.fadeLength != 0;
    if (fading) n = std::min(n, voice.fadeLeft);
    const uint32_t t0 = voice.frame;
    const float gain = voice.gain;
    // The envelope during a fade: fadeFrom × left / length, falling by a fixed amount a frame.
    const float fadeUnit = fading ? voice.fadeFrom / float(voice.fadeLength) : 0.0f;
    const uint32_t fadeLeft = voice.fadeLeft;
    if (voice.fixedPitch) {
        const float* created = sound.created() + t0;
        if (!fading) {
            for (uint32_t i = 0; i < n; ++i)
                out[i] += created[i] * gain;
        } else {
            for (uint32_t i = 0; i < n; ++i)
                out[i] += created[i] * (gain * (fadeUnit * float(fadeLeft - i)));
        }
    } else {
        // Held voices, by far the most, skip the envelope altogether.
        voice.phase =
            fading ? pitched<true>(voice, sound, out, n, fadeUnit) : pitched<false>(voice, sound, out, n, 0);
    }
    voice.frame = t0 + n;
    if (fading) voice.fadeLeft -= n;
    // A fade of 240 frames runs from 240/240 down to 1/240 of fadeFrom; the next value would be 0,
    // so the slot is freed. A held voice ends here too when the sound runs out.
    if (voice.frame >= length || (fading && voice.fadeLeft == 0)) voice.stage = Stage::Idle;
}

void PTVoiceEngine::render(float* left, float* right, uint32_t frames) noexcept {
    const bool audible = playable(_sound, _sampleRate);
    const float fromGain = _gain, toGain = _targetGain;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(kMixPiece, frames - done);
        float* mix = _mix.data();
        std::fill_n(mix, n, 0.0f);
        const uint32_t fromTail = std::min(n, _tailEnd - _tailStart);
        // The tail already carries each voice's own gain and fade; the output gain is still to
        // come.
        for (uint32_t i = 0; i < fromTail; ++i)
            mix[i] += _tail[_tailStart + i];
        _tailStart += fromTail;
        if (audible)
            for (Voice& voice : _voices)
                if (voice.stage != Stage::Idle) renderVoice(voice, *_sound, mix, n);
        if (fromGain == toGain) {
            for (uint32_t i = 0; i < n; ++i)
                left[done + i] = right[done + i] = mix[i] * toGain;
        } else {
            // A change of gain is spread over the render, so it does not click.
            const float slope = (toGain - fromGain) / float(frames);
            // The ramp counts over the whole render, not the piece: from 0 to 1 in 4 frames gives
            // 0.25, 0.5, 0.75 and 1, landing on the target.
            for (uint32_t i = 0; i < n; ++i)
                left[done + i] = right[done + i] = mix[i] * (fromGain + slope * float(done + i + 1));
        }
        done += n;
    }
    // An empty render keeps the old gain, so a pending ramp is not lost.
    if (frames > 0) _gain = toGain;
}
