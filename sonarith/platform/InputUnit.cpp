/*
 * Records from an input device into a ring of frames and hands them out, oldest first, to whoever
 * renders the unit's output bus. deviceCallback appends on the device's thread and renderOutput
 * takes on the renderer's; the two share the ring and two frame counts that only grow between
 * starts, so their difference is what is waiting. start() opens the device, checks that it took
 * the unit's format, sizes the ring and resets the counts before the device's thread may run.
 * Device, buffer size and format are refused while the unit runs, so a change takes effect at the
 * next start. A lost device also counts as not running, which lets start() open it again.
 */
#include "sonarith/platform/InputUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sonarith/platform/ComponentRegistry.h"
#include "sonarith/platform/OutputUnit.h"
#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

namespace {

constexpr unsigned kDeviceBufferFrames = 512;
constexpr unsigned kMinDeviceBufferFrames = 16;
constexpr unsigned kMaxDeviceBufferFrames = 8192;

OSStatus makeInputUnit(const ComponentDescription& d, std::unique_ptr<AudioUnitInstance>& unit) {
    return InputUnit::make(d, unit);
}

const ComponentRegistration kDeviceInput(
    {kAudioUnitType_Generator, kAudioUnitSubType_DeviceInput, kAudioUnitManufacturer_Apple, 0, 0},
    "Sonarith: Device Input", "Records from an input device (PulseAudio, ALSA or JACK)", makeInputUnit);

// Says nothing about interleaving, because renderOutput handles both layouts.
bool isFloat32(const AudioStreamBasicDescription& f) {
    return (f.mFormatFlags & kAudioFormatFlagIsFloat) && f.mBitsPerChannel == 32;
}

} // namespace

InputUnit::InputUnit(const ComponentDescription& description)
    : AudioUnitInstance(description, 0, 1), _chosenBufferFrames(kDeviceBufferFrames) {
    // Set before any open, so a loss found by the device's thread has somewhere to go.
    _device.setLostHandler(&InputUnit::deviceLostHandler, this);
}

InputUnit::~InputUnit() {
    // The device first: its thread may still report a loss to the watcher.
    _device.close();
    _loss.stop();
}

OSStatus InputUnit::make(const ComponentDescription& d, std::unique_ptr<AudioUnitInstance>& unit) {
    if (d.componentType != kAudioUnitType_Generator || d.componentSubType != kAudioUnitSubType_DeviceInput)
        return badComponentSelector;
    unit.reset(new InputUnit(d));
    return noErr;
}

// ---- A lost device ---------------------------------------------------------------------------

void InputUnit::deviceLostHandler(void* self) {
    // Only passes the report on: the listeners are told by the callback given to _loss, not on the
    // thread that found the loss.
    static_cast<InputUnit*>(self)->_loss.reportLoss();
}

// The exchange lets only the call that really changes the flag notify. A stop() after the loss
// callback has already cleared it tells the listeners nothing a second time.
void InputUnit::setRunning(bool running) {
    if (_running.exchange(running) != running)
        notifyPropertyChanged(kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0);
}

// ---- Properties ------------------------------------------------------------------------------

namespace {

// Decides which IDs this class answers itself; the rest go to the base class. An ID added here
// also needs a case in getProperty, or it reads as 0 with noErr.
bool isOwnProperty(AudioUnitPropertyID id) {
    switch (id) {
    case kAudioOutputUnitProperty_CurrentDevice:
    case kAudioDevicePropertyBufferFrameSize:
    case kAudioOutputUnitProperty_IsRunning:
    case kAudioDevicePropertyDeviceIsAlive:
    case kAudioDevicePropertyLatency:
    case kAudioInputUnitProperty_FramesAvailable:
    case kAudioInputUnitProperty_FramesDropped:
        return true;
    default:
        return false;
    }
}

bool isWritable(AudioUnitPropertyID id) {
    return id == kAudioOutputUnitProperty_CurrentDevice || id == kAudioDevicePropertyBufferFrameSize;
}

} // namespace

// The acquire pairs with the release in deviceCallback, so the samples of every frame counted here
// are visible to the renderer. _read can be relaxed for the renderer, which is the thread that
// moves it on. With 1500 written and 1000 read, 500 are waiting.
uint64_t InputUnit::available() const {
    return _written.load(std::memory_order_acquire) - _read.load(std::memory_order_relaxed);
}

// Either out pointer may be null; getProperty and setProperty pass null for both to use this as
// their scope and element check.
OSStatus InputUnit::getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    UInt32* outSize, Boolean* outWritable) {
    if (!isOwnProperty(id))
        return AudioUnitInstance::getPropertyInfo(id, scope, element, outSize, outWritable);
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (element != 0) return kAudioUnitErr_InvalidElement;
    if (outSize) *outSize = sizeof(UInt32);
    if (outWritable) *outWritable = isWritable(id);
    return noErr;
}

