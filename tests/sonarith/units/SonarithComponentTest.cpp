// Finding components by description, listing them by kind, and their names.
#include <gtest/gtest.h>

#include "RecordingUnit.h"
#include "sonarith/units/FourCC.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithComponent.h"
#include "sonarith/units/UnitsInternal.h"

using namespace sonarith;
using namespace sonarith::detail;

using sonarith::fourcc;

namespace {

constexpr OSType kAppl = kAudioUnitManufacturer_Apple;

// A component with flags 0x5, to see the flags compared under the mask.
Component flaggedComponent() {
    // The static local registers the component on the first call alone, so every later call
    // returns the same handle. The cases below that expect exactly one "flag" component rely on
    // this.
    static const Component c = RegisterComponent(
        {kAudioUnitType_Generator, fourcc("flag"), fourcc("test"), 0x5, 0}, "Test: Flagged",
        "", [](const ComponentDescription&, std::unique_ptr<AudioUnitInstance>&) {
            return OSStatus(kAudioUnitErr_FailedInitialization); // cannot be opened
        });
    return c;
}

class SonarithComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registrations belong to the whole process, so both are made before each test body. The
        // counts in the tests below include them, whichever test runs first.
        pt_test::recordingUnitComponent();
        flaggedComponent();
    }
};

} // namespace

TEST_F(SonarithComponentTest, SystemOutputDescriptionFindsItsComponent) {
    auto c = SonarithComponent::audioUnitComponent(
        {kAudioUnitType_Output, kAudioUnitSubType_SystemOutput, kAppl, 0, 0});
    ASSERT_TRUE(c);
    const ComponentDescription d = c->componentDescription();
    EXPECT_EQ(d.componentType, fourcc("auou"));
    EXPECT_EQ(d.componentSubType, fourcc("sys "));
    EXPECT_EQ(d.componentManufacturer, fourcc("appl"));
    EXPECT_EQ(c->name(), "Sonarith: System Output");
    EXPECT_FALSE(c->infoString().empty());
}

