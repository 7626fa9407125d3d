// The built-in units rendered offline through a graph's generic output, checked by their audio;
// and a graph playing through the output device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/PulseTestServer.h"
#include "support/ToneRenderer.h"
#include "tests/sonarith/units/GraphFixtures.h"

using namespace sonarith;
using namespace sonarith::detail;

using namespace pt_test;
using namespace std::chrono_literals;

namespace {

// A graph of one effect between a renderer and the generic output.
struct EffectChain {
    explicit EffectChain(const ComponentDescription& effect, UInt32 channels = 1) {
        graph = SonarithGraph::audioUnitGraph();
        auto node = graph->addNodeWithComponentDescription(effect);
        auto out = graph->addNodeWithComponentDescription(kGenericOutput);
        node->connectOutput(0, out, 0);
        graph->open();
        unit = node->audioUnit();
        output = out->audioUnit();
        setFormat(unit, kAudioUnitScope_Input, 0, canonical(44100, channels));
    }
    std::vector<float> render(std::shared_ptr<SonarithInputRenderer> source, std::size_t frames) {
        unit->setInputRenderer(std::move(source), nullptr);
        graph->initialize();
        return pullOutput(output, frames)[0];
    }
    std::shared_ptr<SonarithGraph> graph;
    std::shared_ptr<Sonarith> unit, output;
};

} // namespace

TEST(GraphRender, MixerSumsItsInputsWithTheirVolumes) {
    auto graph = SonarithGraph::audioUnitGraph();
    auto mixer = graph->addNodeWithComponentDescription(kMixer);
    auto out = graph->addNodeWithComponentDescription(kGenericOutput);
    mixer->connectOutput(0, out, 0);
    graph->open();
    auto unit = mixer->audioUnit();
    // Three inputs: two renderers and one left silent.
    const UInt32 three = 3;
    unit->propertyForID(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0)->setValue(&three, 4);
    setFormat(unit, kAudioUnitScope_Input, 0, canonical(44100, 1)); // mono feeds both channels
    // One renderer per bus, kept by the unit: one given through a wrapper that is dropped at
    // once plays as well as one given through a wrapper that stays.
    auto a = sine(440, 0.5), b = sine(1000, 0.4);
    unit->setInputRenderer(a, nullptr, 0);
    mixer->audioUnit()->setInputRenderer(b, nullptr, 2);
    EXPECT_EQ(unit->renderer(0), a.get());
    EXPECT_EQ(unit->renderer(2), b.get());
    unit->parameterForID(kMultiChannelMixerParam_Volume, kAudioUnitScope_Input, 0)->setValue(0.5f);
    unit->parameterForID(kMultiChannelMixerParam_Volume, kAudioUnitScope_Output, 0)->setValue(0.8f);
    graph->initialize();
    const auto x = pullOutput(out->audioUnit(), 4000, 500);
    ASSERT_EQ(x.size(), 2u);
    for (std::size_t n = 0; n < 4000; ++n) {
        const double expected = 0.8 * (0.5 * 0.5 * std::sin(2 * M_PI * 440 * n / 44100.0) +
                                       0.4 * std::sin(2 * M_PI * 1000 * n / 44100.0));
        ASSERT_NEAR(x[0][n], expected, 1e-5) << n;
        ASSERT_NEAR(x[1][n], expected, 1e-5) << n;
    }
    // An input switched off adds nothing; a volume above the range is clamped to 1.
    unit->parameterForID(kMultiChannelMixerParam_Enable, kAudioUnitScope_Input, 2)->setValue(0);
    unit->parameterForID(kMultiChannelMixerParam_Volume, kAudioUnitScope_Output, 0)->setValue(7);
    EXPECT_FLOAT_EQ(unit->parameterForID(kMultiChannelMixerParam_Volume, kAudioUnitScope_Output, 0)->value(), 1);
    const auto y = pullOutput(out->audioUnit(), 1000)[0];
    EXPECT_NEAR(*std::max_element(y.begin(), y.end()), 0.25, 1e-3);
}

TEST(GraphRender, ANodeReadByTwoRendersOncePerBuffer) {
    auto graph = SonarithGraph::audioUnitGraph();
    auto filter = graph->addNodeWithComponentDescription(kLowPass);
    auto mixer = graph->addNodeWithComponentDescription(kMixer);
    auto out = graph->addNodeWithComponentDescription(kGenericOutput);
    filter->connectOutput(0, mixer, 0);
    filter->connectOutput(0, mixer, 1);
    mixer->connectOutput(0, out, 0);
    graph->open();
    auto unit = filter->audioUnit();
    auto source = sine(100, 0.25);
    unit->setInputRenderer(source, nullptr);
    graph->initialize();
    const auto x = pullOutput(out->audioUnit(), 512 * 8)[0];
    EXPECT_EQ(source->calls.load(), 8);
    // Both readers got the same audio: the sum is twice the filtered sine.
    EXPECT_NEAR(*std::max_element(x.begin() + 2048, x.end()), 0.5, 0.01);
}