OSStatus InputUnit::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                void* outData, UInt32* ioSize) {
    if (!isOwnProperty(id)) return AudioUnitInstance::getProperty(id, scope, element, outData, ioSize);
    if (OSStatus s = getPropertyInfo(id, scope, element, nullptr, nullptr)) return s;
    if (!outData || !ioSize) return paramErr;
    if (*ioSize < sizeof(UInt32)) return kAudioUnitErr_InvalidPropertyValue;
    UInt32 value = 0;
    switch (id) {
    case kAudioOutputUnitProperty_CurrentDevice:
        // An open device reports its real ID even when the default (0) was chosen. While closed, a
        // choice of 0 is resolved to the present default, and stays 0 if no input device is
        // listed.
        if (_device.isOpen()) {
            value = _device.deviceID();
        } else if (_chosenDevice != 0) {
            value = _chosenDevice;
        } else {
            for (const OutputDeviceInfo& d : OutputDevice::list(OutputDevice::Direction::Record))
                if (d.isDefault) value = d.id;
        }
        break;
    case kAudioDevicePropertyBufferFrameSize:
        // The device may settle on another buffer size than the one asked for, so an open one is
        // asked itself.
        value = _device.isOpen() ? _device.bufferFrames() : _chosenBufferFrames;
        break;
    case kAudioOutputUnitProperty_IsRunning:
        value = running() ? 1 : 0;
        break;
    case kAudioDevicePropertyDeviceIsAlive:
        value = _loss.lost() ? 0 : 1;
        break;
    case kAudioDevicePropertyLatency:
        value = _device.latencyFrames();
        break;
    case kAudioInputUnitProperty_FramesAvailable:
        // Held at the largest UInt32, since a plain cast of a larger count would wrap to a small
        // number.
        value = UInt32(std::min<uint64_t>(available(), UINT32_MAX));
        break;
    case kAudioInputUnitProperty_FramesDropped:
        value = UInt32(std::min<uint64_t>(_dropped.load(), UINT32_MAX));
        break;
    }
    std::memcpy(outData, &value, sizeof value);
    *ioSize = sizeof value;
    return noErr;
}

OSStatus InputUnit::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                const void* data, UInt32 size) {
    if (!isOwnProperty(id)) return AudioUnitInstance::setProperty(id, scope, element, data, size);
    if (OSStatus s = getPropertyInfo(id, scope, element, nullptr, nullptr)) return s;
    if (!isWritable(id)) return kAudioUnitErr_PropertyNotWritable;
    if (!data || size != sizeof(UInt32)) return kAudioUnitErr_InvalidPropertyValue;
    if (running()) return kAudioUnitErr_CannotDoInCurrentContext;
    UInt32 value;
    std::memcpy(&value, data, sizeof value);
    if (id == kAudioDevicePropertyBufferFrameSize) {
        if (value < kMinDeviceBufferFrames || value > kMaxDeviceBufferFrames)
            return kAudioUnitErr_InvalidPropertyValue;
        _chosenBufferFrames = value;
    } else {
        // 0 needs no lookup, as the default is found when the device is opened. Any other ID must
        // be listed now; if that device goes away later, it is start() that fails.
        if (value != 0) {
            const auto devices = OutputDevice::list(OutputDevice::Direction::Record);
            if (std::none_of(devices.begin(), devices.end(),
                             [value](const OutputDeviceInfo& d) { return d.id == value; }))
                return kAudioHardwareBadDeviceError;
        }
        _chosenDevice = value;
    }
    notifyPropertyChanged(id, scope, element);
    return noErr;
}

OSStatus InputUnit::validateFormat(AudioUnitScope scope, AudioUnitElement element,
                                   const AudioStreamBasicDescription& format) {
    // The ring is laid out for the channel count start() saw, so the format must not change under
    // a running device.
    if (running()) return kAudioUnitErr_CannotDoInCurrentContext;
    if (scope == kAudioUnitScope_Output && (!isFloat32(format) || format.mChannelsPerFrame > 32))
        return kAudioUnitErr_FormatNotSupported;
    return AudioUnitInstance::validateFormat(scope, element, format);
}

// ---- Running ---------------------------------------------------------------------------------

OSStatus InputUnit::uninitialize() {
    stop();
    return AudioUnitInstance::uninitialize();
}

