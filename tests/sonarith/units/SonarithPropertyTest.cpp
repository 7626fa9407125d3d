// Properties and parameters: the sizes of untyped and typed access, listeners, and parameter
// descriptions.
#include <gtest/gtest.h>

#include <cstring>

#include "RecordingUnit.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/files/SRAudioFormat.h"
#include "sonarith/units/SonarithProperty.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

// Registers the component before asking for it, since opening works by description. Each call
// opens a unit of its own, so recorded sizes and values do not carry over between tests. Callers
// assert the result before they use it.
std::shared_ptr<Sonarith> recordingUnit() {
    pt_test::recordingUnitComponent();
    return Sonarith::audioUnitWithComponentDescription(pt_test::kRecordingUnitDescription);
}

// The cast is unchecked, so it holds only for units opened by recordingUnit(). The reference is
// valid as long as the unit is, because the unit closes its instance when it is destroyed.
pt_test::RecordingUnit& instance(const std::shared_ptr<Sonarith>& unit) {
    return *static_cast<pt_test::RecordingUnit*>(unit->coreAudioUnit());
}

} // namespace

TEST(SonarithProperty, StreamFormatMovesExactlyFortyBytes) {
    auto unit = SROutputUnit::genericOutputUnit();
    ASSERT_TRUE(unit);
    auto format = unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0);
    // Forty is the size of the stream description: one 8-byte sampling rate and eight 4-byte
    // fields.
    EXPECT_EQ(format->size(), 40u);
    EXPECT_TRUE(format->writable());
    // The eight bytes past the forty act as a guard. Byte 40 is the first that getValue must not
    // touch, so it has to keep its 0xEE.
    unsigned char space[48];
    std::memset(space, 0xEE, sizeof space);
    format->getValue(space);
    EXPECT_EQ(space[40], 0xEE);
    AudioStreamBasicDescription f;
    std::memcpy(&f, space, 40);
    EXPECT_EQ(f.mFormatID, kAudioFormatLinearPCM);
    // The clip's edit: two channels of 64-bit float, and the sampling rate by property 2.
    f.mBytesPerPacket = f.mBytesPerFrame = 8;
    f.mChannelsPerFrame = 2;
    f.mBitsPerChannel = 64;
    format->setValue(&f);
    // The rate is set after the whole description. In the other order, setValue would write the
    // old rate in f over the 22050.
    unit->propertyForID(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0)->setFloat64Value(22050);
    const AudioStreamBasicDescription back = format->coreFormatValue();
    EXPECT_EQ(back.mBitsPerChannel, 64u);
    EXPECT_EQ(back.mSampleRate, 22050.0);

    // The same description as a format object, both ways.
    auto asObject = format->formatValue();
    ASSERT_TRUE(asObject);
    EXPECT_EQ(asObject->coreFormat().mChannelsPerFrame, 2u);
    EXPECT_EQ(asObject->coreFormat().mSampleRate, 22050.0);
    AudioStreamBasicDescription mono = back;
    mono.mChannelsPerFrame = 1;
    // The bytes per frame stay 8 because they already described one channel. Only the channel
    // count really changes.
    mono.mBytesPerPacket = mono.mBytesPerFrame = 8;
    format->setFormatValue(SRAudioFormat(mono));
    EXPECT_EQ(format->coreFormatValue().mChannelsPerFrame, 1u);
}

