// sonarith-play [--loop] [--device NAME|ID] FILE...: plays audio files one after another through
// the system output (or the chosen device), showing the position, the duration, the sampling
// rate and the channels, until their end or Ctrl-C. With --loop each file plays again from its
// start when it ends (its delegate seeks and plays), until Ctrl-C. sonarith-play --list-devices
// lists the output devices.
//
// When the sound server goes away during a file, it says so and goes on with the next file, which
// plays if the server is back.
//
// Exit status: 0 when every file played to its end; 1 when a file could not be read (the others
// still play); 2 when no output device could play, the chosen one is not there, or the sound
// server went away; 64 for a wrong command line; 130 after Ctrl-C.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sonarith/files/SRAudioFilePlayer.h"
#include "sonarith/units/SonarithProperty.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
// Set on the player's notifier thread when the output device was lost.
std::atomic<bool> gLost{false};

void onInterrupt(int) { gInterrupted = 1; }

std::string clock(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    const long s = long(seconds);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// Hears the player stop: with --loop it seeks to the start and plays again at each end; a lost
// device is noted for the main loop.
class Watcher : public SRAudioFilePlayerDelegate {
public:
    explicit Watcher(bool loop) : _loop(loop) {}
    void filePlayerStopped(SRAudioFilePlayer* player) override {
        if (!_loop || gInterrupted) return;
        try {
            player->setCurrentFramePosition(0);
            player->play();
        } catch (const SonarithException&) {
            gLost = true; // the device went between the end and the new start
        }
    }
    void filePlayerLostDevice(SRAudioFilePlayer*) override { gLost = true; }

private:
    bool _loop;
};

// Whether the player's output device is gone (the sound server went away).
bool deviceLost(SRAudioFilePlayer& player) {
    if (gLost) return true;
    try {
        return player.outputUnit()->propertyForID(kAudioDevicePropertyDeviceIsAlive)->uInt32Value() == 0;
    } catch (const SonarithException&) {
        return true;
    }
}

std::string describe(const SRAudioFormat& format) {
    const unsigned channels = unsigned(format.channelsPerFrame());
    char text[64];
    std::snprintf(text, sizeof text, "%g Hz, %u channel%s", format.samplingRate(), channels,
                  channels == 1 ? "" : "s");
    return text;
}

void showPosition(const SRAudioFilePlayer& player, bool tty) {
    if (!tty) return;
    std::fprintf(stderr, "\r  %s / %s  %s ", clock(player.currentPosition()).c_str(),
                 clock(player.duration()).c_str(), describe(player.fileFormat()).c_str());
    std::fflush(stderr);
}

const char kUsage[] = "usage: sonarith-play [--loop] [--device NAME|ID] FILE...\n"
                      "       sonarith-play --list-devices\n";

int listDevices() {
    const std::vector<SROutputDevice> devices = SROutputUnit::outputDevices();
    if (devices.empty()) {
        std::fprintf(stderr, "sonarith-play: no output device\n");
        return 0;
    }
    std::printf("%-10s  %-8s  %s\n", "ID", "CHANNELS", "NAME");
    for (const SROutputDevice& d : devices)
        std::printf("%-10u  %-8u  %s%s\n", unsigned(d.deviceID), unsigned(d.channels), d.name.c_str(),
                    d.isDefault ? " (default)" : "");
    return 0;
}

// The device a --device argument names: its name, or its ID. 0 when none.
UInt32 findDevice(const std::string& wanted) {
    const std::vector<SROutputDevice> devices = SROutputUnit::outputDevices();
    for (const SROutputDevice& d : devices)
        if (d.name == wanted) return d.deviceID;
    for (const SROutputDevice& d : devices)
        if (std::to_string(d.deviceID) == wanted) return d.deviceID;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool loop = false;
    std::string deviceName;
    bool chooseDevice = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            files.insert(files.end(), argv + i + 1, argv + argc);
            break;
        } else if (arg == "--loop") {
            loop = true;
        } else if (arg == "--list-devices") {
            return listDevices();
        } else if (arg == "--device" || arg.rfind("--device=", 0) == 0) {
            if (arg == "--device") {
                if (++i == argc) {
                    std::fprintf(stderr, "sonarith-play: --device needs a device's name or ID\n%s", kUsage);
                    return 64;
                }
                deviceName = argv[i];
            } else {
                deviceName = arg.substr(9);
            }
            chooseDevice = true;
        } else if (arg == "--help" || arg == "-h") {
            std::printf("%s", kUsage);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "sonarith-play: unknown option %s\n%s", arg.c_str(), kUsage);
            return 64;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 64;
    }
    UInt32 device = 0;
    if (chooseDevice) {
        device = findDevice(deviceName);
        if (device == 0) {
            std::fprintf(stderr,
                         "sonarith-play: there is no output device \"%s\" (sonarith-play --list-devices "
                         "shows them)\n",
                         deviceName.c_str());
            return 2;
        }
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    const bool tty = isatty(STDERR_FILENO);

    int status = 0;
    Watcher watcher(loop);
    for (std::size_t i = 0; i < files.size() && !gInterrupted; ++i) {
        const std::string& path = files[i];
        std::unique_ptr<SRAudioFilePlayer> player;
        try {
            player = std::make_unique<SRAudioFilePlayer>(path);
        } catch (const SonarithException& e) {
            std::fprintf(stderr, "sonarith-play: %s: %s\n", path.c_str(), e.what());
            status = 1;
            continue;
        }
        std::fprintf(stderr, "%s (%s, %s)\n", path.c_str(), clock(player->duration()).c_str(),
                     describe(player->fileFormat()).c_str());
        player->setDelegate(&watcher);
        gLost = false;
        try {
            if (device != 0)
                player->outputUnit()->propertyForID(kAudioOutputUnitProperty_CurrentDevice)->setValue(&device);
            player->play();
        } catch (const SonarithException& e) {
            std::fprintf(stderr, "sonarith-play: %s\n", e.what());
            return 2;
        }
        // While looping, the player stops for a moment at each end.
        while ((player->playing() || (loop && !gLost)) && !gInterrupted && !gLost) {
            showPosition(*player, tty);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (gInterrupted) {
            player->setDelegate(nullptr);
            player->stop();
            if (tty) std::fputc('\n', stderr);
            return 130;
        }
        if (deviceLost(*player)) {
            player->setDelegate(nullptr);
            if (tty) std::fputc('\n', stderr);
            std::fprintf(stderr, "sonarith-play: %s: the sound server went away\n", path.c_str());
            status = 2;
            continue;
        }
        // The device still holds the last fraction of a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        showPosition(*player, tty);
        if (tty) std::fputc('\n', stderr);
    }
    return gInterrupted ? 130 : status;
}
