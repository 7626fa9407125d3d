// Audio units: opening and wrapping, renderers and the render procedure, parameters, and the
// exceptions of bad property and parameter addresses. Rendering is pulled through the generic
// output unit, which needs no device.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include <cstring>

#include "RecordingUnit.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithComponent.h"
#include "sonarith/units/SonarithProperty.h"
#include "sonarith/units/UnitsInternal.h"
#include "support/PulseTestServer.h"
#include "support/ToneRenderer.h"

using namespace sonarith;
using namespace sonarith::detail;

using sonarith::fourcc;

namespace {

// Writes a constant (its user information, a float) into every buffer and counts its calls.
class ConstantRenderer : public SonarithInputRenderer {
public:
    // The status is returned after the buffers have been filled, so a test can have a render that
    // writes samples and still fails.
    explicit ConstantRenderer(OSStatus status = noErr) : _status(status) {}
    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames, AudioBufferList* out,
                              AudioUnitRenderActionFlags*, void* userInfo) override {
        ++calls;
        lastUserInfo = userInfo;
        // Without user information the constant is 0.
        const float v = userInfo ? *static_cast<float*>(userInfo) : 0.0f;
        // Writes one float per frame into each buffer, which is right only when every channel has
        // its own buffer. Interleaved channels would be filled in part.
        for (UInt32 b = 0; b < out->mNumberBuffers; ++b) {
            auto* p = static_cast<float*>(out->mBuffers[b].mData);
            std::fill(p, p + frames, v);
            out->mBuffers[b].mDataByteSize = frames * sizeof(float);
        }
        return _status;
    }
    int calls = 0;
    void* lastUserInfo = nullptr;

private:
    OSStatus _status;
};

// Two channels of 32-bit float, one buffer each: the generic output's default format.
struct StereoBuffers {
    // The -9 lies outside the range of audio samples, so a sample that was not written can be told
    // from silence. The members below are initialised before this body runs, so list already
    // points at its storage.
    explicit StereoBuffers(UInt32 frames) : left(frames, -9), right(frames, -9) {
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, UInt32(frames * sizeof(float)), left.data()};
        list->mBuffers[1] = {1, UInt32(frames * sizeof(float)), right.data()};
    }
    std::vector<float> left, right;
    // AudioBufferList declares room for a single buffer, so the space for two is allocated as
    // bytes and viewed through the pointer below. That pointer leads into this object's own
    // storage, and the buffers lead into left and right, so the object must be used where it was
    // built and not copied.
    std::vector<unsigned char> storage = std::vector<unsigned char>(AudioBufferListSize(2));
    AudioBufferList* list = reinterpret_cast<AudioBufferList*>(storage.data());
};

// Renders one block and returns the last sample of the left channel, which shows that the block
// was filled to its end. A failed render leaves through the exception of renderOnOutputBus. The
// frame count must be at least 1, because the result is read at frames - 1.
float pull(Sonarith& unit, UInt32 frames = 64) {
    StereoBuffers b(frames);
    AudioTimeStamp ts{};
    AudioUnitRenderActionFlags flags = 0;
    unit.renderOnOutputBus(0, &ts, frames, b.list, &flags);
    return b.left[frames - 1];
}

// An output unit that renders its own input.
class SelfFeedingUnit : public SROutputUnit, public SonarithInputRenderer {
public:
    SelfFeedingUnit() = default;
    // Opens the generic output component as this subclass, so that the same object is both unit
    // and renderer. Manufacturer 0 matches any.
    static std::shared_ptr<SelfFeedingUnit> make() {
        return openFrom<SelfFeedingUnit>(SonarithComponent::audioUnitComponent(
            {kAudioUnitType_Output, kAudioUnitSubType_GenericOutput, 0, 0, 0}));
    }
    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32, AudioBufferList*,
                              AudioUnitRenderActionFlags*, void*) override {
        return noErr;
    }
};

} // namespace

