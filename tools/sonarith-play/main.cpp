// sonarith-play [--loop] FILE...: plays audio files one after another through the system output,
// showing the position, the duration, the sampling rate and the channels, until their end or
// Ctrl-C. With --loop each file plays again from its start when it ends (its delegate seeks and
// plays), until Ctrl-C.
//
// Exit status: 0 when every file played to its end; 1 when a file could not be read (the others
// still play); 2 when no output device could play; 130 after Ctrl-C.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "sonarith/files/SRAudioFilePlayer.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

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

// Loops the player: at each end it seeks to the start and plays again.
class Looper : public SRAudioFilePlayerDelegate {
public:
    void filePlayerStopped(SRAudioFilePlayer* player) override {
        if (gInterrupted) return;
        player->setCurrentFramePosition(0);
        player->play();
    }
};

void showPosition(const SRAudioFilePlayer& player, bool tty) {
    if (!tty) return;
    std::fprintf(stderr, "\r  %s / %s ", clock(player.currentPosition()).c_str(), clock(player.duration()).c_str());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char** argv) {
    bool loop = false;
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--loop") {
        loop = true;
        first = 2;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: sonarith-play [--loop] FILE...\n");
        return 64;
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    const bool tty = isatty(STDERR_FILENO);

    int status = 0;
    Looper looper;
    for (int i = first; i < argc && !gInterrupted; ++i) {
        const std::string path = argv[i];
        std::unique_ptr<SRAudioFilePlayer> player;
        try {
            player = std::make_unique<SRAudioFilePlayer>(path);
        } catch (const SonarithException& e) {
            std::fprintf(stderr, "sonarith-play: %s: cannot read this file (%s: %s)\n", path.c_str(), e.name().c_str(),
                         e.reason().c_str());
            status = 1;
            continue;
        }
        std::fprintf(stderr, "%s (%s, %g Hz, %u channel%s)\n", path.c_str(), clock(player->duration()).c_str(),
                     player->fileFormat().samplingRate(), unsigned(player->fileFormat().channelsPerFrame()),
                     player->fileFormat().channelsPerFrame() == 1 ? "" : "s");
        if (loop) player->setDelegate(&looper);
        try {
            player->play();
        } catch (const SonarithException& e) {
            std::fprintf(stderr, "sonarith-play: no output device can play (%s: %s)\n", e.name().c_str(),
                         e.reason().c_str());
            return 2;
        }
        // While looping, the player stops for a moment at each end.
        while ((player->playing() || (loop && !gInterrupted)) && !gInterrupted) {
            showPosition(*player, tty);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (gInterrupted) {
            player->setDelegate(nullptr);
            player->stop();
            if (tty) std::fputc('\n', stderr);
            return 130;
        }
        // The device still holds the last fraction of a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        showPosition(*player, tty);
        if (tty) std::fputc('\n', stderr);
    }
    return gInterrupted ? 130 : status;
}
