#pragma once

// The device input unit ('augn' 'ainp', manufacturer 'appl'): records from an input device
// (PulseAudio's sources, monitors of sinks included; else ALSA's or JACK's) and hands what it
// recorded to whoever renders its one output bus: a graph it feeds, or a caller that writes it to
// a file. It has no input bus.
//
// Its output format is 32-bit float, interleaved or one buffer per channel, at any rate and
// channel count (44100 Hz stereo, one buffer per channel, unless set); set it while the unit is
// stopped. The device is opened at that rate and channel count on start (PulseAudio converts; a
// device of another API that does not take them fails the start with
// kAudioUnitErr_FormatNotSupported) and closed on stop and uninitialize.
//
// Properties of the global scope, as on the output units: 2000 (the input device's ID, 0 for the
// default input, from OutputDevice::list(Direction::Record)), 'fsiz' (frames a device buffer, 16
// to 8192, 512 unless set), 2001 (is running), 'livn' (the device is alive) and 'ltnc' (frames
// from the device to the unit); and two of its own: kAudioInputUnitProperty_FramesAvailable
// (recorded frames not rendered yet) and kAudioInputUnitProperty_FramesDropped (frames lost
// because nobody rendered them in time: the unit keeps two seconds, at least four buffers).
//
// Threading: the device's thread stores what it records in a ring of frames that start()
// allocates; it allocates nothing and takes no lock. One thread at a time renders (reads the
// ring): a graph's audio thread, or the caller's. A render asks for any number of frames and gets
// what was recorded first, silence where there is not enough (so a caller that must not miss a
// frame asks for what FramesAvailable says). A lost device is told as on the output units: 'livn'
// reads 0 and the unit stops; a thread of the unit's own tells the listeners of 'livn' and of the
// is-running property.

#include <atomic>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "sonarith/platform/AudioUnitInstance.h"
#include "sonarith/platform/DeviceLossWatcher.h"
#include "sonarith/platform/OutputDevice.h"

namespace sonarith::detail {

class InputUnit : public AudioUnitInstance {
public:
    static OSStatus make(const ComponentDescription& description, std::unique_ptr<AudioUnitInstance>& unit);
    ~InputUnit() override;

    bool running() const { return _running.load() && !_loss.lost(); }

    OSStatus getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32* outSize, Boolean* outWritable) override;
    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData, UInt32* ioSize) override;
    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size) override;
    OSStatus uninitialize() override;
    OSStatus start() override;
    OSStatus stop() override;

protected:
    OSStatus validateFormat(AudioUnitScope scope, AudioUnitElement element,
                            const AudioStreamBasicDescription& format) override;
    OSStatus renderOutput(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                          UInt32 outputBus, UInt32 frames, AudioBufferList* ioData) override;

private:
    explicit InputUnit(const ComponentDescription& description);

    static int deviceCallback(float* samples, unsigned frames, void* self);
    static void deviceLostHandler(void* self);
    void setRunning(bool running);
    uint64_t available() const;

    std::atomic<bool> _running{false};
    // Tells the listeners of a lost device: the unit stops and its 'livn' property changes.
    DeviceLossWatcher _loss{[this] {
        setRunning(false);
        notifyPropertyChanged(kAudioDevicePropertyDeviceIsAlive, kAudioUnitScope_Global, 0);
    }};

    OutputDevice _device{OutputDevice::Direction::Record};
    UInt32 _chosenDevice = 0;
    UInt32 _chosenBufferFrames;
    // The ring: interleaved frames of the device's channel count. The device's thread moves
    // _written on, the renderer _read; each reads the other's with acquire.
    std::vector<float> _ring;
    uint64_t _ringFrames = 0;
    unsigned _channels = 0;
    std::atomic<uint64_t> _written{0};
    std::atomic<uint64_t> _read{0};
    std::atomic<uint64_t> _dropped{0};
    Float64 _sampleTime = 0;
};

} // namespace sonarith::detail
