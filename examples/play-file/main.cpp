// play-file: plays an audio file through the default output device with SRAudioFilePlayer and
// returns when the player has reached the end of the file.
//
// Usage: play-file FILE
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "sonarith/files/SRAudioFilePlayer.h"
#include "sonarith/units/SonarithStatus.h"

using sonarith::SonarithException;
using sonarith::SRAudioFilePlayer;

namespace {

// Told when playback stops. With no main-thread dispatcher given to Sonarith (a program with an
// event loop gives one: sonarith/files/MainThread.h), the player tells it on a thread of its own.
class EndOfFile : public sonarith::SRAudioFilePlayerDelegate {
public:
    void filePlayerStopped(SRAudioFilePlayer*) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopped = true;
        _changed.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait(lock, [this] { return _stopped; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _stopped = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: play-file FILE\n");
        return 2;
    }
    try {
        SRAudioFilePlayer player(argv[1]);
        EndOfFile end;
        player.setDelegate(&end);
        std::printf("%s: %.2f s, %.0f Hz, %u channels\n", argv[1], player.duration(),
                    player.fileFormat().samplingRate(), unsigned(player.fileFormat().channelsPerFrame()));
        player.play();
        end.wait();
        player.setDelegate(nullptr);
        std::printf("played to the end\n");
    } catch (const SonarithException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
