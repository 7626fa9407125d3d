// How the engine manages its voices: stealing, release, one-shot, the sustain pedal, velocity and
// gain, MIDI, a change of sound, and that playing allocates nothing.

#include <gtest/gtest.h>

#include "InstrumentTestSupport.h"

#include <atomic>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC's runtime has the function without shipping the header.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif
#define PT_TEST_SANITIZER_HOOKS 1
#endif

using namespace instrument_test;

namespace {

constexpr double kRate = 48000.0;
const uint32_t kShortFade = uint32_t(kRate * PTVoiceEngine::shortFadeMs / 1000.0);

// Counts the allocations of this thread while counting is on.
thread_local bool counting = false;
std::atomic<long> allocations{0};

#ifdef PT_TEST_SANITIZER_HOOKS
void mallocHook(const volatile void*, size_t) {
    if (counting) allocations.fetch_add(1);
}
void freeHook(const volatile void*) {}
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook) != 0;
#endif

struct AllocationCount {
    AllocationCount() {
        allocations = 0;
        counting = true;
    }
    ~AllocationCount() { counting = false; }
    long count() const { return allocations.load(); }
};

class VoiceEngine : public testing::Test {
protected:
    void SetUp() override {
        sound = makeSound(constantProject(0.1), kRate); // 4800 frames of 1.0
        ASSERT_TRUE(sound);
        engine.setSound(sound.get());
    }
    void set(void (*change)(PTVoiceSettings&)) {
        PTVoiceSettings settings = engine.settings();
        change(settings);
        engine.setSettings(settings);
    }
    void midi(std::initializer_list<uint8_t> bytes) {
        const std::vector<uint8_t> message(bytes);
        engine.handleMidi(message.data(), uint32_t(message.size()));
    }

    std::shared_ptr<const PTInstrumentSound> sound;
    PTVoiceEngine engine{kRate};
};

// Frames from the first until the output falls silent.
uint32_t soundingFrames(const std::vector<float>& out) {
    uint32_t last = 0;
    for (uint32_t i = 0; i < out.size(); ++i)
        if (out[i] != 0.0f) last = i + 1;
    return last;
}

float largestStep(const std::vector<float>& out, uint32_t begin = 1) {
    float step = 0;
    for (size_t i = std::max<uint32_t>(begin, 1); i < out.size(); ++i)
        step = std::max(step, std::fabs(out[i] - out[i - 1]));
    return step;
}

} // namespace

