// A program's own unit types, written as a program linked to the installed library writes them:
// through the public headers only. A gain unit is registered, found by description, put in a
// graph and driven by its parameter; its lifetime against unregistration, refused definitions,
// failing callbacks, per-unit state and registration racing lookups.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "sonarith/units/FourCC.h"
#include "sonarith/units/ProcessingUnits.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithComponent.h"
#include "sonarith/units/SonarithGraph.h"
#include "sonarith/units/SonarithNode.h"
#include "sonarith/units/SonarithProperty.h"
#include "sonarith/units/SonarithStatus.h"
#include "sonarith/units/SonarithUnitType.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

// Registering, looking up and building graphs all use this one description, so each test has to
// drop its registration before the next one can make its own.
constexpr ComponentDescription kGain{kAudioUnitType_Effect, fourcc("gain"), fourcc("Test"), 0, 0};
constexpr ComponentDescription kGenericOutput{kAudioUnitType_Output, kAudioUnitSubType_GenericOutput,
                                              kAudioUnitManufacturer_Apple, 0, 0};
// The ID is not the parameter's place in the list: parameterForID takes 5, while the render
// callback finds the same value at parameters[0].
constexpr AudioUnitParameterID kGainParam = 5;

// Works in place: the channels hold the unit's input on entry and must hold its output on return.
// The parameter values come in the order of their declaration.
OSStatus applyGain(const SonarithUnitRenderContext& c) {
    for (UInt32 ch = 0; ch < c.channelCount; ++ch)
        for (UInt32 i = 0; i < c.frames; ++i)
            c.channels[ch][i] *= c.parameters[0];
    return noErr;
}

// The registration lives as long as the returned pointer, so a caller has to keep it in a variable
// while it needs the type. A second call while the first result is alive throws.
std::shared_ptr<SonarithUnitType> registerGain(SonarithUnitRenderCallback render = applyGain) {
    return SonarithUnitType::registerUnitType(kGain, "Test: Gain", "Scales its input",
                                              {{.id = kGainParam,
                                                .name = "Gain",
                                                .unit = kAudioUnitParameterUnit_LinearGain,
                                                .minValue = 0,
                                                .maxValue = 4,
                                                .defaultValue = 1}},
                                              std::move(render));
}

// Channel c, frame n: a different sine on each channel.
float signal(UInt32 channel, std::size_t n) {
    // Channel 0 carries 220 Hz and channel 1 carries 440 Hz, so swapped channels fail a
    // comparison. The source and the expected values both come from this formula. The peak of 0.5
    // becomes 2 at a gain of 4, so the tests also show that nothing clips at 1.
    return float(0.5 * std::sin(2 * M_PI * (220.0 * (channel + 1)) * double(n) / 44100));
}

// The source keeps its own frame count and ignores the time stamp, so what a pull returns depends
// on how many frames were asked of it before.
class Signal : public SonarithInputRenderer {
public:
    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames, AudioBufferList* out,
                              AudioUnitRenderActionFlags*, void*) override {
        for (UInt32 b = 0; b < out->mNumberBuffers; ++b) {
            auto* p = static_cast<float*>(out->mBuffers[b].mData);
            for (UInt32 i = 0; i < frames; ++i)
                p[i] = signal(b, _position + i);
            out->mBuffers[b].mDataByteSize = frames * sizeof(float);
        }
        // Advanced once for each call, after the last buffer, so that all channels of a call cover
        // the same frames.
        _position += frames;
        return noErr;
    }

private:
    std::size_t _position = 0;
};

// A graph: (signal) -> unit of `description` -> generic output, open and initialized.
struct Chain {
    // The order matters: the units exist only after open(), and the input has to be in place
    // before the chain is pulled. An exception from any step leaves the constructor, which the
    // tests of refused and unpreparable units rely on.
    explicit Chain(const ComponentDescription& description) {
        graph = SonarithGraph::audioUnitGraph();
        node = graph->addNodeWithComponentDescription(description);
        auto out = graph->addNodeWithComponentDescription(kGenericOutput);
        node->connectOutput(0, out, 0);
        graph->open();
        unit = node->audioUnit();
        output = out->audioUnit();
        unit->setInputRenderer(std::make_shared<Signal>(), nullptr);
        graph->initialize();
    }

