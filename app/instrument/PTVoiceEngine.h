#pragma once
// Up to 16 voices playing one PTInstrumentSound as an instrument: notes and MIDI in, a stereo mix
// out. A note plays the sound with its middle frequency moved to the key's pitch (the pitch curve
// bending around it as it does in the created sound), or, with fixedPitch, the created sound itself.
//
// Ownership: the engine owns its voices and buffers; it borrows the sound (see setSound).
// Threads: every member is for one thread at a time (the audio thread once playing). Only the
// constructor and the destructor allocate; no other member allocates, locks or throws, so starting
// a note and rendering are safe on the audio thread.

#include <array>
#include <cstdint>
#include <vector>

class PTInstrumentSound;

struct PTVoiceSettings {
    double gainDb = 0.0;     // output gain
    double tuningA4 = 440.0; // Hz of MIDI key 69
    bool fixedPitch = false; // every key plays the sound exactly as created
    bool oneShot = false;    // note-off ignored: each note plays the whole sound
    double releaseMs = 30.0; // fade after note-off (sustain pedal defers it)
    int polyphony = 16;      // 1..16; the oldest voice is stolen beyond it
};

class PTVoiceEngine {
public:
    static constexpr int maxVoices = 16;
    // Voices cut short (stolen, sound changed, all sound off) fade out over this time, never a click.
    static constexpr double shortFadeMs = 5.0;

    explicit PTVoiceEngine(double sampleRate); // allocates; not on the audio thread
    ~PTVoiceEngine();
    PTVoiceEngine(const PTVoiceEngine&) = delete;
    PTVoiceEngine& operator=(const PTVoiceEngine&) = delete;

    double sampleRate() const noexcept { return _sampleRate; }

    // The caller keeps the sound alive until a later setSound() has returned (voices of the old
    // sound stop at once, with a short fade, never a click). Null, or a sound made at another rate
    // than the engine's, plays nothing.
    void setSound(const PTInstrumentSound* sound) noexcept;
    const PTInstrumentSound* sound() const noexcept { return _sound; }
    // Out-of-range values are clamped (polyphony to 1..16, release to shortFadeMs..60 s, gain to
    // -144..+48 dB, tuning to at most 100 kHz; a tuning that is not a positive frequency keeps
    // 440 Hz). Sounding voices take the new gain at once (ramped
    // over one render) and the new release when released; tuning, fixedPitch and oneShot apply to
    // notes that start afterwards. A lower polyphony steals the oldest voices beyond it.
    void setSettings(const PTVoiceSettings& settings) noexcept;
    const PTVoiceSettings& settings() const noexcept { return _settings; }

    // key 0..127, velocity 1..127 (0 = note-off); others are ignored. Gain (velocity/127)².
    // A key that is still held releases its earlier voice (unless one-shot).
    void noteOn(int key, int velocity) noexcept;
    void noteOff(int key) noexcept;
    // While down, note-offs are remembered and their release waits until the pedal comes up.
    void setSustain(bool down) noexcept;
    void allNotesOff() noexcept; // released as by note-off
    void allSoundOff() noexcept; // silent at once (short fade)
    // Note on/off on any channel (running status not needed), CC 64 sustain (down from 64), CC 120
    // all sound off, CC 123 all notes off; anything else is ignored.
    void handleMidi(const uint8_t* message, uint32_t size) noexcept;

    // Writes (does not add) frames samples of the stereo mix. left and right may be the same buffer.
    void render(float* left, float* right, uint32_t frames) noexcept;
    // Voices sounding, those fading out after being stolen or released included.
    int activeVoices() const noexcept;

private:
    enum class Stage : uint8_t { Idle, Held, Sustained, Releasing, Stopping };
    struct Voice {
        Stage stage = Stage::Idle;
        bool fixedPitch = false;
        bool oneShot = false;
        int key = 0;
        uint64_t order = 0; // when it started: the oldest has the smallest
        uint32_t frame = 0; // the next frame of the sound
        double phase = 0;   // read position in the waveform, in entries
        double frequency = 0;
        float gain = 0; // from the velocity
        // A fade runs fadeLength frames from level fadeFrom to 0; no fade while fadeLength is 0.
        float fadeFrom = 1;
        uint32_t fadeLength = 0, fadeLeft = 0;
        float level() const noexcept;
    };

    // A voice's next frames added into out, for at most frames of them; it becomes idle at its end.
    void renderVoice(Voice& voice, const PTInstrumentSound& sound, float* out, uint32_t frames) noexcept;
    // The next n frames of a voice at the key's pitch added into out; returns the read position after.
    template <bool Fading>
    static double pitched(const Voice& voice, const PTInstrumentSound& sound, float* out, uint32_t n,
                          float fadeUnit) noexcept;
    void startFade(Voice& voice, uint32_t frames) noexcept;
    void noteOff(Voice& voice) noexcept;
    void release(Voice& voice) noexcept;
    void stop(Voice& voice) noexcept;
    Voice* freeVoice() noexcept;
    void stealBeyond(int polyphony) noexcept;
    // Renders every voice's short fade into the tail now, so that it needs the sound no longer.
    void fadeAllIntoTail() noexcept;

    double _sampleRate;
    uint32_t _shortFadeFrames;
    PTVoiceSettings _settings;
    const PTInstrumentSound* _sound = nullptr;
    float _gain = 1.0f;          // the output gain reached at the end of the last render
    float _targetGain = 1.0f;    // from settings.gainDb
    uint32_t _releaseFrames = 1; // the length of a release
    bool _sustain = false;
    uint64_t _nextOrder = 0;
    // Stolen voices fade while the note that stole them sounds: room for as many again.
    std::array<Voice, 2 * maxVoices> _voices;
    // Fades of voices whose sound has been replaced, mixed in before the voices.
    std::vector<float> _tail;
    uint32_t _tailStart = 0, _tailEnd = 0;
    std::vector<float> _mix; // one render's mono mix, in pieces of its size
};
