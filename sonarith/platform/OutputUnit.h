#pragma once

// The four output units (manufacturer 'appl', type 'auou'): the HAL, default and system outputs
// play through the output device; the generic output renders only when pulled with
// AudioUnitRender. Each has one input bus, whose stream format is what its renderer delivers
// (any packed linear PCM in the host's byte order), the volume parameter 14 (linear gain, 0 to 1)
// and the is-running property 2001.
//
// A device unit opens its device on start and closes it on stop and uninitialize (so a unit can be
// made, set up and kept without holding a device). Two properties of the global scope choose
// the device, both set while the unit is stopped: 2000 (kAudioOutputUnitProperty_CurrentDevice,
// a UInt32 device ID from OutputDevice::list(); 0 for the default device, an ID that names no
// device is refused with kAudioHardwareBadDeviceError) and 'fsiz'
// (kAudioDevicePropertyBufferFrameSize, UInt32 frames a device buffer, 16 to 8192; 512 unless
// set). Read while the device is open, they answer what the device took; else what was chosen
// (2000: the default device's ID, or 0 when there is no device). The buffer size sets the
// latency (OutputDevice.h); kAudioDevicePropertyLatency ('ltnc', read-only) tells the frames
// from the renderer to the device while it is open, 0 otherwise. A chosen device that is gone or
// does not open by the next start makes start fail with that status; nothing else is played.
// The unit converts the rate (RateConverter) when the device does not run at the input's rate.
// Mono input plays on all channels of the device; more channels than the device has are mixed
// down to stereo with the ITU-R BS.775 coefficients (centre and surrounds at -3 dB; the LFE
// channel is left out, as the standard does), channels laid out in the WAVE order (L R C LFE,
// then back and side pairs).
//
// Threading: the device calls the unit on its own thread; that path allocates nothing and takes
// no lock (what the renderer does is the renderer's: the file player's never waits for its
// reader). stop() may also be called on that thread (from inside the renderer): the stream then
// ends once the buffer already delivered has played, and running() answers false at once.
// Changing the input format while the unit runs is refused.
//
// A device that is lost while the unit runs (the sound server went away) stops the unit: the
// property kAudioDevicePropertyDeviceIsAlive ('livn') reads 0 and running() false at once, and
// a thread of the unit's own (started with its first start) tells the listeners of 'livn' and of
// the is-running property, so that nothing the device's thread does reaches the caller's code. A
// listener there may stop or start the unit, but must not destroy it. Nothing is thrown on any
// thread the caller does not own. The next start opens the device afresh, and fails while there
// is still none.

#include <atomic>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "sonarith/platform/AudioUnitInstance.h"
#include "sonarith/platform/DeviceLossWatcher.h"
#include "sonarith/platform/OutputDevice.h"

namespace sonarith::detail {

class RateConverter;

class OutputUnit : public AudioUnitInstance {
public:
    // Makes a unit of one of the four output descriptions; opens no device.
    static OSStatus make(const ComponentDescription& description,
                         std::unique_ptr<AudioUnitInstance>& unit);
    ~OutputUnit() override;

    bool usesDevice() const { return _usesDevice; }
    bool running() const { return _running.load() && !_loss.lost(); }
    bool deviceLost() const { return _loss.lost(); }
    // The device stream as opened (zeros for the generic output).
    unsigned deviceRate() const { return _device.rate(); }
    unsigned deviceChannels() const { return _device.channels(); }
    unsigned deviceBufferFrames() const { return _device.bufferFrames(); }
    bool deviceOpen() const { return _device.isOpen(); }

    OSStatus getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                             AudioUnitElement element, UInt32* outSize,
                             Boolean* outWritable) override;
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
    void formatChanged(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus renderOutput(AudioUnitRenderActionFlags* ioActionFlags,
                          const AudioTimeStamp* inTimeStamp, UInt32 outputBus, UInt32 frames,
                          AudioBufferList* ioData) override;

private:
    OutputUnit(const ComponentDescription& description, bool usesDevice);

    OSStatus openDevice(unsigned rate, unsigned channels);
    bool isDeviceProperty(AudioUnitPropertyID id) const;
    OSStatus prepareForInput();
    static int deviceCallback(float* out, unsigned frames, void* self);
    void renderDevice(float* out, unsigned frames);
    // Pulls `frames` input frames (at most _chunkFrames) and writes them to `out` as float,
    // interleaved in the device's channel count.
    void pullInterleaved(float* out, unsigned frames);
    void setRunning(bool running);
    // On whichever thread found the loss (mostly the device's).
    static void deviceLostHandler(void* self);
    // Gains from `inputs` channels to `outputs` device channels (row per output).
    static std::vector<float> mixMatrix(unsigned inputs, unsigned outputs);

    const bool _usesDevice;
    std::atomic<float>& _volume;
    std::atomic<bool> _running{false};
    // Tells the listeners of a lost device: the unit stops and its 'livn' property changes.
    DeviceLossWatcher _loss{[this] {
        setRunning(false);
        notifyPropertyChanged(kAudioDevicePropertyDeviceIsAlive, kAudioUnitScope_Global, 0);
    }};
    // Set on the device thread when the renderer stops the unit; the stream then ends.
    std::atomic<bool> _endRequested{false};
    bool _endedByRenderer = false;

    OutputDevice _device;
    UInt32 _chosenDevice = 0;    // 0: the default device
    UInt32 _chosenBufferFrames;
    std::unique_ptr<RateConverter> _resampler;
    AudioStreamBasicDescription _streamFormat{}; // the input format the buffers were made for
    unsigned _chunkFrames = 0;
    std::vector<unsigned char> _inputBytes;    // the renderer's buffers
    std::vector<unsigned char> _bufferList;    // an AudioBufferList over _inputBytes
    // Gains from each input channel (columns) to each device channel (rows).
    std::vector<float> _mix;
    Float64 _sampleTime = 0;
};

// Whether the calling thread is inside a unit's device callback, an output unit's or an input
// unit's (for tests that watch the audio path); the input unit sets it around its own.
bool AudioCallbackActiveOnThisThread();
void SetAudioCallbackActiveOnThisThread(bool active);

} // namespace sonarith::detail
