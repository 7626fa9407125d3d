// What a note sounds like: its pitch at every key (and bent by the pitch canvas), and the created
// sound itself at a fixed pitch.

#include <gtest/gtest.h>

#include "InstrumentTestSupport.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTSynthesizer.h"
#include "synthesis/PTSynthesizerArray.h"

#include <QDir>

using namespace instrument_test;

namespace {

constexpr double kRate = 48000.0;

// Rising zero crossings, placed between samples by linear interpolation.
std::vector<double> risingCrossings(const std::vector<float>& samples) {
    std::vector<double> crossings;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            crossings.push_back(double(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
    return crossings;
}

double cents(double frequency, double reference) {
    return 1200.0 * std::log2(frequency / reference);
}

double keyFrequency(double tuning, int key) {
    return tuning * std::pow(2.0, (key - 69) / 12.0);
}

std::vector<float> playKey(const PTInstrumentSound& sound, int key, uint32_t frames, double tuning = 440.0) {
    PTVoiceEngine engine(kRate);
    PTVoiceSettings settings;
    settings.tuningA4 = tuning;
    engine.setSettings(settings);
    engine.setSound(&sound);
    engine.noteOn(key, 127);
    return renderFrames(engine, frames);
}

} // namespace

TEST(InstrumentPitch, EveryKeyWithinACentOnAFlatPitchCanvas) {
    // One second at 48 kHz: a waveform table of 48000 entries, where a whole-entry step would put
    // the low keys tens of cents off.
    auto sound = makeSound(sineProject(1.0), kRate);
    ASSERT_TRUE(sound);
    struct Case {
        double tuning;
        int firstKey, lastKey;
    };
    for (const Case c : {Case{440.0, 24, 108}, Case{432.0, 30, 90}, Case{415.3, 21, 21}}) {
        for (int key = c.firstKey; key <= c.lastKey; ++key) {
            SCOPED_TRACE(testing::Message() << "tuning " << c.tuning << ", key " << key);
            const std::vector<double> crossings = risingCrossings(playKey(*sound, key, 24000, c.tuning));
            ASSERT_GE(crossings.size(), 10u);
            const double measured =
                double(crossings.size() - 1) * kRate / (crossings.back() - crossings.front());
            EXPECT_LT(std::fabs(cents(measured, keyFrequency(c.tuning, key))), 1.0) << measured << " Hz";
        }
    }
}

TEST(InstrumentPitch, BendingPitchCanvasFollowsTheSoundsOwnCurve) {
    // Up an octave along a sine, then from half an octave below back to the middle.
    const PTProjectModel project = sineProject(1.0, {sine(0, 1), line(0.5, 0, true)});
    auto sound = makeSound(project, kRate);
    ASSERT_TRUE(sound);
    const uint32_t frames = sound->frameCount();
    std::vector<double> exponents(frames);
    PTSynthesizableArray(project.frequencyBlocks)
        .synthesizerWithSampleCount(frames)
        ->nextSamples(exponents.data(), frames);

    for (int key : {33, 60, 69, 100}) {
        SCOPED_TRACE(testing::Message() << "key " << key);
        // The phase the curve asks for, in cycles, before each sample.
        std::vector<double> cycles(frames + 1, 0.0);
        for (uint32_t t = 0; t < frames; ++t)
            cycles[t + 1] = cycles[t] + keyFrequency(440.0, key) * std::pow(2.0, exponents[t]) / kRate;
        auto cyclesAt = [&](double x) {
            const auto i = size_t(x);
            return cycles[i] + (x - double(i)) * (cycles[i + 1] - cycles[i]);
        };
        const std::vector<double> crossings = risingCrossings(playKey(*sound, key, frames - 1));
        // The pitch over windows of a few periods against the curve's over the same stretch.
        const size_t window = std::max<size_t>(4, crossings.size() / 40);
        ASSERT_GT(crossings.size(), 2 * window);
        double worst = 0;
        for (size_t k = 0; k + window < crossings.size(); k += window) {
            const double expected = cyclesAt(crossings[k + window]) - cyclesAt(crossings[k]);
            worst = std::max(worst, std::fabs(cents(double(window), expected)));
        }
        EXPECT_LT(worst, 1.0);
    }
}

TEST(InstrumentPitch, FixedPitchPlaysTheCreatedSoundSampleForSample) {
    const QStringList names = QDir(PT_TEST_DATA_DIR "/golden").entryList({"*.pebbletone"}, QDir::Files);
    ASSERT_GE(names.size(), 5);
    for (const QString& name : names) {
        const PTProjectModel project = PTProjectModel::fromFile(PT_TEST_DATA_DIR "/golden/" + name);
        for (double rate : {44100.0, 96000.0}) {
            SCOPED_TRACE(testing::Message() << name.toStdString() << " at " << rate);
            // At 44100 Hz the create button's own sound; at another rate the sound made anew there.
            const std::shared_ptr<PTAudioClip> created =
                rate == 44100.0
                    ? project.createSound()
                    : project.createSound(rate, PTInstrumentSound::frameCountAtRate(project.duration, rate));
            auto sound = makeSound(project, rate);
            ASSERT_TRUE(sound);
            ASSERT_EQ(sound->frameCount(), created->sampleCount());
            const double* expected = created->data()->samples();
            for (int key : {0, 69, 127}) {
                PTVoiceEngine engine(rate);
                PTVoiceSettings settings;
                settings.fixedPitch = true;
                engine.setSettings(settings);
                engine.setSound(sound.get());
                engine.noteOn(key, 127);
                const std::vector<float> played = renderFrames(engine, sound->frameCount() + 300, 100);
                uint32_t differences = 0;
                for (uint32_t t = 0; t < sound->frameCount(); ++t)
                    differences += played[t] != float(expected[t]);
                EXPECT_EQ(differences, 0u) << "key " << key;
                // The voice ends with the sound.
                EXPECT_EQ(engine.activeVoices(), 0);
                for (uint32_t t = sound->frameCount(); t < played.size(); ++t)
                    ASSERT_EQ(played[t], 0.0f) << t;
            }
        }
    }
}

TEST(InstrumentSound, TellsWhyAProjectCannotBePlayed) {
    struct Case {
        double duration, rate;
        const char* words;
    };
    for (const Case c :
         {Case{0.0, 48000, "duration"}, Case{-1.0, 48000, "duration"}, Case{0.5, 0, "sampling rate"},
          Case{0.5, NAN, "sampling rate"}, Case{0.5, 1e9, "sampling rate"}}) {
        SCOPED_TRACE(testing::Message() << c.duration << " s at " << c.rate << " Hz");
        QString error;
        EXPECT_EQ(PTInstrumentSound::fromProject(sineProject(c.duration), c.rate, &error), nullptr);
        EXPECT_TRUE(error.contains(c.words)) << error.toStdString();
        EXPECT_EQ(PTInstrumentSound::fromProject(sineProject(c.duration), c.rate),
                  nullptr); // no place for a message
    }
    auto sound = makeSound(sineProject(0.25), 48000);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->frameCount(), 12000u);
    EXPECT_DOUBLE_EQ(sound->middleFrequency(), 320.0);
}