#ifndef PT_TEST_SANITIZER_HOOKS
// Without a sanitizer the program's own operator new counts.
void* operator new(size_t size) {
    if (counting) allocations.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#endif

TEST_F(VoiceEngine, PlayingAllocatesNothing) {
    auto other = makeSound(sineProject(0.1), kRate);
    std::vector<float> left(128), right(128);
    set([](PTVoiceSettings& s) { s.polyphony = 4; });
    {
        // The counter sees what it should.
#ifdef PT_TEST_SANITIZER_HOOKS
        ASSERT_TRUE(hooksInstalled);
#endif
        AllocationCount count;
        void* volatile p = ::operator new(16); // a new-expression could be optimized away
        ::operator delete(p);
        ASSERT_GT(count.count(), 0);
    }
    AllocationCount count;
    for (int round = 0; round < 3; ++round) {
        for (int key = 40; key < 60; ++key) { // beyond the polyphony: steals
            engine.noteOn(key, 100);
            engine.render(left.data(), right.data(), 128);
        }
        const uint8_t on[] = {0x91, 70, 90}, pedal[] = {0xB0, 64, 127}, off[] = {0x81, 70, 0};
        engine.handleMidi(on, 3);
        engine.handleMidi(pedal, 3);
        engine.handleMidi(off, 3);
        engine.setSound(round % 2 ? sound.get() : other.get());
        engine.noteOn(72, 127);
        engine.render(left.data(), right.data(), 128);
        engine.setSustain(false);
        engine.allSoundOff();
        engine.render(left.data(), right.data(), 128);
    }
    EXPECT_EQ(count.count(), 0);
}

TEST_F(VoiceEngine, StealsTheOldestVoiceWithAShortFade) {
    set([](PTVoiceSettings& s) { s.polyphony = 2; });
    engine.noteOn(60, 127);
    renderFrames(engine, 10);
    engine.noteOn(64, 127);
    renderFrames(engine, 10);
    engine.noteOn(67, 127); // 60 is the oldest
    EXPECT_EQ(engine.activeVoices(), 3);
    const std::vector<float> out = renderFrames(engine, 2 * kShortFade);
    // Three voices at 1.0 at first, the stolen one falling away smoothly to leave two.
    EXPECT_NEAR(out.front(), 3.0f, 1e-5);
    EXPECT_FLOAT_EQ(out.back(), 2.0f);
    EXPECT_LE(largestStep(out), 1.5f / float(kShortFade));
    EXPECT_EQ(engine.activeVoices(), 2);
    // 60 is gone: its note-off changes nothing; 64 and 67 are still held.
    engine.noteOff(60);
    EXPECT_FLOAT_EQ(renderFrames(engine, 10).back(), 2.0f);
    engine.noteOff(64);
    engine.noteOff(67);
    renderFrames(engine, 2400);
    EXPECT_EQ(engine.activeVoices(), 0);

    // Lowering the polyphony steals at once.
    for (int key : {50, 51, 52})
        engine.noteOn(key, 127);
    set([](PTVoiceSettings& s) { s.polyphony = 1; });
    EXPECT_FLOAT_EQ(renderFrames(engine, 2 * kShortFade).back(), 1.0f);
    EXPECT_EQ(engine.activeVoices(), 1);
}

TEST_F(VoiceEngine, ReleaseFadesOverItsLength) {
    struct Case {
        double releaseMs;
        uint32_t frames;
    };
    for (const Case c : {Case{10, 480}, Case{30, 1440}, Case{0, kShortFade}, Case{1, kShortFade}}) {
        SCOPED_TRACE(testing::Message() << c.releaseMs << " ms");
        PTVoiceSettings settings;
        settings.releaseMs = c.releaseMs;
        engine.setSettings(settings);
        engine.noteOn(60, 127);
        renderFrames(engine, 100);
        engine.noteOff(60);
        const std::vector<float> out = renderFrames(engine, 2000);
        EXPECT_EQ(soundingFrames(out), c.frames);
        EXPECT_FLOAT_EQ(out.front(), 1.0f);
        EXPECT_LE(largestStep(out), 1.01f / float(c.frames)); // linear: no step larger than its slope
        EXPECT_EQ(engine.activeVoices(), 0);
    }
}

TEST_F(VoiceEngine, OneShotPlaysTheWholeSoundWhateverTheNoteOff) {
    set([](PTVoiceSettings& s) { s.oneShot = true; });
    engine.noteOn(60, 127);
    renderFrames(engine, 10);
    engine.noteOff(60);
    midi({0xB0, 123, 0});   // all notes off, as by note-off
    engine.noteOn(60, 127); // the same key again starts a second voice beside the first
    const std::vector<float> out = renderFrames(engine, 6000);
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    EXPECT_FLOAT_EQ(out[4789], 2.0f);
    EXPECT_FLOAT_EQ(out[4790], 1.0f); // the first ends with the sound, 10 frames before the second
    EXPECT_EQ(soundingFrames(out), 4800u);
    EXPECT_EQ(engine.activeVoices(), 0);
}

TEST_F(VoiceEngine, SustainPedalDefersNoteOffs) {
    midi({0xB3, 64, 127}); // down, on any channel
    engine.noteOn(60, 127);
    engine.noteOn(64, 127);
    renderFrames(engine, 10);
    engine.noteOff(60);
    EXPECT_FLOAT_EQ(renderFrames(engine, 2000).back(), 2.0f); // still both, past any release
    midi({0xB3, 64, 0});                                      // up: 60 is released, 64 is still held
    EXPECT_FLOAT_EQ(renderFrames(engine, 2000).back(), 1.0f);
    EXPECT_EQ(engine.activeVoices(), 1);
    // A key released while the pedal is down and struck again: the earlier voice fades.
    engine.setSustain(true);
    engine.noteOff(64);
    engine.noteOn(64, 127);
    const std::vector<float> out = renderFrames(engine, 1000);
    EXPECT_FLOAT_EQ(out.back(), 1.0f);
    engine.setSustain(false);
    EXPECT_FLOAT_EQ(renderFrames(engine, 1).back(), 1.0f); // the new one is held
}

TEST_F(VoiceEngine, VelocityAndGainScaleTheVoice) {
    struct Case {
        int velocity;
        double gainDb;
        float level;
    };
    for (const Case c :
         {Case{127, 0, 1.0f}, Case{64, 0, float((64 / 127.0) * (64 / 127.0))},
          Case{1, 0, float(1 / (127.0 * 127.0))}, Case{127, -20, 0.1f}, Case{127, 6, 1.9952623f}}) {
        SCOPED_TRACE(testing::Message() << "velocity " << c.velocity << ", " << c.gainDb << " dB");
        PTVoiceEngine fresh(kRate);
        PTVoiceSettings settings;
        settings.gainDb = c.gainDb;
        fresh.setSettings(settings);
        renderFrames(fresh, 1); // the gain has settled
        fresh.setSound(sound.get());
        fresh.noteOn(60, c.velocity);
        const std::vector<float> out = renderFrames(fresh, 100);
        EXPECT_FLOAT_EQ(out.front(), c.level);
        EXPECT_FLOAT_EQ(out.back(), c.level);
    }
    // A change of gain while playing is ramped over one render, not stepped.
    engine.noteOn(60, 127);
    renderFrames(engine, 10);
    set([](PTVoiceSettings& s) { s.gainDb = -6.0206; });
    const std::vector<float> out = renderFrames(engine, 256, 256);
    EXPECT_NEAR(out.back(), 0.5f, 1e-4);
    EXPECT_LE(largestStep(out), 0.5f / 256 * 1.01f);
}

TEST_F(VoiceEngine, MidiMessages) {
    struct Case {
        std::vector<uint8_t> message;
        int voicesAfter; // with key 60 held beforehand, once any fade is over
    };
    const std::vector<Case> cases = {
        {{0x95, 62, 100}, 2},  // note-on, channel 6
        {{0x90, 60, 0}, 0},    // velocity 0: note-off
        {{0x8F, 60, 64}, 0},   // note-off, channel 16
        {{0xB0, 120, 0}, 0},   // all sound off
        {{0xB0, 123, 0}, 0},   // all notes off
        {{0xB0, 7, 10}, 1},    // another controller: ignored
        {{0xC0, 5}, 1},        // program change: ignored
        {{0x90, 62}, 1},       // cut short
        {{0x90, 200, 100}, 1}, // not a data byte
        {{0x62, 100, 0}, 1},   // running status: not taken
        {{0xF8}, 1},           // clock
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << int(c.message[0]));
        engine.allSoundOff();
        renderFrames(engine, kShortFade);
        engine.noteOn(60, 127);
        engine.handleMidi(c.message.data(), uint32_t(c.message.size()));
        renderFrames(engine, 2000);
        EXPECT_EQ(engine.activeVoices(), c.voicesAfter);
    }
    // All sound off is quick (a short fade); all notes off releases.
    engine.noteOn(60, 127);
    midi({0xB0, 120, 0});
    EXPECT_EQ(soundingFrames(renderFrames(engine, 2000)), kShortFade);
    engine.noteOn(60, 127);
    midi({0xB0, 123, 0});
    EXPECT_EQ(soundingFrames(renderFrames(engine, 2000)), 1440u); // the 30 ms release
}