TEST(Sonarith, OutputUnitFactoriesOpenTheirDescriptions) {
    struct Case {
        std::shared_ptr<SROutputUnit> (*make)();
        OSType subtype;
    };
    ASSERT_EQ(pt_test::requirePulseServer(), ""); // the device units need a device
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Taking the address is enough to trigger the deprecation warning, so it is turned off around
    // this line alone and stays active for the rest. The pointer then serves as the last case
    // below and must open the same subtype as the correctly spelt factory.
    auto* const misspelt = &SROutputUnit::genericOutpuUnit; // the old name stays for a release
#pragma GCC diagnostic pop
    // The factories are static, so plain function pointers let a single loop check them all.
    for (const Case& c : {Case{&SROutputUnit::systemOutputUnit, fourcc("sys ")},
                          Case{&SROutputUnit::defaultOutputUnit, fourcc("def ")},
                          Case{&SROutputUnit::HALOutputUnit, fourcc("ahal")},
                          Case{&SROutputUnit::genericOutputUnit, fourcc("genr")},
                          Case{misspelt, fourcc("genr")}}) {
        auto unit = c.make();
        ASSERT_TRUE(unit) << sonarith::fourccString(c.subtype);
        const ComponentDescription d = unit->componentDescription();
        EXPECT_EQ(d.componentType, fourcc("auou"));
        EXPECT_EQ(d.componentSubType, c.subtype);
        EXPECT_EQ(d.componentManufacturer, fourcc("appl"));
        EXPECT_EQ(d.componentFlags, 0u);
        EXPECT_EQ(d.componentFlagsMask, 0u);
    }
}

TEST(Sonarith, OpenedUnitsCloseTheirInstanceAndWrappersDoNot) {
    pt_test::recordingUnitComponent();
    // The counter is shared by every recording unit in the process, so the test compares
    // differences and not absolute values.
    const int closedBefore = pt_test::RecordingUnit::closed;
    auto opened = Sonarith::audioUnitWithComponentDescription(pt_test::kRecordingUnitDescription);
    ASSERT_TRUE(opened);
    AudioUnit instance = opened->coreAudioUnit();
    {
        // A wrapper is given an instance that already exists, together with its description. It
        // has no component of its own and does not own the instance, so opened must outlive it.
        auto wrapper = Sonarith::audioUnitWithCoreAudioUnit(instance, opened->componentDescription());
        EXPECT_EQ(wrapper->coreAudioUnit(), instance);
        EXPECT_EQ(wrapper->component(), nullptr);
    }
    // The wrapper has been destroyed here and the instance is still open.
    EXPECT_EQ(pt_test::RecordingUnit::closed, closedBefore);
    opened.reset();
    EXPECT_EQ(pt_test::RecordingUnit::closed, closedBefore + 1);
}

TEST(Sonarith, RenderRequestsGoToTheLatestRendererWithItsUserInfo) {
    auto unit = SROutputUnit::genericOutputUnit();
    ASSERT_TRUE(unit);
    unit->initialize();
    auto first = std::make_shared<ConstantRenderer>();
    auto second = std::make_shared<ConstantRenderer>();
    auto one = std::make_shared<float>(1.0f), two = std::make_shared<float>(2.0f);
    unit->setInputRenderer(first, one);
    EXPECT_EQ(pull(*unit), 1.0f);
    unit->setInputRenderer(second, two);
    EXPECT_EQ(pull(*unit), 2.0f);
    // One call each: the second pull did not reach the renderer that had been replaced.
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
    // The renderer receives the address held by the shared pointer, not a copy of the value.
    EXPECT_EQ(second->lastUserInfo, two.get());
    // The unit holds what it was given, and lets go of what it replaced.
    std::weak_ptr<ConstantRenderer> weakSecond = second;
    second.reset();
    EXPECT_FALSE(weakSecond.expired());
    // The local pointer is the only owner left, so replacing the renderer released the unit's
    // share of the first one.
    EXPECT_EQ(first.use_count(), 1);
    unit.reset();
    // The unit was the last owner of the second renderer, which therefore ends together with it.
    EXPECT_TRUE(weakSecond.expired());
}

