// sonarith-rec, the command-line recorder, against the private PulseAudio server: it records the
// monitor of the null sink while an output unit plays a tone there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "FileTestSupport.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithProperty.h"
#include "support/PulseTestServer.h"
#include "support/ReadAudioFile.h"
#include "support/ToneRenderer.h"

#ifdef SONARITH_REC_PATH

using namespace std::chrono_literals;

namespace {

// Runs a command; its exit status and what it printed.
std::pair<int, std::string> run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {-1, out};
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A 440 Hz tone through the system output for as long as it lives (at most a minute).
struct TonePlayer {
    TonePlayer() {
        const auto format = pt_test::float64Stereo(44100);
        unit = SROutputUnit::systemOutputUnit();
        unit->initialize();
        unit->setInputRenderer(std::make_shared<pt_test::ToneRenderer>(format, 440.0, 44100 * 60, 0.5),
                               nullptr);
        unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0)->setValue(&format);
        unit->start();
    }
    ~TonePlayer() { unit->uninitialize(); }
    std::shared_ptr<SROutputUnit> unit;
};

// The pitch of the middle of a recording.
double middlePitch(const std::vector<double>& s, double rate) {
    if (s.size() < 1000) return 0;
    return filetest::measuredFrequency(std::vector<double>(s.begin() + s.size() / 4, s.end() - s.size() / 4),
                                       rate);
}

class RecorderTool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pt_test::requirePulseServer(), ""); }
    filetest::ScratchFolder dir;
    const std::string tool = SONARITH_REC_PATH;
};

} // namespace

TEST_F(RecorderTool, RecordsWhatIsPlayedForTheSecondsAskedOrUntilCtrlC) {
    TonePlayer player;
    // By the device's name, in the type of the extension; then the default device until Ctrl-C
    // (a termination signal ends it the same way), the file complete.
    const std::string wav = dir.file("tone.wav");
    ASSERT_EQ(run(tool + " --device 'Monitor of Null Output' --seconds 1 '" + wav + "' 2>&1").first, 0);
    const ReadBackSound first = readAudioFileAsDoubles(wav);
    EXPECT_EQ(first.samplingRate, 44100);
    EXPECT_EQ(first.samples.size(), 44100u);
    EXPECT_NEAR(middlePitch(first.samples, 44100), 440.0, 1.0);

    const std::string flac = dir.file("until.flac");
    const auto [status, said] = run("timeout --preserve-status -s INT 1.5 " + tool + " '" + flac + "' 2>&1");
    EXPECT_EQ(status, 130) << said;
    const ReadBackSound second = readAudioFileAsDoubles(flac);
    EXPECT_GT(second.samples.size(), 22050u);
    EXPECT_NEAR(middlePitch(second.samples, 44100), 440.0, 1.0);
}

TEST_F(RecorderTool, ReportsWhatItCannotDo) {
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        const char* says;
    };
    for (const Case& c :
         {Case{"unknown device", "--device nowhere '" + dir.file("a.wav") + "'", 2, "no input device"},
          Case{"unknown extension", "'" + dir.file("a.xyz") + "'", 1, "no file type"},
          Case{"no folder", "--seconds 1 '" + dir.file("none/a.wav") + "'", 1, "cannot write"},
          Case{"seconds not a number", "--seconds soon '" + dir.file("a.wav") + "'", 64, "--seconds"},
          Case{"no file", "", 64, "usage"}}) {
        SCOPED_TRACE(c.name);
        const auto [status, said] = run(tool + " " + c.arguments + " 2>&1");
        EXPECT_EQ(status, c.status) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

// The sound server goes away while the tool records: it says so, ends with status 2, and the
// file keeps what was recorded.
TEST_F(RecorderTool, KeepsWhatItRecordedWhenTheSoundServerGoesAway) {
    const std::string wav = dir.file("away.wav");
    std::pair<int, std::string> result{-1, ""};
    {
        TonePlayer player;
        std::thread recorder([&] { result = run(tool + " --seconds 20 '" + wav + "' 2>&1"); });
        // Half a second of 16-bit stereo written (into the file that takes the name's place once
        // complete), and the server goes.
        auto written = [&] {
            std::uintmax_t largest = 0;
            std::error_code error;
            for (const std::string& name : dir.entries())
                largest = std::max(largest, std::filesystem::file_size(dir.file(name), error));
            return largest;
        };
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline && written() < 44100 * 2)
            std::this_thread::sleep_for(10ms);
        EXPECT_GE(written(), 44100u * 2);
        EXPECT_EQ(pt_test::stopPulseServer(), "");
        recorder.join();
    }
    ASSERT_EQ(pt_test::restartPulseServer(), "");
    EXPECT_EQ(result.first, 2) << result.second;
    EXPECT_NE(result.second.find("went away"), std::string::npos) << result.second;
    const ReadBackSound kept = readAudioFileAsDoubles(wav);
    EXPECT_GT(kept.samples.size(), 22050u) << result.second;
    EXPECT_NEAR(middlePitch(kept.samples, 44100), 440.0, 1.0);
}

#endif
