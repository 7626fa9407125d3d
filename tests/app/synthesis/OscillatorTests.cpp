/*
 * Checks an oscillator against hand-worked sample lists and against a slow, plain computation of
 * the same sound. Waveform, amplitude and pitch come from small synthesizables, with and without
 * random access. The sound is pulled sample by sample, rendered as a whole clip or rendered in
 * pieces, and these routes have to agree in their samples and in the final read position. Each
 * route gets a fresh oscillator, because producing samples moves that position.
 */
#include "SynthesisTestSupport.h"

#include "synthesis/PTAudioClip.h"
#include "synthesis/PTConstantValue.h"
#include "synthesis/PTFade.h"
#include "synthesis/PTIndexedSynthesizer.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTRandomSynthesizer.h"
#include "synthesis/PTSynthesizerArray.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <random>

namespace {

// Sample t is values[t]; with or without random access (the oscillator then keeps a table).
class ValuesSynthesizer : public PTIndexedSynthesizer<ValuesSynthesizer> {
public:
    ValuesSynthesizer(std::vector<double> values, uint32_t n)
        : PTIndexedSynthesizer(n), _values(std::move(values)) {}
    // The remainder lets a short list serve any sample count: one value gives a constant, and {0,
    // 1, 0, -1} at t = 5 gives 1. The list must not be empty, or the remainder divides by zero.
    double valueAt(uint32_t t) const { return _values[t % _values.size()]; }

private:
    std::vector<double> _values;
};

class Values : public PTSynthesizable {
public:
    Values(std::vector<double> values, bool randomAccess)
        : _values(std::move(values)), _randomAccess(randomAccess) {}
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t n) const override {
        auto synthesizer = std::make_shared<ValuesSynthesizer>(_values, n);
        if (_randomAccess) return synthesizer;
        return std::make_shared<InOrderOnly>(synthesizer);
    }

private:
    std::vector<double> _values;
    bool _randomAccess;
};

Values constant(double value) {
    return Values({value}, true);
}

std::vector<double> clipSamples(const PTAudioClip& clip) {
    // Copies the samples, so the result stays valid when the caller passes a temporary clip that
    // is gone after the call.
    return std::vector<double>(clip.data()->samples(), clip.data()->samples() + clip.sampleCount());
}

std::vector<double> reference(const PTSynthesizable& waveForm, const PTSynthesizable& amplitude,
                              const PTSynthesizable& frequency, double middleFrequency, double samplingRate,
                              uint32_t n);

TEST(Oscillator, ReadsItsTableByWholeSteps) {
    struct Case {
        const char* name;
        double amplitude, exponent, middleFrequency;
        std::vector<double> expected;
    };
    // With 4 samples at a rate of 4, the step is middleFrequency * 2^exponent, cut to a whole
    // number. A step of 2 reads positions 0, 2, 0, 2 and meets only zeros; 1.9 is cut to 1; 9
    // leaves 1 after division by 4. In the silent case 0 * -1 is -0.0, which the bitwise
    // comparison tells from 0.
    const std::vector<Case> cases = {
        {"one period", 1, 0, 1, {0, 1, 0, -1}},
        {"twice the speed", 1, 0, 2, {0, 0, 0, 0}},
        {"fraction of a step dropped", 1, 0, 1.9, {0, 1, 0, -1}},
        {"an octave up is twice the speed", 1, 1, 1, {0, 0, 0, 0}},
        {"half amplitude", 0.5, 0, 1, {0, 0.5, 0, -0.5}},
        {"silence", 0, 0, 1, {0, 0, 0, -0.0}},
        {"wraps by the remainder", 1, 0, 9, {0, 1, 0, -1}},
    };
    for (bool randomAccess : {true, false}) {
        const Values waveForm({0, 1, 0, -1}, randomAccess);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (randomAccess ? " (random access)" : " (table)"));
            PTOscillator pulled(waveForm, constant(c.amplitude), constant(c.exponent), c.middleFrequency, 4.0,
                                4);
            EXPECT_TRUE(sameBits(pull(pulled), c.expected));
            // Four equal whole steps add up to a multiple of the table length 4, so the position
            // is back at 0 in every case.
            EXPECT_EQ(pulled.phase(), 0u);
            PTOscillator rendered(waveForm, constant(c.amplitude), constant(c.exponent), c.middleFrequency,
                                  4.0, 4);
            auto clip = rendered.createAudioClip();
            EXPECT_TRUE(sameBits(clipSamples(*clip), c.expected));
            EXPECT_EQ(clip->samplingRate(), 4.0);
        }
    }
}

