// Output devices: the list, choosing a device and the buffer size on a device unit, and when the
// unit holds its device. Checked against the private PulseAudio server: its sinks and the streams
// (sink inputs) that play into them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "sonarith/platform/AudioUnitInstance.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithProperty.h"
#include "support/PulseTestServer.h"
#include "support/ToneRenderer.h"

using namespace std::chrono_literals;
using namespace sonarith;
using namespace sonarith::detail;

namespace {

// What a pactl command prints, against the server PULSE_SERVER names.
std::string pactl(const std::string& args) {
    std::string out;
    // The command goes through the shell and its error output is dropped, so a pactl that fails or
    // cannot be run yields an empty or partial string, never an exception. Callers tell failure
    // from success by the text alone.
    if (FILE* p = popen(("pactl " + args + " 2>/dev/null").c_str(), "r")) {
        // Lines longer than 511 characters arrive in pieces; appending without a separator joins
        // them again.
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

// The sink index of each stream playing on the server.
std::vector<std::string> streamSinks() {
    std::vector<std::string> sinks;
    std::istringstream lines(pactl("list short sink-inputs"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, sink;
        // In the short listing the first field is the stream's own index and the second the index
        // of its sink. Indexes stay text, so they compare directly with what sinkIndex returns.
        if (fields >> index >> sink) sinks.push_back(sink);
    }
    return sinks;
}

// Maps a sink's name, not its description, to its current index. An unknown name gives "", which
// can match no entry of streamSinks, because that list holds only non-empty fields.
std::string sinkIndex(const std::string& name) {
    std::istringstream lines(pactl("list short sinks"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, sinkName;
        if (fields >> index >> sinkName && sinkName == name) return index;
    }
    return "";
}

// Counts the frames the unit asks for in each call.
class FrameCounter : public SonarithInputRenderer {
public:
    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames, AudioBufferList* out,
                              AudioUnitRenderActionFlags*, void*) override {
        UInt32 seen = largest.load();
        // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
        // the stored value is at least frames: with 512 stored, a call for 256 never enters it,
        // and one for 1024 replaces it.
        while (frames > seen && !largest.compare_exchange_weak(seen, frames)) {
        }
        // Counted after the maximum is updated, so a test that sees four calls also sees the
        // largest size among them.
        calls.fetch_add(1);
        // Zero bytes are silence in integer and floating-point samples alike, so this holds
        // whatever format the unit is given.
        for (UInt32 b = 0; b < out->mNumberBuffers; ++b) {
            std::memset(out->mBuffers[b].mData, 0, out->mBuffers[b].mDataByteSize);
        }
        return noErr;
    }
    std::atomic<UInt32> largest{0};
    std::atomic<int> calls{0};
};

UInt32 readUInt32(SROutputUnit& unit, AudioUnitPropertyID id) {
    UInt32 value = 0;
    unit.propertyForID(id, kAudioUnitScope_Global, 0)->getValue(&value);
    return value;
}

// Uses the C call rather than the property wrapper, so that a refusal comes back as a status to
// compare; the wrapper's setValue raises a SonarithException instead.
OSStatus writeUInt32(SROutputUnit& unit, AudioUnitPropertyID id, UInt32 value) {
    return AudioUnitSetProperty(unit.coreAudioUnit(), id, kAudioUnitScope_Global, 0, &value,
                                sizeof value);
}

// A second sink on the private server, not the default, for the time of a test.
class SecondSink {
public:
    explicit SecondSink(const std::string& description = "Second") {
        // Two layers of quoting keep a description with a space in one piece. For "Null Output"
        // the shell hands pactl the single argument sink_properties='device.description="Null
        // Output"', and the inner quotes are left for the server's own parsing.
        _module = pactl("load-module module-null-sink sink_name=pt_second rate=44100 channels=2 "
                        "\"sink_properties='device.description=\\\"" +
                        description + "\\\"'\"");
        // On success pactl prints the module's index and a newline, and the index is what
        // unloading needs. With empty output find_last_not_of gives npos, npos + 1 wraps to 0, and
        // the string stays empty, which loaded() reports as a failure.
        _module.erase(_module.find_last_not_of("\n ") + 1);
    }
    ~SecondSink() { remove(); }
    void remove() {
        if (!_module.empty()) pactl("unload-module " + _module);
        // Forgetting the index makes a second call do nothing, so a test may remove the sink
        // midway and the destructor will not unload it again.
        _module.clear();
    }
    bool loaded() const { return !_module.empty(); }

private:
    std::string _module;
};

class OutputDeviceChoice : public ::testing::Test {
protected:
    // An empty string means the server is ready; any other text is shown as the failure. A fatal
    // failure here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(pt_test::requirePulseServer(), ""); }

    // A device unit set up to play silence, not started.
    std::shared_ptr<SROutputUnit> makeUnit(std::shared_ptr<FrameCounter> renderer) {
        auto unit = SROutputUnit::HALOutputUnit();
        // ASSERT_TRUE returns void and cannot be used in a function with a result, so a missing
        // unit is recorded here and returned as null; each caller asserts on it before going on.
        EXPECT_TRUE(unit);
        if (!unit) return unit;
        unit->initialize();
        unit->setInputRenderer(std::move(renderer), nullptr);
        const auto format = pt_test::float64Stereo(44100);
        unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0)
            ->setValue(&format);
        return unit;
    }
};

// Looks a device up by its description and gives the first match or null. The pointer leads into
// the caller's vector, so it is valid only while that vector lives unchanged.
const SROutputDevice* findDevice(const std::vector<SROutputDevice>& devices, const std::string& name) {
    auto it = std::find_if(devices.begin(), devices.end(),
                           [&](const SROutputDevice& d) { return d.name == name; });
    return it == devices.end() ? nullptr : &*it;
}

} // namespace

TEST_F(OutputDeviceChoice, ListsThePlayingDevicesWithOneDefault) {
    SecondSink second;
    ASSERT_TRUE(second.loaded());
    const auto devices = SROutputUnit::outputDevices();
    ASSERT_EQ(devices.size(), 2u) << "the two sinks, and no monitor source";
    EXPECT_EQ(std::count_if(devices.begin(), devices.end(),
                            [](const SROutputDevice& d) { return d.isDefault; }),
              1);
    const SROutputDevice* null = findDevice(devices, "Null Output");
    const SROutputDevice* other = findDevice(devices, "Second");
    ASSERT_TRUE(null && other);
    EXPECT_TRUE(null->isDefault);
    EXPECT_EQ(null->channels, 2u);
    // 0 must stay free as an ID: written as the current device, it selects the default one.
    EXPECT_NE(null->deviceID, 0u);
    EXPECT_NE(null->deviceID, other->deviceID);
    // A device keeps its ID while others come and go.
    second.remove();
    // A new vector rather than a refreshed one, because null still points into devices.
    const auto after = SROutputUnit::outputDevices();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].deviceID, null->deviceID);
    // A unit told nothing plays through the default device.
    auto unit = SROutputUnit::systemOutputUnit();
    ASSERT_TRUE(unit);
    // Without any choice the property reads as the real ID of the default device, not as 0.
    EXPECT_EQ(readUInt32(*unit, kAudioOutputUnitProperty_CurrentDevice), null->deviceID);
}