TEST_F(SonarithComponentTest, MatchingTreatsZeroAsAnyAndComparesFlagsUnderTheMask) {
    struct Case {
        const char* name;
        ComponentDescription looking;
        UInt32 count;
    };
    // The flags cases trace the registered 0x5. Under mask 0x1, 0x5 gives 1 and the sought 0x1
    // gives 1, a match. Under mask 0x4, 0x5 gives 4 and the sought 0x0 gives 0, no match. Under
    // mask 0 both sides give 0, so the sought 0x2 matches although it differs from 0x5.
    const Case cases[] = {
        {"the four output units", {kAudioUnitType_Output, 0, 0, 0, 0}, 4},
        {"output units of appl", {kAudioUnitType_Output, 0, kAppl, 0, 0}, 4},
        {"one subtype of any type", {0, kAudioUnitSubType_GenericOutput, 0, 0, 0}, 1},
        {"exact description", {kAudioUnitType_Output, fourcc("ahal"), kAppl, 0, 0}, 1},
        {"unknown manufacturer", {kAudioUnitType_Output, 0, fourcc("nope"), 0, 0}, 0},
        {"flags under a mask that matches", {0, fourcc("flag"), 0, 0x1, 0x1}, 1},
        {"flags under a mask that differs", {0, fourcc("flag"), 0, 0x0, 0x4}, 0},
        {"flags with no mask", {0, fourcc("flag"), 0, 0x2, 0x0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SonarithComponent::countOfAudioUnitComponents(c.looking), c.count);
        // The list must agree with the count, also when nothing matches: then it is empty.
        EXPECT_EQ(SonarithComponent::audioUnitComponents(c.looking).size(), c.count);
    }
}

TEST_F(SonarithComponentTest, AllAudioUnitComponentsListsTheNineKindsOutputsFirst) {
    const auto all = SonarithComponent::allAudioUnitComponents();
    // Four output units and the flagged generator make at least five. The assertion also guards
    // the indexing and the back() call below.
    ASSERT_GE(all.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(all[i]->componentDescription().componentType, kAudioUnitType_Output);
    EXPECT_EQ(all.back()->componentDescription().componentType, kAudioUnitType_Generator);
    // The test unit's type is no audio unit kind: counted among all components, not listed.
    const ComponentDescription any{0, 0, 0, 0, 0};
    // An all-zero description matches every component, so the total exceeds the list by the
    // recording unit alone. Another component of an unlisted type left registered would break this
    // sum.
    EXPECT_EQ(SonarithComponent::countOfAudioUnitComponents(any), all.size() + 1);
    for (const auto& c : all)
        EXPECT_NE(c->componentDescription().componentType, fourcc("tstu"));
}

TEST_F(SonarithComponentTest, EnumeratorWithoutMatchStaysExhausted) {
    const ComponentDescription none{fourcc("none"), 0, 0, 0, 0};
    auto e = SonarithComponent::audioUnitComponentEnumerator(none);
    EXPECT_EQ(e->nextObject(), nullptr);
    EXPECT_EQ(e->nextObject(), nullptr);
    // Even a matching component installed afterwards does not revive it.
    const Component late = RegisterComponent(none, "Test: Late", "", nullptr);
    EXPECT_EQ(e->nextObject(), nullptr);
    // The lookup finds the late component, so the null just before it comes from the enumerator's
    // own state and not from a failed registration.
    EXPECT_TRUE(SonarithComponent::audioUnitComponent(none));
    // Left registered, it would also be counted by the test that compares the total with the list.
    UnregisterComponent(late);
    EXPECT_FALSE(SonarithComponent::audioUnitComponent(none));
}

TEST_F(SonarithComponentTest, EachLookupMakesANewObjectForTheSameComponent) {
    const ComponentDescription sys{kAudioUnitType_Output, kAudioUnitSubType_SystemOutput, kAppl, 0, 0};
    auto a = SonarithComponent::audioUnitComponent(sys);
    auto b = SonarithComponent::audioUnitComponent(sys);
    ASSERT_TRUE(a && b);
    // Comparing shared pointers compares addresses: the wrappers differ while the component handle
    // inside them is equal.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->component(), b->component());
}

TEST_F(SonarithComponentTest, UnitsThatCannotBeFoundOrOpenedAreNull) {
    EXPECT_EQ(Sonarith::audioUnitWithComponentDescription({fourcc("none"), 0, 0, 0, 0}), nullptr);
    EXPECT_EQ(SROutputUnit::audioUnitWithComponentDescription({fourcc("none"), 0, 0, 0, 0}), nullptr);
    // This component is found, but its factory returns an error. Opening it therefore gives null
    // and raises nothing, just as a failed search does.
    auto flagged = SonarithComponent::audioUnitComponent({0, fourcc("flag"), 0, 0, 0});
    ASSERT_TRUE(flagged);
    EXPECT_EQ(flagged->audioUnit(), nullptr);
}

TEST(PascalToNSString, DecodesMacRomanAndStaysInsideTheHandle) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::size_t handleSize;
        std::string text;
    };
    // The first byte is the length, counted in Mac Roman bytes and not in bytes of the result: the
    // four bytes of the third case become ten in UTF-8. In the last case the length byte says 200,
    // but a handle of 3 has room for 2 characters after it, so two are decoded.
    const Case cases[] = {
        {{5, 'A', 'p', 'p', 'l', 'e'}, 255, "Apple"},
        {{0}, 255, ""},
        {{4, 0x80, 0x8E, 0xDB, 0xA5}, 255, "\u00C4\u00E9\u20AC\u2022"},
        {{2, 0xF0, 0xFF}, 255, "\uF8FF\u02C7"},
        // A length byte larger than the handle: only what the handle holds.
        {{200, 'a', 'b'}, 3, "ab"},
    };
    for (const auto& c : cases) {
        Handle h = NewHandle(c.handleSize);
        std::copy(c.bytes.begin(), c.bytes.end(), *h);
        EXPECT_EQ(_pascalToNSString(h), c.text);
        // The handle still belongs to the caller after decoding. EXPECT_EQ does not leave the loop
        // on a mismatch, so the handle is disposed of in that case too.
        DisposeHandle(h);
    }
}