TEST(Oscillator, LoopFormRepeatsItsWaveform) {
    struct Case {
        uint32_t loopCount;
        std::vector<double> expected;
    };
    // The loop count is the step through the table, and each value equals its position. A count of
    // 3 reads 0, 3, 6 % 4 = 2 and 5 % 4 = 1; a count of 0 stays at position 0.
    const std::vector<Case> cases = {
        {1, {0, 1, 2, 3}}, {2, {0, 2, 0, 2}}, {3, {0, 3, 2, 1}}, {0, {0, 0, 0, 0}}};
    for (bool randomAccess : {true, false}) {
        const Values waveForm({0, 1, 2, 3}, randomAccess);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.loopCount);
            PTOscillator loop(waveForm, c.loopCount, 4);
            EXPECT_TRUE(sameBits(pull(loop), c.expected));
            PTOscillator ranged(waveForm, c.loopCount, 4);
            std::vector<double> range(4);
            ranged.samplesInRange(0, 4, range.data());
            EXPECT_TRUE(sameBits(range, c.expected));
        }
    }
}

TEST(Oscillator, EmptyAndOverflowingSoundsStayFinite) {
    const Values waveForm({0, 1, 0, -1}, true);
    PTOscillator empty(waveForm, constant(1), constant(0), 440, 44100, 0);
    // A count of 0 leaves no table to read and no length to take a remainder by, yet a pull still
    // has to answer with silence.
    EXPECT_EQ(empty.createAudioClip()->sampleCount(), 0u);
    EXPECT_EQ(empty.nextSample(), 0.0);

    // Steps beyond 32 bits saturate; not-a-number steps stand still. Either way the read
    // position stays inside the table.
    for (double middleFrequency : {1e15, -1e15, double(NAN), double(INFINITY)}) {
        SCOPED_TRACE(middleFrequency);
        PTOscillator huge(waveForm, constant(1), constant(0.5), middleFrequency, 4.0, 4);
        // All four samples are pulled before the first pass of the loop, so phase() below is the
        // position after the last one.
        for (double sample : pull(huge)) {
            EXPECT_TRUE(std::isfinite(sample));
            EXPECT_LT(huge.phase(), 4u);
        }
        PTOscillator rendered(waveForm, constant(1), constant(0.5), middleFrequency, 4.0, 4);
        for (double sample : clipSamples(*rendered.createAudioClip()))
            EXPECT_TRUE(std::isfinite(sample));
    }
    PTOscillator loop(waveForm, 4000000000u, 4);
    for (double sample : pull(loop))
        EXPECT_TRUE(std::isfinite(sample));
}

TEST(Oscillator, SourcesWithoutSoundGiveSilence) {
    class Mute : public PTSynthesizable {
        std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t) const override { return nullptr; }
    } mute;
    PTOscillator oscillator(mute, constant(1), mute, 1, 4, 4);
    EXPECT_TRUE(sameBits(clipSamples(*oscillator.createAudioClip()), {0, 0, 0, 0}));
}