TEST_F(OutputDeviceChoice, OpensTheDeviceOnStartAndClosesItOnStopAndUninitialize) {
    auto renderer = std::make_shared<FrameCounter>();
    ASSERT_TRUE(streamSinks().empty());
    auto unit = makeUnit(renderer);
    ASSERT_TRUE(unit);
    EXPECT_TRUE(streamSinks().empty()) << "made and initialised: no stream yet";
    // The second round shows that a stopped unit can be started again without being initialised
    // anew. The streams are counted without waiting, so start and stop must have taken effect on
    // the server by the time they return.
    for (int round = 0; round < 2; ++round) {
        unit->start();
        EXPECT_EQ(streamSinks().size(), 1u);
        unit->stop();
        EXPECT_TRUE(streamSinks().empty());
    }
    unit->start();
    EXPECT_EQ(streamSinks().size(), 1u);
    // No stop comes first: uninitialize alone has to end the stream and the running state.
    unit->uninitialize();
    EXPECT_TRUE(streamSinks().empty());
    EXPECT_FALSE(unit->running());
}

TEST_F(OutputDeviceChoice, PlaysThroughTheChosenDeviceWithTheChosenBufferSize) {
    SecondSink second;
    ASSERT_TRUE(second.loaded());
    const SROutputDevice* other = nullptr;
    const auto devices = SROutputUnit::outputDevices();
    other = findDevice(devices, "Second");
    ASSERT_TRUE(other);
    // One size on each side of the 512 a unit reports when none is set, so neither can pass by
    // being the default.
    for (UInt32 frames : {256u, 2048u}) {
        SCOPED_TRACE(frames);
        auto renderer = std::make_shared<FrameCounter>();
        auto unit = makeUnit(renderer);
        ASSERT_TRUE(unit);
        // Both choices are written before the start, since the buffer size is refused while the
        // device plays. They are read back before and after it, to show that opening the device
        // does not alter them.
        EXPECT_EQ(writeUInt32(*unit, kAudioOutputUnitProperty_CurrentDevice, other->deviceID), noErr);
        EXPECT_EQ(writeUInt32(*unit, kAudioDevicePropertyBufferFrameSize, frames), noErr);
        EXPECT_EQ(readUInt32(*unit, kAudioOutputUnitProperty_CurrentDevice), other->deviceID);
        EXPECT_EQ(readUInt32(*unit, kAudioDevicePropertyBufferFrameSize), frames);
        unit->start();
        EXPECT_EQ(streamSinks(), std::vector<std::string>{sinkIndex("pt_second")});
        EXPECT_EQ(readUInt32(*unit, kAudioOutputUnitProperty_CurrentDevice), other->deviceID);
        EXPECT_EQ(readUInt32(*unit, kAudioDevicePropertyBufferFrameSize), frames);
        // The limit keeps a silent device from hanging the test. If no call ever comes, largest
        // stays 0 and the comparison below fails.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (renderer->calls.load() < 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        unit->stop();
        // Equality with the maximum says two things: no call asked for more than the chosen size,
        // and at least one asked for exactly that.
        EXPECT_EQ(renderer->largest.load(), frames) << "the renderer is asked for device buffers";
        unit->uninitialize();
    }
    // Back to the default device.
    auto unit = makeUnit(std::make_shared<FrameCounter>());
    ASSERT_TRUE(unit);
    // The other device is chosen first, so that writing 0 has a choice to undo; a new unit would
    // play on pt_null anyway.
    EXPECT_EQ(writeUInt32(*unit, kAudioOutputUnitProperty_CurrentDevice, other->deviceID), noErr);
    EXPECT_EQ(writeUInt32(*unit, kAudioOutputUnitProperty_CurrentDevice, 0), noErr);
    unit->start();
    EXPECT_EQ(streamSinks(), std::vector<std::string>{sinkIndex("pt_null")});
    unit->uninitialize();
}