TEST(Sonarith, UnitRegisteredAsItsOwnRendererCanStillBeDestroyed) {
    auto unit = SelfFeedingUnit::make();
    ASSERT_TRUE(unit);
    // If the unit held counted references to itself, as renderer or as user information, its count
    // could not reach zero and it would never be destroyed.
    unit->setInputRenderer(unit, unit);
    // The renderer is the second base class, so its address may differ from that of the unit. The
    // cast makes both sides the same kind of pointer.
    EXPECT_EQ(unit->renderer(), static_cast<SonarithInputRenderer*>(unit.get()));
    std::weak_ptr<SelfFeedingUnit> weak = unit;
    unit.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(Sonarith, RenderProcedurePassesTheRenderersStatusThrough) {
    auto unit = SROutputUnit::genericOutputUnit();
    ASSERT_TRUE(unit);
    StereoBuffers b(16);
    AudioTimeStamp ts{};
    AudioUnitRenderActionFlags flags = 0;
    // No renderer record: success, and the buffers stay as they were.
    EXPECT_EQ(_SonarithRenderProc(nullptr, &flags, &ts, 0, 16, b.list), noErr);
    EXPECT_EQ(b.left[0], -9.0f);
    unit->setInputRenderer(std::make_shared<ConstantRenderer>(paramErr), nullptr);
    AURenderCallbackStruct callback{};
    UInt32 size = sizeof callback;
    // Reads back what setInputRenderer installed in the unit: the shared render procedure and the
    // context it is called with. Having both, the test can call the procedure directly.
    ASSERT_EQ(AudioUnitGetProperty(unit->coreAudioUnit(), kAudioUnitProperty_SetRenderCallback,
                                   kAudioUnitScope_Input, 0, &callback, &size), noErr);
    EXPECT_EQ(callback.inputProc, &_SonarithRenderProc);
    // paramErr is -50. It must come back unchanged from the procedure itself and then also from
    // the unit that calls it.
    EXPECT_EQ(callback.inputProc(callback.inputProcRefCon, &flags, &ts, 0, 16, b.list), -50);
    EXPECT_EQ(AudioUnitRender(unit->coreAudioUnit(), &flags, &ts, 0, 16, b.list), -50);
    // Pulled through the unit, the failure reaches the caller, and no stale audio stays behind.
    std::fill(b.left.begin(), b.left.end(), 0.7f);
    try {
        unit->renderOnOutputBus(0, &ts, 16, b.list, &flags);
        ADD_FAILURE() << "a failed render raised nothing";
    } catch (const SonarithException& e) {
        // The C call above returned the status as a number, while the wrapper turns the same -50
        // into an exception with the text of the audio unit table.
        EXPECT_EQ(e.name(), "AudioUnitPropertyException");
        EXPECT_EQ(e.reason(), "Invalid Parameter");
    }
    EXPECT_EQ(std::count(b.left.begin(), b.left.end(), 0.0f), 16);
}

// Throws from the audio thread's call.
class ThrowingRenderer : public SonarithInputRenderer {
public:
    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32, AudioBufferList* out,
                              AudioUnitRenderActionFlags*, void*) override {
        // One sample is written before the throw, so the silence expected below has to replace
        // output that was already begun.
        static_cast<float*>(out->mBuffers[0].mData)[0] = 0.9f;
        throw std::runtime_error("renderer failed");
    }
};

TEST(Sonarith, AnExceptionFromARendererEndsAtTheRenderProcedureWithSilence) {
    auto unit = SROutputUnit::genericOutputUnit();
    ASSERT_TRUE(unit);
    unit->setInputRenderer(std::make_shared<ThrowingRenderer>(), nullptr);
    StereoBuffers b(16);
    AudioTimeStamp ts{};
    AudioUnitRenderActionFlags flags = 0;
    // This is a C interface that reports by status, so the exception must not pass through it. The
    // procedure catches it and returns this code instead.
    EXPECT_EQ(AudioUnitRender(unit->coreAudioUnit(), &flags, &ts, 0, 16, b.list),
              kAudioUnitErr_CannotDoInCurrentContext);
    // All 16 samples of each channel must be zero: neither the 0.9 of the renderer nor the initial
    // -9 may remain, including in the right buffer, which the renderer did not touch.
    EXPECT_EQ(std::count(b.left.begin(), b.left.end(), 0.0f), 16);
    EXPECT_EQ(std::count(b.right.begin(), b.right.end(), 0.0f), 16);
}