// The program's arithmetic written out plainly: the waveform, amplitude and pitch pulled one
// sample at a time from fresh synthesizers, 2^f from pow on every sample.
std::vector<double> reference(const PTSynthesizable& waveForm, const PTSynthesizable& amplitude,
                              const PTSynthesizable& frequency, double middleFrequency, double samplingRate,
                              uint32_t n) {
    auto table = pull(*waveForm.synthesizerWithSampleCount(n));
    auto gain = amplitude.synthesizerWithSampleCount(n);
    auto pitch = frequency.synthesizerWithSampleCount(n);
    std::vector<double> out(n);
    uint32_t phase = 0;
    for (uint32_t t = 0; t < n; ++t) {
        const double a = gain->nextSample();
        // The sample is read before the position moves, so sample 0 comes from table entry 0 and a
        // pitch value first affects the sample after it.
        out[t] = a * table[int32_t(double(phase))];
        const double f = pitch->nextSample();
        // The order of these operations is part of the result: grouped differently, they may round
        // differently and move a step across a whole number.
        const double step = ((middleFrequency * std::pow(2.0, f)) * double(n)) / samplingRate;
        // The step is cut toward zero and must fit in a signed 32-bit integer. A negative step
        // wraps through 2^32: from position 0 with n = 30000, a step of -1 gives 4294967295, whose
        // remainder is 17295 and not 29999.
        phase = phase + uint32_t(int32_t(step));
        if (phase >= n) phase %= n;
    }
    return out;
}

// The waveform's values equal their positions, so a step of 2 is heard as 0, 2, 0, 2 and a step of
// 3 as 0, 3, 2, 1.
TEST(Oscillator, StepsOnTheEdgeOfAWholeNumberFollowPow) {
    // Middle frequencies chosen so that the step lies within a rounding of 3: only the exact
    // 2^f decides whether it truncates to 2 or 3.
    const Values waveForm({0, 1, 2, 3}, true);
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> exponents(-4.0, 4.0);
    for (int i = 0; i < 1000; ++i) {
        const double f = exponents(random);
        // Count and rate are both 4 and cancel out, leaving a step of middleFrequency * 2^f. Every
        // third case moves one representable value toward 0, the others toward 10, which is
        // downward for quotients above 10, such as 48 at f = -4.
        const double middleFrequency = std::nextafter(3.0 / std::pow(2.0, f), i % 3 == 0 ? 0.0 : 10.0);
        const Values pitch({f}, true);
        const auto expected = reference(waveForm, constant(1), pitch, middleFrequency, 4.0, 4);
        PTOscillator rendered(waveForm, constant(1), pitch, middleFrequency, 4.0, 4);
        ASSERT_TRUE(sameBits(clipSamples(*rendered.createAudioClip()), expected)) << f;
    }
}