TEST_F(OutputDeviceChoice, RefusesWhatCannotBeChosen) {
    auto renderer = std::make_shared<FrameCounter>();
    auto unit = makeUnit(renderer);
    ASSERT_TRUE(unit);
    // The search starts at 1 because 0 would be accepted as the default device.
    UInt32 unknown = 1;
    for (const SROutputDevice& d : SROutputUnit::outputDevices())
        if (d.deviceID == unknown) ++unknown;
    struct Case {
        const char* name;
        AudioUnitPropertyID id;
        UInt32 value;
        OSStatus status;
    };
    // 8 frames and 1 << 20, that is 1048576, lie on either side of the accepted range, which
    // includes the 256 and 2048 used in the test above.
    for (const Case& c : {Case{"unknown device", kAudioOutputUnitProperty_CurrentDevice, unknown,
                               kAudioHardwareBadDeviceError},
                          Case{"buffer too small", kAudioDevicePropertyBufferFrameSize, 8,
                               kAudioUnitErr_InvalidPropertyValue},
                          Case{"buffer too large", kAudioDevicePropertyBufferFrameSize, 1 << 20,
                               kAudioUnitErr_InvalidPropertyValue}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeUInt32(*unit, c.id, c.value), c.status);
    }
    EXPECT_THROW(unit->propertyForID(kAudioOutputUnitProperty_CurrentDevice)->setValue(&unknown),
                 SonarithException);
    // The refused values changed nothing.
    EXPECT_EQ(readUInt32(*unit, kAudioDevicePropertyBufferFrameSize), 512u);
    // Not while the device plays; and the generic output has no device.
    unit->start();
    // 1024 lies between sizes accepted on a stopped unit, so the refusal is due to the playing
    // device and not to the value.
    EXPECT_EQ(writeUInt32(*unit, kAudioDevicePropertyBufferFrameSize, 1024),
              kAudioUnitErr_CannotDoInCurrentContext);
    unit->uninitialize();
    auto generic = SROutputUnit::genericOutputUnit();
    ASSERT_TRUE(generic);
    // A device unit accepts 0 here, so this status shows that the generic unit lacks the property
    // itself.
    EXPECT_EQ(writeUInt32(*generic, kAudioOutputUnitProperty_CurrentDevice, 0),
              kAudioUnitErr_InvalidProperty);
}