TEST(GraphRender, ConverterChangesSampleTypeChannelsAndRate) {
    auto graph = SonarithGraph::audioUnitGraph();
    auto conv = graph->addNodeWithComponentDescription(kConverter);
    auto out = graph->addNodeWithComponentDescription(kGenericOutput);
    conv->connectOutput(0, out, 0);
    graph->open();
    auto unit = conv->audioUnit();
    // In: 16-bit integers, stereo interleaved, 44100 Hz. Out: float, mono, 22050 Hz.
    AudioStreamBasicDescription in{};
    in.mSampleRate = 44100;
    in.mFormatID = kAudioFormatLinearPCM;
    in.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    in.mBytesPerPacket = in.mBytesPerFrame = 4;
    in.mFramesPerPacket = 1;
    in.mChannelsPerFrame = 2;
    in.mBitsPerChannel = 16;
    setFormat(unit, kAudioUnitScope_Input, 0, in);
    setFormat(unit, kAudioUnitScope_Output, 0, canonical(22050, 1));
    // Half a second of 1 kHz, then silence.
    auto tone = std::make_shared<ToneRenderer>(in, 1000.0, 22050, 0.5);
    unit->setInputRenderer(tone, nullptr);
    graph->initialize();
    const auto x = pullOutput(out->audioUnit(), 22050)[0];
    const std::size_t begin = firstSound(x, 0.05f), end = lastSound(x, 0.05f) + 1;
    EXPECT_LT(begin, 10u);
    EXPECT_NEAR(double(end - begin), 11025.0, 40.0); // half a second at the new rate
    EXPECT_NEAR(toneFrequency(x, 1000, 10000, 22050), 1000.0, 2.0);
    EXPECT_NEAR(rms(x, 1000, 10000), 0.5 / std::sqrt(2.0), 0.01);
}

// Fills every buffer with one sample value of `bytes` bytes.
class ConstantSampleRenderer : public SonarithInputRenderer {
public:
    ConstantSampleRenderer(const void* sample, UInt32 bytes) : _bytes(bytes) { std::memcpy(_sample, sample, bytes); }
    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames, AudioBufferList* out,
                              AudioUnitRenderActionFlags*, void*) override {
        for (UInt32 b = 0; b < out->mNumberBuffers; ++b) {
            for (UInt32 f = 0; f < frames; ++f)
                std::memcpy(static_cast<unsigned char*>(out->mBuffers[b].mData) + f * _bytes, _sample, _bytes);
            out->mBuffers[b].mDataByteSize = frames * _bytes;
        }
        return noErr;
    }

private:
    unsigned char _sample[8];
    UInt32 _bytes;
};