    // Pulls one buffer of `frames` frames of the output's two channels.
    std::vector<std::vector<float>> pull(UInt32 frames) {
        // 99 lies far outside what the chain can produce, at most 2 in these tests, so a frame
        // that rendering left unwritten fails the comparison.
        std::vector<std::vector<float>> channels(2, std::vector<float>(frames, 99.0f));
        // AudioBufferList declares room for a single buffer, so a list of two is laid over a byte
        // array of the computed size.
        std::vector<unsigned char> bytes(AudioBufferListSize(2));
        auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
        list->mNumberBuffers = 2;
        // One channel to a buffer: the samples are not interleaved, and rendering writes straight
        // into the vectors that are returned.
        for (UInt32 c = 0; c < 2; ++c)
            list->mBuffers[c] = {1, UInt32(frames * sizeof(float)), channels[c].data()};
        AudioTimeStamp stamp{};
        stamp.mSampleTime = double(position);
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        // Counted before rendering, so a pull that throws still moves the time stamp on for the
        // next one.
        position += frames;
        // A failing unit makes this throw, and the caller then gets no channels at all.
        output->renderOnOutputBus(0, &stamp, frames, list, &flags);
        return channels;
    }

    std::shared_ptr<SonarithGraph> graph;
    std::shared_ptr<SonarithNode> node;
    std::shared_ptr<Sonarith> unit, output;
    std::size_t position = 0;
};

// `first` is the number of the first frame counted from the start of the chain's own Signal, not
// from the last pull. A failed ASSERT leaves only this helper, at the first wrong frame, and the
// calling test goes on.
void expectScaled(const std::vector<std::vector<float>>& out, std::size_t first, float gain) {
    for (UInt32 c = 0; c < out.size(); ++c)
        for (std::size_t i = 0; i < out[c].size(); ++i)
            ASSERT_FLOAT_EQ(out[c][i], signal(c, first + i) * gain)
                << "channel " << c << ", frame " << first + i;
}

} // namespace

TEST(UnitType, AGainUnitIsFoundAddedToAGraphAndScalesAsItsParameterIsSet) {
    auto type = registerGain();

    // The manufacturer of 0 matches any, so the type is found by its type and subtype alone.
    auto component = SonarithComponent::audioUnitComponent({kAudioUnitType_Effect, fourcc("gain"), 0, 0, 0});
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->name(), "Test: Gain");
    EXPECT_EQ(component->infoString(), "Scales its input");
    EXPECT_EQ(component->componentDescription().componentManufacturer, fourcc("Test"));
    EXPECT_EQ(SonarithComponent::countOfAudioUnitComponents(kGain), 1u);

    Chain chain(kGain);
    // The parameter as the built-in units show theirs.
    auto parameters = chain.unit->parameters();
    ASSERT_EQ(parameters.size(), 1u);
    auto gain = parameters[0];
    EXPECT_EQ(gain->parameterID(), kGainParam);
    EXPECT_EQ(gain->name(), "Gain");
    EXPECT_EQ(gain->parameterUnit(), kAudioUnitParameterUnit_LinearGain);
    EXPECT_EQ(gain->minValue(), 0.0f);
    EXPECT_EQ(gain->maxValue(), 4.0f);
    EXPECT_EQ(gain->defaultValue(), 1.0f);
    EXPECT_EQ(gain->value(), 1.0f);

    expectScaled(chain.pull(512), 0, 1.0f);
    gain->setValue(0.25f);
    // Looked up afresh by ID, the parameter shows the value set through the other pointer: both
    // reach the same unit.
    EXPECT_EQ(chain.unit->parameterForID(kGainParam)->value(), 0.25f);
    // The new gain holds from the first frame of the next pull, with no ramp from the old one. The
    // source has moved on by 512 frames, which is why the comparison starts there.
    expectScaled(chain.pull(512), 512, 0.25f);
    // The range holds as for the built-in units: clamped at both ends, NaN refused.
    gain->setValue(10.0f);
    EXPECT_EQ(gain->value(), 4.0f);
    expectScaled(chain.pull(256), 1024, 4.0f);
    gain->setValue(-1.0f);
    EXPECT_EQ(gain->value(), 0.0f);
    EXPECT_THROW(gain->setValue(std::nanf("")), SonarithException);
    // A refused value leaves the earlier one, here the 0 that -1 was clamped to.
    EXPECT_EQ(gain->value(), 0.0f);
    expectScaled(chain.pull(256), 1280, 0.0f);
    // A parameter the type did not declare is not there.
    EXPECT_THROW(chain.unit->parameterForID(kGainParam + 1), SonarithException);
}

