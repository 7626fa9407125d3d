#pragma once

// The sound output device, reached through RtAudio: PulseAudio first (which PipeWire also
// serves), then ALSA, then JACK. The stream carries 32-bit float samples, interleaved, at the
// rate and channel count it was opened with. PULSE_SERVER chooses the PulseAudio server as for
// any PulseAudio client.
//
// Devices: those of the first API that has an output device (PulseAudio's sinks, else ALSA's or
// JACK's devices), each under an ID made from the API and the device's name, so that an ID stays
// with its device while other devices come and go, and names a device that has gone no more. ID 0
// is "the default device".
//
// Threading: open, start, stop and close belong to one controlling thread. The callback runs on
// the device's own thread between start and stop; it returns 0 to go on, or 1 to end the stream
// once what it delivered has played.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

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
    using Callback = int (*)(float* out, unsigned frames, void* userData);

    OutputDevice();
    ~OutputDevice();
    OutputDevice(const OutputDevice&) = delete;
    OutputDevice& operator=(const OutputDevice&) = delete;

    // The output devices there are now; exactly one is the default when the list is not empty.
    static std::vector<OutputDeviceInfo> list();

    // Opens the device `id` (0: the default device), at `rate` if the device offers it (else at
    // the device's preferred rate), with up to `channels` channels and about `frames` frames a
    // buffer. Returns kAudioHardwareBadDeviceError when no device has that ID (any more), and
    // kAudioHardwareNotRunningError when the device does not open (for the default device: when
    // no API has a device that opens).
    OSStatus open(UInt32 id, unsigned rate, unsigned channels, unsigned frames, Callback callback,
                  void* userData);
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
    // The name of the API in use ("pulse", "alsa", "jack"), empty when closed.
    const char* apiName() const;

private:
    std::unique_ptr<RtAudio> _audio;
    UInt32 _deviceID = 0;
    unsigned _rate = 0;
    unsigned _channels = 0;
    unsigned _bufferFrames = 0;
    // Set (release) by start(): the callback runs the client's callback only once it sees it.
    std::atomic<bool> _started{false};
    Callback _callback = nullptr;
    void* _userData = nullptr;

    static int rtCallback(void* out, void* in, unsigned frames, double time, unsigned status,
                          void* self);
};

} // namespace sonarith::detail
