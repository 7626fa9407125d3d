#pragma once

// A sound device, for output (the default) or, made with Direction::Record, for input:
// PulseAudio first (which PipeWire also serves), reached with libpulse (PulseServer.h says why
// not through RtAudio), then ALSA, then JACK through RtAudio. The stream carries 32-bit float
// samples, interleaved, at the rate and channel count it was opened with. PULSE_SERVER chooses
// the PulseAudio server as for any PulseAudio client.
//
// Devices: those of the first API that has a device of the direction (PulseAudio's sinks or
// sources, monitors of sinks included; else ALSA's or JACK's devices), each under an ID made from
// the API and the device's name (for PulseAudio the server's unique name, not the description
// people see), so that an ID stays with its device while other devices come and go, and names a
// device that has gone no more. ID 0 is "the default device": on PulseAudio the server's
// default at the time of the open.
//
// Buffers: on PulseAudio the server holds kPulseBuffers buffers of the size asked for ahead of
// the sink, so the latency from the callback to the sink is about that many buffers plus the
// sink's own; latencyFrames() tells what the server counts.
//
// Threading: open, start, stop, close and latencyFrames belong to one controlling thread. The
// callback runs on the device's own thread between start and stop: for output it fills the
// buffer, for input it takes what was recorded; it returns 0 to go on, or 1 to end the stream
// (output: once what it delivered has played).
//
// Losing the device: RtAudio reports its failures to an error callback here, never by an
// exception (on its own thread nobody could catch one). When the device stops taking sound (the
// sound server went away, or the stream failed) the device counts as lost: the lost handler is
// called once, on whichever thread found it (mostly the device's own); the client's callback is
// not called any more and the stream plays silence until it is closed. close() ends the loss;
// a later open() tries afresh. The same holds for input.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "sonarith/platform/PulseServer.h"
#include "sonarith/units/AudioTypes.h"

class RtAudio;

namespace sonarith::detail {

struct OutputDeviceInfo {
    UInt32 id = 0;
    std::string name;
    unsigned channels = 0;
    bool isDefault = false;
};

class OutputDevice {
public:
    using Direction = pulse::Direction;
    using Callback = int (*)(float* samples, unsigned frames, void* userData);
    using LostHandler = void (*)(void* userData);

    // How many buffers a PulseAudio server holds ahead of its sink.
    static constexpr unsigned kPulseBuffers = 3;

    explicit OutputDevice(Direction direction = Direction::Playback);
    ~OutputDevice();
    OutputDevice(const OutputDevice&) = delete;
    OutputDevice& operator=(const OutputDevice&) = delete;

    // The devices of the direction there are now; exactly one is the default when the list is
    // not empty.
    static std::vector<OutputDeviceInfo> list(Direction direction = Direction::Playback);

    // Opens the device `id` (0: the default device), at `rate` if the device offers it (else at
    // the device's preferred rate), with up to `channels` channels and `frames` frames a buffer
    // (about that many on ALSA and JACK). Returns kAudioHardwareBadDeviceError when no device has that ID
    // (any more), and kAudioHardwareNotRunningError when the device does not open (for the default device:
    // when no API has a device that opens).
    OSStatus open(UInt32 id, unsigned rate, unsigned channels, unsigned frames, Callback callback,
                  void* userData);
    // Called once when the open device is lost (see above); set before open. It must not close
    // the device: it may run on the device's own thread.
    void setLostHandler(LostHandler handler, void* userData) {
        _lostHandler = handler;
        _lostUserData = userData;
    }
    // Whether the open device has been lost.
    bool lost() const { return _lost.load(); }
    void close();
    bool isOpen() const;

    OSStatus start();
    // Ends the stream after what was delivered has played.
    void stop();
    bool isStreamRunning() const;

    // The open device's ID (0 when closed).
    UInt32 deviceID() const { return _deviceID; }
    unsigned rate() const { return _rate; }
    unsigned channels() const { return _channels; }
    unsigned bufferFrames() const { return _bufferFrames; }
    // Frames from the callback to the device (input: from the device to the callback), as the
    // sound system counts them now: on PulseAudio what the server holds and the device's own
    // latency (input: and one buffer, which a sample waits to fill), on ALSA and JACK what
    // RtAudio reports plus one buffer. 0 when closed or lost.
    unsigned latencyFrames() const;
    // The name of the API in use ("pulse", "alsa", "jack"), empty when closed.
    const char* apiName() const;

private:
    const Direction _direction;
    std::unique_ptr<pulse::Stream> _pulse; // the stream on PulseAudio, else:
    std::unique_ptr<RtAudio> _audio;
    UInt32 _deviceID = 0;
    unsigned _rate = 0;
    unsigned _channels = 0;
    unsigned _bufferFrames = 0;
    // Set (release) by start(): the callback runs the client's callback only once it sees it.
    std::atomic<bool> _started{false};
    Callback _callback = nullptr;
    void* _userData = nullptr;
    LostHandler _lostHandler = nullptr;
    void* _lostUserData = nullptr;
    std::atomic<bool> _lost{false};

    void markLost();
    OSStatus openPulse(const std::vector<pulse::Device>& devices, UInt32 id, unsigned rate, unsigned channels,
                       unsigned frames);
    static int pulseCallback(float* samples, unsigned frames, void* self);
    static void pulseFailed(void* self);
    static int rtCallback(void* out, void* in, unsigned frames, double time, unsigned status,
                          void* self);
    static void rtError(int type, const std::string& text);
    friend class DeviceErrorScope;
};

} // namespace sonarith::detail