TEST(SonarithProperty, TypedAccessMovesItsFixedSizes) {
    auto unit = recordingUnit();
    ASSERT_TRUE(unit);
    auto& rec = instance(unit);
    auto raw = unit->propertyForID(pt_test::kRawProperty);
    struct Case {
        const char* name;
        std::function<void()> set, get;
        UInt32 written, read;
    };
    // The bool row is the one whose two sizes differ: one byte is written, four are asked for when
    // reading.
    const Case cases[] = {
        {"uInt32", [&] { raw->setUInt32Value(1); }, [&] { raw->uInt32Value(); }, 4, 4},
        {"sInt32", [&] { raw->setSInt32Value(-1); }, [&] { raw->sInt32Value(); }, 4, 4},
        {"uInt64", [&] { raw->setUInt64Value(1); }, [&] { raw->uInt64Value(); }, 8, 8},
        {"sInt64", [&] { raw->setSInt64Value(-1); }, [&] { raw->sInt64Value(); }, 8, 8},
        {"float32", [&] { raw->setFloat32Value(1); }, [&] { raw->float32Value(); }, 4, 4},
        {"float64", [&] { raw->setFloat64Value(1); }, [&] { raw->float64Value(); }, 8, 8},
        {"bool", [&] { raw->setBoolValue(true); }, [&] { raw->boolValue(); }, 1, 4},
        {"format", [&] { raw->setCoreFormatValue({}); }, [&] { raw->coreFormatValue(); }, 40, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing comes first, so each read follows a value of its own type. For bool the read
        // still asks for four bytes, although a single byte was just stored.
        c.set();
        EXPECT_EQ(rec.lastSetSize, c.written);
        c.get();
        EXPECT_EQ(rec.lastGetSize, c.read);
    }
    // Untyped access takes its size from the unit, not from the caller.
    rec.raw.assign(12, 7);
    unsigned char space[16] = {};
    raw->getValue(space);
    EXPECT_EQ(rec.lastGetSize, 12u);
    raw->setValue(space);
    EXPECT_EQ(rec.lastSetSize, 12u);
}

TEST(SonarithProperty, BoolWritesOneByteAndReadsTheLowByteOfFour) {
    auto unit = recordingUnit();
    ASSERT_TRUE(unit);
    auto& rec = instance(unit);
    auto raw = unit->propertyForID(pt_test::kRawProperty);
    raw->setBoolValue(true);
    // Comparing with a vector of one element checks the length as well as the value.
    EXPECT_EQ(rec.raw, std::vector<unsigned char>{1});
    raw->setBoolValue(false);
    EXPECT_EQ(rec.raw, std::vector<unsigned char>{0});
    // 256 is 0x100, whose low byte is 0, so it reads as false although the number is not zero.
    // 0x1FF has the low byte 0xFF and reads as true.
    for (auto [value, expected] : {std::pair{256u, false}, {1u, true}, {0x1FFu, true}, {0u, false}}) {
        raw->setUInt32Value(value);
        EXPECT_EQ(raw->boolValue(), expected) << value;
    }
}

TEST(SonarithProperty, StringsTravelAsTheAddressOfAString) {
    auto unit = recordingUnit();
    ASSERT_TRUE(unit);
    auto text = unit->propertyForID(pt_test::kStringProperty);
    text->setStringValue("Süd");
    EXPECT_EQ(instance(unit).text, "Süd");
    // The size is that of one pointer, whatever the length of the text, so the size of a string
    // property tells nothing about its characters.
    EXPECT_EQ(instance(unit).lastSetSize, sizeof(void*));
    EXPECT_EQ(text->stringValue(), "Süd");
}

TEST(SonarithProperty, ListenersAreToldOfChangesInAnyScopeOnce) {
    auto unit = recordingUnit();
    ASSERT_TRUE(unit);
    // The object is bound to input element 0, yet the changes below are made at output 0 and input
    // 1. Listening goes by property and not by the object's own address.
    auto raw = unit->propertyForID(pt_test::kRawProperty, kAudioUnitScope_Input, 0);
    std::vector<std::string> told;
    auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
    // The shared pointer is the listener's identity, used for spotting a second registration and
    // for removal. The function is only what gets called.
    raw->addPropertyListener(a, [&](SonarithProperty* p, UInt32 scope, UInt32 element) {
        EXPECT_EQ(p, raw.get());
        told.push_back("a " + std::to_string(scope) + "/" + std::to_string(element));
    });
    // A second registration, even with another selector, changes nothing.
    raw->addPropertyListener(a, [&](SonarithProperty*, UInt32, UInt32) { told.push_back("a again"); });
    raw->addPropertyListener(b, [&](SonarithProperty*, UInt32, UInt32) { told.push_back("b"); });
    EXPECT_EQ(raw->listenerCount(), 2u);
    instance(unit).changeRaw(kAudioUnitScope_Output, 0);
    instance(unit).changeRaw(kAudioUnitScope_Input, 1);
    // Each change reaches the listeners in the order they were added. Scope 2 is output and scope
    // 1 is input, so the callback receives the address that changed, not that of the property
    // object.
    EXPECT_EQ(told, (std::vector<std::string>{"a 2/0", "b", "a 1/1", "b"}));

    told.clear();
    raw->removePropertyListener(std::make_shared<int>(3)); // never added: nothing happens
    raw->removePropertyListener(a);
    instance(unit).changeRaw(kAudioUnitScope_Global, 0);
    EXPECT_EQ(told, (std::vector<std::string>{"b"}));
}

TEST(SonarithProperty, ListenersKeptAliveAndDestroyedObjectsUnregisterOnlyThemselves) {
    auto unit = recordingUnit();
    ASSERT_TRUE(unit);
    auto kept = unit->propertyForID(pt_test::kRawProperty);
    int toldKept = 0;
    // Watches the listener's lifetime without adding to its owners.
    std::weak_ptr<int> weakListener;
    {
        auto listener = std::make_shared<int>(0);
        weakListener = listener;
        kept->addPropertyListener(listener, [&](SonarithProperty*, UInt32, UInt32) { ++toldKept; });
    }
    // The local pointer is gone, so the property object must hold the listener itself.
    EXPECT_FALSE(weakListener.expired());
    {
        auto temporary = unit->propertyForID(pt_test::kRawProperty);
        temporary->addPropertyListener(std::make_shared<int>(0),
                                       [&](SonarithProperty*, UInt32, UInt32) { ADD_FAILURE(); });
        temporary->removePropertyListener(nullptr);
        temporary.reset(); // its registration ends; a later change must not reach it
    }
    instance(unit).changeRaw(kAudioUnitScope_Global, 0);
    // Exactly one call: ending the temporary object's registration left the one of the other
    // object on the same property in place.
    EXPECT_EQ(toldKept, 1);
    // A listener may remove itself while it is told.
    auto self = std::make_shared<int>(0);
    // The function captures a weak pointer, because a shared one would make the listener's own
    // function keep it alive. lock() succeeds during the call since the property still holds the
    // listener. The init-capture copies the weak pointer, so resetting self below does not affect
    // it.
    kept->addPropertyListener(self, [&, self_w = std::weak_ptr<int>(self)](SonarithProperty* p, UInt32, UInt32) {
        p->removePropertyListener(self_w.lock());
    });
    self.reset();
    instance(unit).changeRaw(kAudioUnitScope_Global, 0);
    EXPECT_EQ(kept->listenerCount(), 1u);
    // The first listener was told of the same change during which the other removed itself, so
    // removal in the middle of a notification skips nobody here.
    EXPECT_EQ(toldKept, 2);
    kept.reset();
    // Destroying the property object gives up the last hold on its listener.
    EXPECT_TRUE(weakListener.expired());
}

TEST(SonarithParameter, ReadsItsDescriptionOnceAndItsValueEveryTime) {
    auto unit = recordingUnit();
    ASSERT_TRUE(unit);
    // Without a scope and element the address is global, element 0.
    auto gain = unit->parameterForID(pt_test::kGainParameter);
    EXPECT_EQ(gain->scope(), kAudioUnitScope_Global);
    EXPECT_EQ(gain->element(), 0u);
    EXPECT_EQ(gain->name(), "Gain");
    EXPECT_EQ(gain->parameterUnit(), kAudioUnitParameterUnit_Decibels);
    EXPECT_EQ(gain->minValue(), -40.0f);
    EXPECT_EQ(gain->maxValue(), 12.0f);
    EXPECT_EQ(gain->defaultValue(), 0.0f);
    EXPECT_EQ(gain->value(), 0.0f);
    // The value is asked of the unit at every call.
    AudioUnitSetParameter(unit->coreAudioUnit(), pt_test::kGainParameter, kAudioUnitScope_Global, 0, -6, 0);
    EXPECT_EQ(gain->value(), -6.0f);
    // The text contains the current value with six decimals.
    EXPECT_EQ(gain->description(), "Gain (-6.000000)");
    // The same parameter at another scope and element is another value.
    auto inputGain = unit->parameterForID(pt_test::kGainParameter, kAudioUnitScope_Input, 1);
    // Values are kept per scope and element: writing 3 at input element 1 leaves the global value
    // at -6.
    inputGain->setValue(3.0f);
    EXPECT_EQ(inputGain->value(), 3.0f);
    EXPECT_EQ(gain->value(), -6.0f);
    EXPECT_EQ(unit->parametersInScope(kAudioUnitScope_Input, 1).size(), 1u);
}