TEST(Sonarith, GenericOutputAppliesItsVolume) {
    auto unit = SROutputUnit::genericOutputUnit();
    ASSERT_TRUE(unit);
    unit->setInputRenderer(std::make_shared<ConstantRenderer>(), std::make_shared<float>(0.8f));
    EXPECT_FLOAT_EQ(unit->volume(), 1.0f);
    unit->setVolume(0.5f);
    EXPECT_FLOAT_EQ(unit->volume(), 0.5f);
    // The renderer gives 0.8 and the volume is 0.5, so 0.4 arrives.
    EXPECT_FLOAT_EQ(pull(*unit), 0.4f);
    unit->setVolume(3.0f); // clamped to the range
    EXPECT_FLOAT_EQ(unit->volume(), 1.0f);
    EXPECT_FALSE(unit->running());
    // The running state follows start and stop; setting a renderer and pulling audio through the
    // unit did not change it.
    unit->start();
    EXPECT_TRUE(unit->running());
    unit->stop();
    EXPECT_FALSE(unit->running());
}

TEST(Sonarith, ParametersListsThoseOfTheScope) {
    auto unit = SROutputUnit::genericOutputUnit();
    ASSERT_TRUE(unit);
    auto global = unit->parameters();
    // Stops here if the list is empty, since the next lines read its first entry.
    ASSERT_EQ(global.size(), 1u);
    EXPECT_EQ(global[0]->parameterID(), kHALOutputParam_Volume);
    EXPECT_EQ(global[0]->name(), "Volume");
    // The volume exists in the global scope only. A scope without parameters gives an empty list
    // and raises nothing.
    EXPECT_TRUE(unit->parametersInScope(kAudioUnitScope_Input, 0).empty());
}

TEST(Sonarith, BadAddressesRaiseWithTheStatusReason) {
    auto unit = SROutputUnit::genericOutputUnit();
    ASSERT_TRUE(unit);
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* reason;
    };
    // Each call has one thing wrong with its address or access, and the reason must name that
    // part: a known property asked for in the wrong scope is reported as a scope error, not as an
    // unknown property. An unknown parameter already raises in parameterForID, before any value is
    // read. The reasons are compared letter for letter, so their spelling is part of what callers
    // see.
    const Case cases[] = {
        {"unknown property", [&] { unit->propertyForID(9999)->size(); }, "Invalid Property"},
        {"unknown scope", [&] { unit->propertyForID(kAudioUnitProperty_StreamFormat, 7, 0)->size(); },
         "Invalid Scope"},
        {"property in a scope it has not",
         [&] { unit->propertyForID(kAudioUnitProperty_SetRenderCallback)->size(); }, "Invalid Scope"},
        {"unknown element",
         [&] { unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 3)->size(); },
         "Inavalid Element"},
        {"unknown parameter", [&] { unit->parameterForID(99); }, "Inavalid Parameter"},
        {"parameter at an unknown element",
         [&] { unit->parameterForID(kHALOutputParam_Volume, kAudioUnitScope_Global, 2)->value(); },
         "Inavalid Element"},
        {"read-only property", [&] { unit->propertyForID(kAudioOutputUnitProperty_IsRunning)->setUInt32Value(1); },
         "Property Not Writable"},
        {"renderer on a missing bus",
         [&] { unit->setInputRenderer(std::make_shared<ConstantRenderer>(), nullptr, 4); },
         "Inavalid Element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A call that returns is reported by the failure after it, and the loop goes on with the
        // next case. An exception of another type is not caught here and fails the whole test.
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const SonarithException& e) {
            EXPECT_EQ(e.name(), "AudioUnitPropertyException");
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
}