TEST(GraphRender, ConverterKeepsFullPrecisionBetweenEqualFormats) {
    const double wide = 0.1;              // not a 32-bit float
    const int32_t deep = 123456789;       // needs more than a float's 24 bits
    struct Case {
        const char* name;
        UInt32 flags, bits;
        const void* sample;
    } cases[] = {
        {"64-bit float", kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved, 64, &wide},
        {"32-bit integer", kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved,
         32, &deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = Sonarith::audioUnitWithComponentDescription(kConverter);
        ASSERT_TRUE(unit);
        AudioStreamBasicDescription f = canonical(44100, 1);
        f.mFormatFlags = c.flags;
        f.mBitsPerChannel = c.bits;
        f.mBytesPerFrame = f.mBytesPerPacket = c.bits / 8;
        setFormat(unit, kAudioUnitScope_Input, 0, f);
        setFormat(unit, kAudioUnitScope_Output, 0, f);
        unit->setInputRenderer(std::make_shared<ConstantSampleRenderer>(c.sample, c.bits / 8), nullptr);
        unit->initialize();
        unsigned char out[64 * 8] = {};
        AudioBufferList list{1, {{1, 64 * (c.bits / 8), out}}};
        AudioTimeStamp stamp{};
        AudioUnitRenderActionFlags flags = 0;
        unit->renderOnOutputBus(0, &stamp, 64, &list, &flags);
        EXPECT_EQ(std::memcmp(out + 63 * (c.bits / 8), c.sample, c.bits / 8), 0);
    }
}

TEST(GraphRender, FiltersAttenuateAsDesigned) {
    struct Case {
        const char* name;
        ComponentDescription filter;
        float cutoff, resonance;
        double frequency, gainDb, tolerance;
    };
    // Second-order Butterworth: -3 dB at the cutoff, -24 dB two octaves beyond (a little more
    // towards half the sampling rate, where the digital filter falls faster).
    const Case cases[] = {
        {"low-pass well below", kLowPass, 1000, 0, 100, 0.0, 0.1},
        {"low-pass at cutoff", kLowPass, 1000, 0, 1000, -3.0, 0.1},
        {"low-pass two octaves above", kLowPass, 1000, 0, 4000, -24.3, 0.4},
        {"low-pass resonant at cutoff", kLowPass, 1000, 12, 1000, 9.0, 0.1},
        {"high-pass well above", kHighPass, 1000, 0, 10000, 0.0, 0.1},
        {"high-pass at cutoff", kHighPass, 1000, 0, 1000, -3.0, 0.1},
        {"high-pass two octaves below", kHighPass, 1000, 0, 250, -24.1, 0.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EffectChain chain(c.filter);
        chain.unit->parameterForID(kLowPassParam_CutoffFrequency)->setValue(c.cutoff);
        chain.unit->parameterForID(kLowPassParam_Resonance)->setValue(c.resonance);
        const auto x = chain.render(sine(c.frequency, 0.5), 44100 / 2);
        const double measured = 20 * std::log10(rms(x, 8820, x.size()) / (0.5 / std::sqrt(2.0)));
        EXPECT_NEAR(measured, c.gainDb, c.tolerance);
    }
}

TEST(GraphRender, DelayRepeatsAnImpulseWithFeedback) {
    EffectChain chain(kDelay);
    chain.unit->parameterForID(kDelayParam_DelayTime)->setValue(0.01f); // 441 frames
    chain.unit->parameterForID(kDelayParam_Feedback)->setValue(50);
    chain.unit->parameterForID(kDelayParam_WetDryMix)->setValue(40);
    const auto x = chain.render(std::make_shared<SignalRenderer>([](std::size_t n) { return n == 0 ? 1.0 : 0.0; }), 2048);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double expected = 0;
        if (n == 0) expected = 0.6;                       // the dry impulse
        else if (n % 441 == 0) expected = 0.4 * std::pow(0.5, double(n / 441 - 1)); // the repeats
        ASSERT_NEAR(x[n], expected, 1e-6) << n;
    }
}

TEST(GraphRender, LimiterHoldsItsCeiling) {
    EffectChain chain(kLimiter, 2);
    chain.unit->parameterForID(kLimiterParam_Ceiling)->setValue(-6);
    chain.unit->parameterForID(kLimiterParam_PreGain)->setValue(6);
    const double ceiling = std::pow(10.0, -6 / 20.0);
    // Quiet, then a burst far above the ceiling, then quiet again.
    auto signal = std::make_shared<SignalRenderer>([](std::size_t n) {
        const double level = n >= 4410 && n < 8820 ? 1.5 : 0.1;
        return level * std::sin(2 * M_PI * 300 * double(n) / 44100);
    });
    chain.unit->setInputRenderer(signal, nullptr);
    chain.graph->initialize();
    const auto x = pullOutput(chain.output, 44100 / 2);
    for (const auto& channel : x) {
        float peak = 0;
        for (float v : channel) peak = std::max(peak, std::fabs(v));
        EXPECT_LE(peak, ceiling * (1 + 1e-6));
        // It limits, not silences: the burst reaches the ceiling.
        EXPECT_GT(peak, 0.95 * ceiling);
    }
    // The quiet part before the burst passes with the pre-gain (+6 dB) and nothing taken off.
    const double quiet = rms(x[0], 1000, 4000);
    EXPECT_NEAR(quiet, 0.1 * std::pow(10.0, 6 / 20.0) / std::sqrt(2.0), 0.002);
    // And after the burst the gain recovers.
    EXPECT_NEAR(rms(x[0], 16000, 22000), quiet, 0.01);
}

TEST(GraphRender, ChangingTheLimitersAttackKeepsTheSoundGoing) {
    EffectChain chain(kLimiter, 1);
    // Far under the ceiling: the limiter only delays by its attack.
    chain.unit->setInputRenderer(sine(441, 0.5), nullptr);
    chain.graph->initialize();
    std::vector<float> x;
    for (float attack : {0.012f, 0.03f, 0.002f, 0.02f}) {
        chain.unit->parameterForID(kLimiterParam_AttackTime)->setValue(attack);
        const auto part = pullOutput(chain.output, 4096)[0];
        x.insert(x.end(), part.begin(), part.end());
    }
    // After the first attack's delay, no stretch longer than a few samples is silent.
    std::size_t run = 0, longest = 0;
    for (std::size_t n = 1000; n < x.size(); ++n) {
        run = std::fabs(x[n]) < 0.01f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 2u);
}

// A steady tone under the ceiling, its attack changed while it plays: the output stays one
// unbroken sine (a repeated or skipped stretch would leave a step far steeper than the tone's),
// played a little slower or faster while the delay moves, and ends delayed by the new attack.
TEST(GraphRender, ChangingTheLimitersAttackNeitherRepeatsNorSkips) {
    const struct {
        float from, to;
    } cases[] = {{0.012f, 0.03f}, {0.012f, 0.001f}};
    const double f = 441, amplitude = 0.5, rate = 44100;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " s to " + std::to_string(c.to) + " s");
        EffectChain chain(kLimiter, 1);
        chain.unit->setInputRenderer(sine(f, amplitude), nullptr);
        auto attack = chain.unit->parameterForID(kLimiterParam_AttackTime);
        attack->setValue(c.from);
        chain.graph->initialize();
        std::vector<float> x = pullOutput(chain.output, 8192)[0];
        attack->setValue(c.to);
        const auto rest = pullOutput(chain.output, 44100)[0];
        x.insert(x.end(), rest.begin(), rest.end());
        const double steepest = amplitude * 2 * M_PI * f / rate; // the tone's largest step
        double largest = 0;
        std::size_t at = 0;
        for (std::size_t n = 2000; n < x.size(); ++n)
            if (std::fabs(x[n] - x[n - 1]) > largest) {
                largest = std::fabs(x[n] - x[n - 1]);
                at = n;
            }
        EXPECT_LE(largest, steepest * 1.1) << "a step at sample " << at;
        const double delay = std::round(c.to * rate) - 1;
        double error = 0;
        for (std::size_t n = x.size() - 2000; n < x.size(); ++n)
            error = std::max(error, std::fabs(x[n] - amplitude * std::sin(2 * M_PI * f * (double(n) - delay) / rate)));
        EXPECT_LT(error, 1e-3);
    }
}