TEST_F(VoiceEngine, ANewSoundFadesTheOldOnesVoicesWithoutReadingIt) {
    auto first = makeSound(constantProject(0.1), kRate);
    engine.setSound(first.get());
    engine.noteOn(60, 127);
    engine.noteOn(72, 127);
    renderFrames(engine, 100);
    auto second = makeSound(constantProject(0.1), kRate);
    engine.setSound(second.get());
    first.reset(); // the caller may let the old sound go now
    EXPECT_EQ(engine.activeVoices(), 0);
    engine.noteOn(60, 64);
    const std::vector<float> out = renderFrames(engine, 2 * kShortFade);
    const float newLevel = float((64 / 127.0) * (64 / 127.0));
    EXPECT_NEAR(out.front(), 2.0f + newLevel, 1e-5);
    EXPECT_LE(largestStep(out), 2.5f / float(kShortFade));
    EXPECT_FLOAT_EQ(out.back(), newLevel);

    // No sound, or one made at another rate, plays nothing.
    auto elsewhere = makeSound(constantProject(0.1), 44100);
    for (const PTInstrumentSound* none : {static_cast<const PTInstrumentSound*>(nullptr), elsewhere.get()}) {
        engine.setSound(none);
        renderFrames(engine, kShortFade); // the voices before fade out
        engine.noteOn(60, 127);
        EXPECT_EQ(engine.activeVoices(), 0);
        EXPECT_EQ(soundingFrames(renderFrames(engine, 3 * kShortFade)), 0u);
    }
}

TEST_F(VoiceEngine, SettingsOutOfRangeAreClamped) {
    PTVoiceSettings wild;
    wild.gainDb = NAN;
    wild.tuningA4 = 1e300;
    wild.releaseMs = -5;
    wild.polyphony = 0;
    engine.setSettings(wild);
    EXPECT_EQ(engine.settings().polyphony, 1);
    EXPECT_EQ(engine.settings().gainDb, 0.0);
    EXPECT_EQ(engine.settings().tuningA4, 100000.0);
    auto sine = makeSound(sineProject(0.1), kRate);
    engine.setSound(sine.get());
    engine.noteOn(127, 127);
    engine.noteOn(0, 127);
    const std::vector<float> out = renderFrames(engine, 1000);
    EXPECT_TRUE(
        std::all_of(out.begin(), out.end(), [](float x) { return std::isfinite(x) && std::fabs(x) <= 2; }));
    EXPECT_EQ(engine.activeVoices(), 1);
    engine.noteOff(0);
    EXPECT_EQ(soundingFrames(renderFrames(engine, 1000)), kShortFade); // the shortest release

    wild.polyphony = 99;
    wild.tuningA4 = -1;
    engine.setSettings(wild);
    EXPECT_EQ(engine.settings().polyphony, PTVoiceEngine::maxVoices);
    EXPECT_EQ(engine.settings().tuningA4, 440.0);
}