TEST(UnitType, UnitsOutliveTheirTypesRegistrationAndTheDescriptionCanBeRegisteredAgain) {
    auto type = registerGain();
    auto pending = SonarithGraph::audioUnitGraph();
    pending->addNodeWithComponentDescription(kGain); // added now, opened after unregistration
    Chain chain(kGain);
    // A value other than the default of 1, so that the checks below can tell this unit from a
    // fresh one.
    chain.unit->parameterForID(kGainParam)->setValue(2.0f);
    auto standalone = Sonarith::audioUnitWithComponentDescription(kGain);
    ASSERT_NE(standalone, nullptr);

    type.reset(); // unregisters
    EXPECT_EQ(SonarithComponent::audioUnitComponent(kGain), nullptr);
    EXPECT_EQ(SonarithComponent::countOfAudioUnitComponents(kGain), 0u);
    EXPECT_EQ(Sonarith::audioUnitWithComponentDescription(kGain), nullptr);
    EXPECT_THROW(SonarithGraph::audioUnitGraph()->addNodeWithComponentDescription(kGain), SonarithException);
    // Adding the node succeeded while the type was registered; the unit itself is made on opening,
    // which by now finds no type.
    EXPECT_THROW(pending->open(), SonarithException);

    // The units that are open go on as before, with their parameters.
    expectScaled(chain.pull(512), 0, 2.0f);
    // Still the default: the 2 set on the chain's unit belongs to that unit alone.
    EXPECT_EQ(standalone->parameterForID(kGainParam)->value(), 1.0f);

    // A new type under the same description, with another callback.
    auto again = registerGain([](const SonarithUnitRenderContext& c) {
        for (UInt32 ch = 0; ch < c.channelCount; ++ch)
            for (UInt32 i = 0; i < c.frames; ++i)
                c.channels[ch][i] *= -c.parameters[0];
        return noErr;
    });
    Chain second(kGain);
    expectScaled(second.pull(256), 0, -1.0f);
    // The old chain continues at frame 512, after its one earlier pull; the second chain has a
    // Signal of its own and began at 0.
    expectScaled(chain.pull(256), 512, 2.0f);
    // Unregisters while the pointer is still held and a unit of the type is open; the type object
    // stays usable and reports that it has no component.
    again->unregister();
    EXPECT_FALSE(again->registered());
    EXPECT_EQ(again->component(), nullptr);
    again->unregister(); // the second time does nothing
}