TEST_F(OutputDeviceChoice, AChosenDeviceThatHasGoneFailsTheStartAndTheUnitStaysUsable) {
    SecondSink second;
    ASSERT_TRUE(second.loaded());
    const auto devices = SROutputUnit::outputDevices();
    const SROutputDevice* other = findDevice(devices, "Second");
    ASSERT_TRUE(other);
    auto renderer = std::make_shared<FrameCounter>();
    auto unit = makeUnit(renderer);
    ASSERT_TRUE(unit);
    EXPECT_EQ(writeUInt32(*unit, kAudioOutputUnitProperty_CurrentDevice, other->deviceID), noErr);
    // The device goes after it was accepted, so the write succeeds and only the start can find it
    // missing.
    second.remove();
    // The same failure is checked at both levels: the C call returns the status, and the wrapper's
    // start raises it with the code as text and the ID in the message.
    EXPECT_EQ(AudioOutputUnitStart(unit->coreAudioUnit()), kAudioHardwareBadDeviceError);
    try {
        unit->start();
        ADD_FAILURE() << "started a device that has gone";
    } catch (const SonarithException& e) {
        EXPECT_EQ(e.code(), "!dev");
        EXPECT_EQ(e.what(), "cannot open the device (no output device has the ID " + std::to_string(other->deviceID) + ")");
    }
    EXPECT_FALSE(unit->running());
    EXPECT_TRUE(streamSinks().empty());
    EXPECT_EQ(renderer->calls.load(), 0);
    // Going back to the default device is enough to recover: the same unit starts without being
    // initialised or given its renderer again.
    EXPECT_EQ(writeUInt32(*unit, kAudioOutputUnitProperty_CurrentDevice, 0), noErr);
    unit->start();
    EXPECT_TRUE(unit->running());
    unit->uninitialize();
}

// Two sinks of one description are two devices; the default is the one the server names, also
// when that changes, and each plays where its ID says.
TEST_F(OutputDeviceChoice, TheDefaultIsTheServersAndSinksOfOneDescriptionStayApart) {
    const auto before = SROutputUnit::outputDevices();
    ASSERT_EQ(before.size(), 1u);
    // Taken while the null sink is the only device, because afterwards the names no longer tell
    // the two apart.
    const UInt32 first = before[0].deviceID;
    SecondSink twin("Null Output");
    ASSERT_TRUE(twin.loaded());
    struct Case {
        const char* defaultSink;
        const char* playsOn;
    };
    // The null sink comes last, so a full run leaves the server with the default that the other
    // tests expect.
    for (const Case c : {Case{"pt_second", "pt_second"}, Case{"pt_null", "pt_null"}}) {
        SCOPED_TRACE(c.defaultSink);
        pactl(std::string("set-default-sink ") + c.defaultSink);
        const auto devices = SROutputUnit::outputDevices();
        ASSERT_EQ(devices.size(), 2u);
        EXPECT_EQ(devices[0].name, "Null Output");
        EXPECT_EQ(devices[1].name, "Null Output");
        EXPECT_NE(devices[0].deviceID, devices[1].deviceID);
        const auto isDefault =
            std::find_if(devices.begin(), devices.end(), [](const SROutputDevice& d) { return d.isDefault; });
        ASSERT_NE(isDefault, devices.end());
        // Both sides must agree: with pt_second as default the flagged ID must differ from first,
        // with pt_null it must equal it.
        EXPECT_EQ(isDefault->deviceID == first, std::string(c.defaultSink) == "pt_null");
        auto unit = makeUnit(std::make_shared<FrameCounter>());
        ASSERT_TRUE(unit);
        EXPECT_EQ(readUInt32(*unit, kAudioOutputUnitProperty_CurrentDevice), isDefault->deviceID);
        unit->start();
        EXPECT_EQ(streamSinks(), std::vector<std::string>{sinkIndex(c.playsOn)});
        EXPECT_EQ(readUInt32(*unit, kAudioOutputUnitProperty_CurrentDevice), isDefault->deviceID);
        // The unit is stopped but stays initialised, so the choice below is made on the same unit
        // and applies at its next start.
        unit->stop();
        // The other one, chosen by its ID.
        const UInt32 other =
            devices[0].deviceID == isDefault->deviceID ? devices[1].deviceID : devices[0].deviceID;
        EXPECT_EQ(writeUInt32(*unit, kAudioOutputUnitProperty_CurrentDevice, other), noErr);
        unit->start();
        // An explicit choice wins over the server's default: in the first case the default is
        // pt_second and the stream must be on pt_null, in the second the reverse.
        EXPECT_EQ(streamSinks(), std::vector<std::string>{sinkIndex(
                                     std::string(c.playsOn) == "pt_null" ? "pt_second" : "pt_null")});
        unit->uninitialize();
    }
}