TEST(Oscillator, LongSoundsMatchThePlainArithmeticBitForBit) {
    // A waveform of every kind of stretch: sines both ways and below the line, a random curve,
    // a loop over three stretches and a fade; pitch rising along a sine and falling along a
    // line; the amplitude rising. Long enough for many chunks and every thread.
    auto loopBlock = std::make_shared<TestBlock>(200, [](uint32_t n) {
        std::vector<std::shared_ptr<TestBlock>> inner = {lineBlock(0, 1), sineBlock(1, 0),
                                                         lineBlock(0, 0.5, true)};
        return std::make_shared<PTOscillator>(PTSynthesizableArray(inner), 3, n);
    });
    auto fadeBlock = std::make_shared<TestBlock>(115, [](uint32_t n) {
        std::vector<std::shared_ptr<TestBlock>> inner = {sineBlock(0, 1)};
        return std::make_shared<PTFade>(PTSynthesizableArray(inner), 1.0, 0.25, n);
    });
    auto randomBlock = std::make_shared<TestBlock>(50, [](uint32_t n) {
        return std::make_shared<PTRandomSynthesizer>(std::vector<double>{0.1, -0.7, 0.4, 0.9, -0.2}, n);
    });
    std::vector<std::shared_ptr<TestBlock>> wave = {sineBlock(0, 1),       sineBlock(1, 0),       loopBlock,
                                                    sineBlock(0, 1, true), sineBlock(1, 0, true), fadeBlock,
                                                    randomBlock,           lineBlock(0.25, 0)};
    std::vector<std::shared_ptr<TestBlock>> amplitude = {lineBlock(0, 1)};
    std::vector<std::shared_ptr<TestBlock>> pitch = {sineBlock(0, 1), lineBlock(1, -1.5, false, 30),
                                                     lineBlock(0.5, 0.5, false, 10)};
    // The array without members acts as silence, here a pitch of 0 and so a factor of 2^0 = 1. The
    // step is then constant: 452.548 * 176400 / 44100 = 1810.19, cut to 1810.
    const PTSynthesizableArray waveForm(wave), gain(amplitude), frequency(pitch), flat;
    const uint32_t n = 176400;
    const double middleFrequency = 80 * std::pow(2.0, 2.5);

    for (const PTSynthesizable* f : std::vector<const PTSynthesizable*>{&frequency, &flat}) {
        const auto expected = reference(waveForm, gain, *f, middleFrequency, 44100, n);
        PTOscillator rendered(waveForm, gain, *f, middleFrequency, 44100, n);
        EXPECT_TRUE(sameBits(clipSamples(*rendered.createAudioClip()), expected));
        PTOscillator pulled(waveForm, gain, *f, middleFrequency, 44100, n);
        EXPECT_TRUE(sameBits(pull(pulled), expected));
        EXPECT_EQ(rendered.phase(), pulled.phase());
        // Piece by piece, as a preview renders it: uneven pieces, the last one asking past the end.
        PTOscillator pieces(waveForm, gain, *f, middleFrequency, 44100, n);
        std::vector<double> inPieces(n + 100, -1.0);
        // The pieces grow as 1, 10, 37, 118 and so on. The eleventh asks for 265717 samples when
        // 43577 are left, far more than the 100 spare entries could take, so renderNext has to
        // stop at the end of the sound by itself.
        for (uint32_t done = 0, piece = 1; done < n; done += std::min(piece, n - done), piece = piece * 3 + 7)
            pieces.renderNext(inPieces.data() + done, piece);
        // The spare entries must still hold their -1.0. This has to be checked before the resize
        // drops them.
        EXPECT_TRUE(std::all_of(inPieces.begin() + n, inPieces.end(), [](double v) { return v == -1.0; }));
        inPieces.resize(n);
        EXPECT_TRUE(sameBits(inPieces, expected));
        EXPECT_EQ(pieces.phase(), pulled.phase());
    }

    // Negative steps: the read positions are walked in order before the chunks are evaluated.
    const auto backwards = reference(waveForm, gain, frequency, -middleFrequency, 44100, 30000);
    PTOscillator reversed(waveForm, gain, frequency, -middleFrequency, 44100, 30000);
    EXPECT_TRUE(sameBits(clipSamples(*reversed.createAudioClip()), backwards));
    PTOscillator pulledBackwards(waveForm, gain, frequency, -middleFrequency, 44100, 30000);
    // Pulled only to move the read position; the samples are not needed.
    pull(pulledBackwards);
    EXPECT_EQ(reversed.phase(), pulledBackwards.phase());

    // Pitch and amplitude that offer nothing but nextSample take the in-order path.
    struct InOrder : PTSynthesizable {
        // Held by reference, so the wrapped source has to outlive this object and the oscillator
        // built from it.
        const PTSynthesizable& source;
        explicit InOrder(const PTSynthesizable& s) : source(s) {}
        std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t count) const override {
            return std::make_shared<InOrderOnly>(source.synthesizerWithSampleCount(count));
        }
    } inOrderGain(gain), inOrderPitch(frequency), inOrderWave(waveForm);
    // Computed anew for 20000 samples, because both the table and the step depend on the count: at
    // pitch 0 the step is now 452.548 * 20000 / 44100 = 205.2, cut to 205.
    const auto expected = reference(waveForm, gain, frequency, middleFrequency, 44100, 20000);
    PTOscillator rendered(inOrderWave, inOrderGain, inOrderPitch, middleFrequency, 44100, 20000);
    EXPECT_TRUE(sameBits(clipSamples(*rendered.createAudioClip()), expected));
}

} // namespace