TEST(GraphRender, UnitsDescribeTheirParameters) {
    struct Param {
        AudioUnitParameterID id;
        const char* name;
        UInt32 unit;
        float min, max, def;
    };
    struct Case {
        const char* name;
        ComponentDescription description;
        std::vector<Param> params;
    };
    const Case cases[] = {
        {"low-pass", kLowPass,
         {{0, "Cutoff Frequency", kAudioUnitParameterUnit_Hertz, 10, 20000, 6900},
          {1, "Resonance", kAudioUnitParameterUnit_Decibels, -20, 40, 0}}},
        {"high-pass", kHighPass,
         {{0, "Cutoff Frequency", kAudioUnitParameterUnit_Hertz, 10, 20000, 6900},
          {1, "Resonance", kAudioUnitParameterUnit_Decibels, -20, 40, 0}}},
        {"delay", kDelay,
         {{0, "Dry/Wet Mix", kAudioUnitParameterUnit_Percent, 0, 100, 50},
          {1, "Delay Time", kAudioUnitParameterUnit_Seconds, 0, 2, 1},
          {2, "Feedback", kAudioUnitParameterUnit_Percent, -99.9f, 99.9f, 50}}},
        {"limiter", kLimiter,
         {{0, "Attack Time", kAudioUnitParameterUnit_Seconds, 0.001f, 0.03f, 0.012f},
          {1, "Decay Time", kAudioUnitParameterUnit_Seconds, 0.001f, 0.06f, 0.024f},
          {2, "Pre-Gain", kAudioUnitParameterUnit_Decibels, -40, 40, 0},
          {3, "Ceiling", kAudioUnitParameterUnit_Decibels, -40, 0, 0}}},
        {"mixer (output volume)", kMixer,
         {}},
        {"converter", kConverter, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = Sonarith::audioUnitWithComponentDescription(c.description);
        ASSERT_TRUE(unit);
        const auto params = unit->parameters();
        ASSERT_EQ(params.size(), c.params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            const auto& p = c.params[i];
            EXPECT_EQ(params[i]->parameterID(), p.id);
            EXPECT_EQ(params[i]->name(), p.name);
            EXPECT_EQ(params[i]->parameterUnit(), p.unit);
            EXPECT_FLOAT_EQ(params[i]->minValue(), p.min);
            EXPECT_FLOAT_EQ(params[i]->maxValue(), p.max);
            EXPECT_FLOAT_EQ(params[i]->defaultValue(), p.def);
            EXPECT_FLOAT_EQ(params[i]->value(), p.def);
            params[i]->setValue(p.max + 1000);
            EXPECT_FLOAT_EQ(params[i]->value(), p.max);
            params[i]->setValue(p.min - 1000);
            EXPECT_FLOAT_EQ(params[i]->value(), p.min);
        }
    }
    // The mixer's volumes live at input scope per bus and at output scope.
    auto mixer = Sonarith::audioUnitWithComponentDescription(kMixer);
    EXPECT_EQ(mixer->parametersInScope(kAudioUnitScope_Input, 7).size(), 2u);
    EXPECT_EQ(mixer->parametersInScope(kAudioUnitScope_Output, 0).size(), 1u);
}

TEST(GraphRender, PlaysThroughTheOutputDevice) {
    ASSERT_EQ(requirePulseServer(), "");
    auto graph = SonarithGraph::audioUnitGraph();
    auto mixer = graph->addNodeWithComponentDescription(kMixer);
    auto out = graph->addNodeWithComponentDescription(kSystemOutput);
    mixer->connectOutput(0, out, 0);
    graph->open();
    auto unit = mixer->audioUnit();
    auto tone = sine(440, 0.5);
    unit->setInputRenderer(tone, nullptr);
    graph->initialize();
    SinkRecorder recorder;
    ASSERT_EQ(recorder.error(), "");
    graph->start();
    EXPECT_TRUE(graph->running());
    std::this_thread::sleep_for(600ms);
    graph.reset(); // destroyed while running: it stops first
    recorder.stop();
    const auto left = recorder.channel(0);
    const std::size_t begin = firstSound(left, 0.05f), end = lastSound(left, 0.05f);
    ASSERT_LT(begin, left.size());
    ASSERT_GT(end, begin + 8820);
    // The median over short windows: a busy machine may drop a buffer here and there.
    std::vector<double> frequencies;
    for (std::size_t at = begin + 2000; at + 2205 < end - 2000; at += 2205)
        frequencies.push_back(toneFrequency(left, at, at + 2205));
    ASSERT_GE(frequencies.size(), 3u);
    std::nth_element(frequencies.begin(), frequencies.begin() + frequencies.size() / 2, frequencies.end());
    EXPECT_NEAR(frequencies[frequencies.size() / 2], 440.0, 5.0);
    EXPECT_GT(tone->calls.load(), 10);
}

TEST(GraphRender, ClosesWhilePlayingWithItsUnitsWrappersAlive) {
    ASSERT_EQ(requirePulseServer(), "");
    auto graph = SonarithGraph::audioUnitGraph();
    auto mixer = graph->addNodeWithComponentDescription(kMixer);
    auto delay = graph->addNodeWithComponentDescription(kDelay);
    auto out = graph->addNodeWithComponentDescription(kSystemOutput);
    mixer->connectOutput(0, delay, 0);
    delay->connectOutput(0, out, 0);
    graph->open();
    auto first = sine(440, 0.25), second = sine(660, 0.25), third = sine(550, 0.25);
    mixer->audioUnit()->setInputRenderer(first, nullptr); // through a wrapper gone at once
    auto mixerUnit = mixer->audioUnit();
    mixerUnit->setInputRenderer(second, nullptr, 1);
    auto delayUnit = delay->audioUnit();
    auto delayTime = delayUnit->parameterForID(kDelayParam_DelayTime);
    auto volume = mixerUnit->parameterForID(kMultiChannelMixerParam_Volume, kAudioUnitScope_Input, 1);
    graph->initialize();
    graph->start();
    // While the device renders, the controlling thread turns the units' parameters through the
    // wrappers and replaces a renderer.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (int i = 0; (first->calls.load() < 10 || second->calls.load() < 10) &&
                    std::chrono::steady_clock::now() < deadline;
         ++i) {
        delayTime->setValue(0.01f + 0.001f * float(i % 10));
        volume->setValue(0.5f + 0.05f * float(i % 10));
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_GE(first->calls.load(), 10);
    mixerUnit->setInputRenderer(third, nullptr);
    const int before = third->calls.load();
    while (third->calls.load() < before + 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    EXPECT_GE(third->calls.load(), before + 5);

    graph->close(); // still running
    const int calls = second->calls.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(second->calls.load(), calls) << "nothing renders after the close";
    EXPECT_EQ(mixerUnit->coreAudioUnit(), nullptr);
    EXPECT_THROW(delayTime->value(), SonarithException);
    EXPECT_THROW(volume->setValue(1.0f), SonarithException);
    graph.reset();
    // The wrappers, the parameters and the renderers go last.
}