TEST(UnitType, RegistrationsThatCannotStandAreRefusedWithTheirReason) {
    // Acceptable as it stands, so that each case below is refused for the one thing it changes.
    const SonarithUnitParameter good{
        .id = 0, .name = "Gain", .minValue = 0, .maxValue = 1, .defaultValue = 1};
    // Copies the good parameter, lets `change` spoil the copy and wraps it in a list; the original
    // stays intact for the other cases.
    auto withParameter = [&](auto change) {
        auto p = good;
        change(p);
        return std::vector<SonarithUnitParameter>{p};
    };
    struct Case {
        const char* what;
        ComponentDescription description;
        std::vector<SonarithUnitParameter> parameters;
        bool render;
        const char* reason;
    };
    // Each reason is a part of the expected message. The range upside down runs from 3 to 1 and so
    // leaves the default of 1 below the minimum as well; the message must name the range, not the
    // default.
    const Case cases[] = {
        {"a built-in unit's description",
         {kAudioUnitType_Effect, kAudioUnitSubType_Delay, kAudioUnitManufacturer_Apple, 0, 0},
         {good},
         true,
         "already installed"},
        {"a subtype of 0",
         {kAudioUnitType_Effect, 0, fourcc("Test"), 0, 0},
         {good},
         true,
         "Unit type 'aufx' 0 'Test': type, subtype and manufacturer must all be given"},
        {"no render callback", kGain, {good}, false, "no render callback"},
        {"an ID twice", kGain, {good, good}, true, "parameter 0 is declared twice"},
        {"a parameter without a name", kGain, withParameter([](auto& p) { p.name.clear(); }), true,
         "no name"},
        {"a default outside the range", kGain, withParameter([](auto& p) { p.defaultValue = 2; }), true,
         "default outside its range"},
        {"a range upside down", kGain, withParameter([](auto& p) { p.minValue = 3; }), true, "minimum above"},
        {"an endless range", kGain, withParameter([](auto& p) { p.maxValue = INFINITY; }), true, "finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Reaching the line after this call means that the definition was accepted, which is
            // reported as a failure without ending the loop.
            SonarithUnitType::registerUnitType(c.description, "Test: Refused", "", c.parameters,
                                               c.render ? SonarithUnitRenderCallback(applyGain) : nullptr);
            ADD_FAILURE() << "registered";
        } catch (const SonarithException& e) {
            EXPECT_EQ(e.name(), kSonarithUnitTypeExceptionName);
            EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
        }
        // Nothing is left behind: the description can be registered as it should be.
        EXPECT_EQ(SonarithComponent::countOfAudioUnitComponents(kGain), 0u);
    }
    // Two types may not share a description while both are registered.
    auto first = registerGain();
    // `first` has to stay alive here, since its registration is what the second call collides
    // with.
    EXPECT_THROW(registerGain(), SonarithException);
}

