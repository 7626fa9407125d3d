#pragma once

// The PulseAudio server (the one PULSE_SERVER names, else the user's) reached with libpulse:
// its sinks and sources with the server's defaults, asked over a connection that lasts one call,
// and Stream, one playback or record stream on a device of the server's naming.
//
// RtAudio 5.2's PulseAudio backend is not used: it lists devices by description only (two sinks
// of one description become one device, and the first of them does not open), takes its default
// from its own order rather than the server, leaves the server's buffer at its default whatever
// the buffer size asked for (130 ms and more), and reports no latency.
//
// Threading: any thread but an audio thread (every call waits for the server). Nothing is shared
// between calls.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sonarith::detail::pulse {

enum class Direction { Playback, Record };

struct Device {
    uint32_t index = 0;
    std::string name;        // the server's name for it, unique
    std::string description; // what people see, and RtAudio's name for it
    unsigned channels = 0;
    unsigned rate = 0;
    bool isDefault = false;
    bool isMonitor = false; // a source that records a sink
};

// The sinks (Playback) or sources (Record) in the server's order, the server's default marked;
// nullopt when the server cannot be reached.
std::optional<std::vector<Device>> devices(Direction direction);

// One playback or record stream of 32-bit float samples, interleaved, on a device of the server.
//
// Threading: open, start, stop, close and latency belong to one controlling thread. Between start
// and stop the stream's own thread calls the callback for every buffer (playback: it fills
// `frames` frames; record: it takes the frames read); it returns 0 to go on, or 1 to end the
// stream (playback: once what was delivered has played). The thread allocates nothing and takes
// no lock of ours; libpulse's own calls wait for the server, as every sound API's do. When a
// write or a read fails (the server went away) the failure handler is called once on the
// stream's thread, the callback no more, and the thread idles until stop.
class Stream {
public:
    using Callback = int (*)(float* samples, unsigned frames, void* userData);
    using FailureHandler = void (*)(void* userData);

    Stream() = default;
    ~Stream() { close(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Connects to the device of that name (empty: the server's default). A playback stream asks
    // the server to hold `buffers` buffers of `frames` frames ahead of the device, so that a sample
    // reaches it about frames x buffers later; a record stream gets its frames `frames` at a
    // time. Returns "" or why not.
    std::string open(Direction direction, const std::string& device, unsigned rate, unsigned channels,
                     unsigned frames, unsigned buffers, Callback callback, void* userData,
                     FailureHandler failed, void* failedUserData);
    void close();
    bool isOpen() const { return _simple != nullptr; }

    void start();
    // Waits for the stream's thread to end; a playback stream then plays what it holds.
    void stop();
    // Between start and stop, until the callback ended the stream.
    bool isRunning() const { return _running.load(); }

    // Microseconds from the callback to the device (playback) or from the device to the callback
    // (record), as the server counts them now; nullopt when closed or the server cannot tell.
    std::optional<uint64_t> latency() const;

private:
    void run();

    void* _simple = nullptr; // pa_simple
    Direction _direction = Direction::Playback;
    unsigned _rate = 0, _channels = 0, _frames = 0;
    std::vector<float> _buffer;
    Callback _callback = nullptr;
    void* _userData = nullptr;
    FailureHandler _failed = nullptr;
    void* _failedUserData = nullptr;
    std::thread _thread;
    std::atomic<bool> _quit{false};
    std::atomic<bool> _running{false};
    std::atomic<bool> _broken{false};
};

} // namespace sonarith::detail::pulse