OSStatus InputUnit::start() {
    // A second start leaves the ring and its frames alone. After a loss running() is false, so the
    // whole path below runs.
    if (running()) return noErr;
    _loss.start();
    const AudioStreamBasicDescription& f = outputFormat(0);
    const unsigned rate = unsigned(std::lround(f.mSampleRate));
    // After a loss the old stream may still be open; it has to be gone before the ring its
    // callback writes to is replaced.
    _device.close();
    if (OSStatus s = _device.open(_chosenDevice, rate, f.mChannelsPerFrame, _chosenBufferFrames,
                                  &InputUnit::deviceCallback, this))
        return s; // what was recorded before stays
    // open() can settle for another rate or fewer channels, and nothing here converts. Asked for
    // 44100 on a card that offers only 48000, it opens at 48000 and the start fails.
    if (_device.rate() != rate || _device.channels() != f.mChannelsPerFrame) {
        _device.close();
        return kAudioUnitErr_FormatNotSupported;
    }
    // The ring is made before the device's thread can write to it (it starts below).
    _channels = f.mChannelsPerFrame;
    // Two seconds, or four device buffers if that is more: 44100 Hz gives 88200 frames, while 8000
    // Hz with 8192-frame buffers gives 32768 rather than 16000.
    _ringFrames = std::max<uint64_t>(uint64_t(rate) * 2, uint64_t(_chosenBufferFrames) * 4);
    _ring.assign(std::size_t(_ringFrames) * _channels, 0.0f);
    _written.store(0);
    _read.store(0);
    _dropped.store(0);
    _sampleTime = 0;
    if (OSStatus s = _device.start()) {
        _device.close();
        return s;
    }
    // A device found again: what was lost is there.
    if (_loss.clearLoss()) {
        // The flag may still be true from before the loss. Clearing it makes the setRunning(true)
        // below count as a change, so the listeners hear of the restart.
        _running.store(false);
        notifyPropertyChanged(kAudioDevicePropertyDeviceIsAlive, kAudioUnitScope_Global, 0);
    }
    setRunning(true);
    return noErr;
}

// The ring and its counts are left as they are, so renderOutput can still hand out the frames
// recorded before the stop.
OSStatus InputUnit::stop() {
    _device.stop();
    _device.close();
    setRunning(false);
    return noErr;
}

// ---- Recording and rendering -----------------------------------------------------------------

int InputUnit::deviceCallback(float* samples, unsigned frames, void* self) {
    auto* unit = static_cast<InputUnit*>(self);
    SetAudioCallbackActiveOnThisThread(true);
    const uint64_t written = unit->_written.load(std::memory_order_relaxed);
    // Pairs with the release in renderOutput: a slot is written again only after the renderer has
    // copied it out.
    const uint64_t read = unit->_read.load(std::memory_order_acquire);
    // When the ring is full the newest frames are lost, not the oldest. With 88200 frames of ring,
    // 88000 written and 100 read, 87900 are waiting and 300 fit: of a 512-frame buffer 300 are
    // stored and 212 counted as dropped.
    const uint64_t room = unit->_ringFrames - (written - read);
    const uint64_t n = std::min<uint64_t>(frames, room);
    const unsigned channels = unit->_channels;
    for (uint64_t f = 0; f < n; ++f) {
        // The counts never wrap back, only the slot does: frame 88200 of an 88200-frame ring lands
        // in slot 0.
        const std::size_t at = std::size_t((written + f) % unit->_ringFrames) * channels;
        std::memcpy(&unit->_ring[at], samples + std::size_t(f) * channels, channels * sizeof(float));
    }
    // Published after the copy; any earlier and the renderer could read slots not yet filled.
    unit->_written.store(written + n, std::memory_order_release);
    if (n < frames) unit->_dropped.fetch_add(frames - n, std::memory_order_relaxed);
    SetAudioCallbackActiveOnThisThread(false);
    return 0;
}

OSStatus InputUnit::renderOutput(AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                                 AudioBufferList* ioData) {
    const AudioStreamBasicDescription& f = outputFormat(0);
    const bool nonInterleaved = f.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    const unsigned channels = f.mChannelsPerFrame;
    if (!ioData || ioData->mNumberBuffers != (nonInterleaved ? channels : 1))
        return kAudioUnitErr_InvalidParameter;
    for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
        AudioBuffer& buffer = ioData->mBuffers[b];
        const UInt32 bytes = frames * f.mBytesPerFrame;
        if (!buffer.mData || buffer.mDataByteSize < bytes) return kAudioUnitErr_TooManyFramesToProcess;
        // Silence goes in first, so whatever the ring cannot fill stays silent.
        std::memset(buffer.mData, 0, bytes);
        buffer.mDataByteSize = bytes;
    }
    // What was recorded (in the ring's channel count, which is the format's while the unit runs).
    const uint64_t read = _read.load(std::memory_order_relaxed);
    // The format may have changed while stopped, and frames of another channel count cannot be
    // handed out; they stay unread and silence is given. Before the first start nothing is
    // available, so the modulo by a ring size of 0 below is not reached.
    const uint64_t n = _channels == channels ? std::min<uint64_t>(frames, available()) : 0;
    for (uint64_t i = 0; i < n; ++i) {
        const float* frame = &_ring[std::size_t((read + i) % _ringFrames) * channels];
        for (unsigned c = 0; c < channels; ++c) {
            if (nonInterleaved)
                static_cast<float*>(ioData->mBuffers[c].mData)[i] = frame[c];
            else
                static_cast<float*>(ioData->mBuffers[0].mData)[i * channels + c] = frame[c];
        }
    }
    // Moves on by the frames taken, not those asked for, and only after the copy, since this frees
    // the slots for the device's thread.
    _read.store(read + n, std::memory_order_release);
    _sampleTime += frames;
    return noErr;
}

} // namespace sonarith::detail