TEST(UnitType, ACallbacksFailureReachesWhoeverPullsTheUnit) {
    struct Case {
        const char* what;
        SonarithUnitRenderCallback render;
        const char* reason;
        bool silent;
    };
    // A returned status and a thrown exception both have to arrive at the puller as a
    // SonarithException. The status keeps its own name as the reason.
    const Case cases[] = {
        {"a status",
         [](const SonarithUnitRenderContext&) { return OSStatus(kAudioUnitErr_TooManyFramesToProcess); },
         "Too Many Frames To Process", false},
        {"an exception",
         [](const SonarithUnitRenderContext& c) -> OSStatus {
             // Writes a sample before throwing, so the failure comes with the buffer already
             // partly changed.
             c.channels[0][0] = 5;
             // The text of the exception does not reach the puller: the reason is compared whole
             // and holds only the general status name.
             throw std::runtime_error("out of its depth");
         },
         "Can Not Do In Current Context", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Type and chain are made anew for each case and go at the end of the round, which frees
        // the description for the next one.
        auto type = registerGain(c.render);
        Chain chain(kGain);
        try {
            chain.pull(64);
            ADD_FAILURE() << "rendered";
        } catch (const SonarithException& e) {
            EXPECT_EQ(e.name(), kAudioUnitPropertyExceptionName);
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
    // The unit recovers once its callback does: the failure belonged to one buffer.
    bool fail = true;
    // Throws an int, so the handling may not depend on std::exception. `fail` is captured by
    // reference and is declared first, so it outlives the type and the chain.
    auto type = registerGain([&fail](const SonarithUnitRenderContext& c) {
        if (fail) throw 1;
        return applyGain(c);
    });
    Chain chain(kGain);
    EXPECT_THROW(chain.pull(64), SonarithException);
    fail = false;
    // Starts at frame 64 because the failed pull had already taken the first 64 frames from the
    // source.
    expectScaled(chain.pull(64), 64, 1.0f);
}

TEST(UnitType, EachUnitHasTheStateItsTypeMadeForItsFormat) {
    // A one-frame delay: its state is the last frame of each channel.
    struct Seen {
        UInt32 channels;
        Float64 rate;
        UInt32 maxFrames;
    };
    std::vector<Seen> prepared;
    // The empty list is allowed: a type may have no parameters.
    auto type = SonarithUnitType::registerUnitType(
        kGain, "Test: One-frame delay", "", {},
        [](const SonarithUnitRenderContext& c) {
            auto* last = static_cast<float*>(c.state);
            // Each swap puts out the kept sample and keeps the current one. With a state of 0, the
            // input a, b, c comes out as 0, a, b, and c waits for the next buffer.
            for (UInt32 ch = 0; ch < c.channelCount; ++ch)
                for (UInt32 i = 0; i < c.frames; ++i)
                    std::swap(c.channels[ch][i], last[ch]);
            return noErr;
        },
        [&prepared](UInt32 channels, Float64 rate, UInt32 maxFrames) {
            prepared.push_back({channels, rate, maxFrames});
            // The parentheses zero the array, which makes the first frame out 0. The deleter has
            // to restore the type, since a void pointer does not know that it owns an array of
            // floats.
            return std::shared_ptr<void>(new float[channels](),
                                         [](void* p) { delete[] static_cast<float*>(p); });
        });
    Chain a(kGain), b(kGain);
    // Preparation ran once for each of the two units, not once for the type.
    ASSERT_EQ(prepared.size(), 2u);
    EXPECT_EQ(prepared[0].channels, 2u);
    EXPECT_EQ(prepared[0].rate, 44100.0);
    EXPECT_GT(prepared[0].maxFrames, 0u);

    const auto first = a.pull(100);
    b.pull(300);
    // Continues with the frame kept from the first pull: next[c][0] is signal(c, 99). The samples
    // are only moved, never computed with, so they are compared exactly.
    const auto next = a.pull(100); // b's rendering did not touch a's state
    for (UInt32 c = 0; c < 2; ++c) {
        EXPECT_EQ(first[c][0], 0.0f);
        for (std::size_t i = 1; i < 100; ++i)
            ASSERT_EQ(first[c][i], signal(c, i - 1));
        for (std::size_t i = 0; i < 100; ++i)
            ASSERT_EQ(next[c][i], signal(c, 99 + i));
    }

    // A prepare callback that throws fails the initialization, which the graph reports.
    auto failing = SonarithUnitType::registerUnitType(
        {kAudioUnitType_Effect, fourcc("fail"), fourcc("Test"), 0, 0}, "Test: Unpreparable", "", {},
        applyGain, [](UInt32, Float64, UInt32) -> std::shared_ptr<void> { throw std::bad_alloc(); });
    try {
        Chain chain(failing->componentDescription());
        ADD_FAILURE() << "initialized";
    } catch (const SonarithException& e) {
        EXPECT_EQ(e.name(), kAudioUnitGraphExceptionName);
    }
}

TEST(UnitType, RegisteringAndUnregisteringMeetLookupsAndOpeningsOnOtherThreads) {
    std::atomic<bool> done{false};
    std::atomic<int> opened{0};
    // Runs lookups and openings without pause while the main thread registers and unregisters. A
    // null unit is normal here and means that the lookup fell between two registrations.
    std::thread looker([&] {
        while (!done.load()) {
            if (auto unit = Sonarith::audioUnitWithComponentDescription(kGain)) {
                // The type may be unregistered between the opening and this line; the unit and its
                // parameter have to work all the same.
                unit->parameterForID(kGainParam)->setValue(0.5f);
                opened.fetch_add(1);
            }
            SonarithComponent::allAudioUnitComponents();
        }
    });
    // At least 300 rounds, and more until the looker has opened a unit once, so that the run does
    // not end without the two ever meeting.
    for (int i = 0; i < 300 || opened.load() == 0; ++i) {
        // Unregistered again at the end of each round, when the pointer goes out of scope.
        auto type = registerGain();
        std::this_thread::yield();
    }
    done = true;
    // Joined before the atomics that the thread uses go out of scope.
    looker.join();
    EXPECT_GT(opened.load(), 0);
}
