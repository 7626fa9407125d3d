#pragma once

// The sound output device, reached through RtAudio: PulseAudio first (which PipeWire also
// serves), then ALSA, then JACK. The stream carries 32-bit float samples, interleaved, at the
// rate and channel count it was opened with. PULSE_SERVER chooses the PulseAudio server as for
// any PulseAudio client.
//
// Threading: open, start, stop and close belong to one controlling thread. The callback runs on
// the device's own thread between start and stop; it returns 0 to go on, or 1 to end the stream
// once what it delivered has played.

#include <memory>

#include "sonarith/units/AudioTypes.h"

class RtAudio;

namespace sonarith::detail {


class OutputDevice {
public:
    using Callback = int (*)(float* out, unsigned frames, void* userData);

    OutputDevice();
    ~OutputDevice();
    OutputDevice(const OutputDevice&) = delete;
    OutputDevice& operator=(const OutputDevice&) = delete;

    // Opens the default output device, at `rate` if the device offers it (else at the device's
    // preferred rate), with up to `channels` channels and about `frames` frames a buffer.
    // Returns kAudioHardwareNotRunningError when no API has a device that opens.
    OSStatus open(unsigned rate, unsigned channels, unsigned frames, Callback callback,
                  void* userData);
    void close();
    bool isOpen() const;

    OSStatus start();
    // Ends the stream after what was delivered has played.
    void stop();
    bool isStreamRunning() const;

    unsigned rate() const { return _rate; }
    unsigned channels() const { return _channels; }
    unsigned bufferFrames() const { return _bufferFrames; }
    // The name of the API in use ("pulse", "alsa", "jack"), empty when closed.
    const char* apiName() const;

private:
    std::unique_ptr<RtAudio> _audio;
    unsigned _rate = 0;
    unsigned _channels = 0;
    unsigned _bufferFrames = 0;
    Callback _callback = nullptr;
    void* _userData = nullptr;

    static int rtCallback(void* out, void* in, unsigned frames, double time, unsigned status,
                          void* self);
};

} // namespace sonarith::detail
