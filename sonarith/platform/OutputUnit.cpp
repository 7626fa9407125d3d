/*
 * Output units in two forms: one plays its input through a sound device, the other passes its
 * input on when pulled. For a device unit, start() opens the device for the current input format
 * and prepares the mix matrix, the buffers and, if the rates differ, a converter. The device's
 * thread then enters through deviceCallback, and renderDevice pulls input in chunks, mixed to
 * float device channels, and applies the volume. What that thread reads is written only while no
 * stream runs, except for atomics such as the end request and the volume. stop() closes the device
 * from a controlling thread, but only requests the end when called from inside the callback.
 */
#include "sonarith/platform/OutputUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "sonarith/platform/ComponentRegistry.h"
#include "sonarith/platform/RateConverter.h"
#include "sonarith/units/FailureDetail.h"
#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

namespace {

// True while this thread is inside deviceCallback. stop() reads it to tell a call made by the
// renderer from one made by a controlling thread.
thread_local bool tlInDeviceCallback = false;

// The size asked for until a client sets another, and also the smallest chunk prepareForInput uses
// when no rate conversion is needed.
constexpr unsigned kDeviceBufferFrames = 512;
// Both limits are themselves allowed: setProperty takes 16 and 8192 but refuses 15 and 8193.
constexpr unsigned kMinDeviceBufferFrames = 16;
constexpr unsigned kMaxDeviceBufferFrames = 8192;
// Chunk size when a converter sits in between. _inputBytes is sized to it, so the converter must
// not ask pullInterleaved for more at once.
constexpr unsigned kResampleChunkFrames = 512;

ComponentDescription outputDescription(OSType subtype) {
    return {kAudioUnitType_Output, subtype, kAudioUnitManufacturer_Apple, 0, 0};
}

OSStatus makeOutputUnit(const ComponentDescription& d, std::unique_ptr<AudioUnitInstance>& unit) {
    return OutputUnit::make(d, unit);
}

// All four registrations share one factory; the subtype in the description decides there whether
// the unit uses a device.
const ComponentRegistration kHALOutput(
    outputDescription(kAudioUnitSubType_HALOutput), "Sonarith: HAL Output",
    "Plays through the output device (PulseAudio, ALSA or JACK)", makeOutputUnit);
const ComponentRegistration kDefaultOutput(
    outputDescription(kAudioUnitSubType_DefaultOutput), "Sonarith: Default Output",
    "Plays through the default output device", makeOutputUnit);
const ComponentRegistration kSystemOutput(
    outputDescription(kAudioUnitSubType_SystemOutput), "Sonarith: System Output",
    "Plays through the system's output device", makeOutputUnit);
const ComponentRegistration kGenericOutput(
    outputDescription(kAudioUnitSubType_GenericOutput), "Sonarith: Generic Output",
    "Renders its input when pulled, without a device", makeOutputUnit);

// Nanoseconds on the monotonic clock, which does not jump when the wall clock is set: 2 s and 5 ns
// give 2000000005.
uint64_t hostTimeNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

enum class SampleKind { Float32, Float64, Int16, Int32 };

// Each test has a fallback: a float that is not 64 bits wide counts as Float32, an integer that is
// not 16 bits wide as Int32. The format must therefore be limited to these four widths beforehand.
SampleKind sampleKind(const AudioStreamBasicDescription& f) {
    if (f.mFormatFlags & kAudioFormatFlagIsFloat)
        return f.mBitsPerChannel == 64 ? SampleKind::Float64 : SampleKind::Float32;
    return f.mBitsPerChannel == 16 ? SampleKind::Int16 : SampleKind::Int32;
}

// Copies the bytes because p may not be aligned for T, as with interleaved data at odd offsets; a
// cast pointer would be undefined behaviour.
template <typename T>
inline T load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Integers are scaled by their negative full scale, so Int16 -32768 becomes -1.0 and 16384 becomes
// 0.5. 32767 stays just below 1.0, while the largest Int32 rounds to 1.0 in a float.
inline float readSample(SampleKind kind, const unsigned char* p) {
    switch (kind) {
    case SampleKind::Float32: return load<float>(p);
    case SampleKind::Float64: return float(load<double>(p));
    case SampleKind::Int16: return float(load<int16_t>(p)) * (1.0f / 32768.0f);
    case SampleKind::Int32: return float(double(load<int32_t>(p)) * (1.0 / 2147483648.0));
    }
    return 0;
}

// Scales `count` samples of one buffer in place.
void applyGain(SampleKind kind, void* data, std::size_t count, float gain) {
    // `count` is in samples, not bytes or frames; the step in bytes follows from the kind.
    auto* p = static_cast<unsigned char*>(data);
    for (std::size_t i = 0; i < count; ++i) {
        switch (kind) {
        case SampleKind::Float32: {
            const float v = load<float>(p + i * 4) * gain;
            std::memcpy(p + i * 4, &v, 4);
            break;
        }
        case SampleKind::Float64: {
            const double v = load<double>(p + i * 8) * gain;
            std::memcpy(p + i * 8, &v, 8);
            break;
        }
        case SampleKind::Int16: {
            // Rounds to nearest instead of truncating: 32767 at gain 0.5 is 16383.5 and becomes
            // 16384. The cast does not clamp, so it relies on the gain staying within the 0 to 1
            // declared for the volume.
            const auto v = int16_t(std::lrint(load<int16_t>(p + i * 2) * gain));
            std::memcpy(p + i * 2, &v, 2);
            break;
        }
        case SampleKind::Int32: {
            // Computed in double because a float holds only 24 significant bits and would lose the
            // low bits of a 32-bit sample.
            const auto v = int32_t(std::llrint(double(load<int32_t>(p + i * 4)) * gain));
            std::memcpy(p + i * 4, &v, 4);
            break;
        }
        }
    }
}

} // namespace

bool AudioCallbackActiveOnThisThread() { return tlInDeviceCallback; }

// Sets the same flag that deviceCallback sets, so on a thread marked here stop() requests the end
// of the stream instead of closing the device.
void SetAudioCallbackActiveOnThisThread(bool active) {
    tlInDeviceCallback = active;
}

// Returns one row per output with one gain per input, at index out * inputs + in; pullInterleaved
// reads the same layout. A zero means that the input does not reach that output. Two inputs to one
// output give {0.5, 0.5}.
std::vector<float> OutputUnit::mixMatrix(unsigned inputs, unsigned outputs) {
    std::vector<float> m(std::size_t(inputs) * outputs, 0.0f);
    auto gain = [&](unsigned out, unsigned in) -> float& { return m[std::size_t(out) * inputs + in]; };
    // Mono goes to every output at full gain, not just to the first one or two.
    if (inputs == 1) {
        for (unsigned d = 0; d < outputs; ++d) gain(d, 0) = 1.0f;
        return m;
    }
    // Channels map one to one by index. Surplus outputs stay silent, and with more than two
    // outputs surplus inputs are dropped: 6 into 4 keeps the first four. Past this point there are
    // at least two inputs and fewer outputs than inputs.
    if (inputs <= outputs || outputs > 2) {
        for (unsigned c = 0; c < std::min(inputs, outputs); ++c) gain(c, c) = 1.0f;
        return m;
    }
    // Down to stereo. -1: left, 1: right, 0: both, 2: left out (LFE); by input channel.
    constexpr float k = 0.70710678f;
    struct Feed {
        int side;
        float gain;
    };
    std::vector<Feed> feeds(inputs, Feed{0, k});
    // Index 1 exists because a single input has already returned above.
    feeds[0] = {-1, 1.0f};
    feeds[1] = {1, 1.0f};
    auto pair = [&](unsigned left, float g) {
        feeds[left] = {-1, g};
        feeds[left + 1] = {1, g};
    };
    switch (inputs) {
    case 2: break;
    case 3: feeds[2] = {0, k}; break;                                // L R C
    case 4: pair(2, k); break;                                       // L R Ls Rs
    case 5: feeds[2] = {0, k}; pair(3, k); break;                    // L R C Ls Rs
    case 6: feeds[2] = {0, k}; feeds[3] = {2, 0}; pair(4, k); break; // L R C LFE Ls Rs
    // Channel 4 feeds both sides at 0.5; channels 5 and 6 form a left and right pair.
    case 7: feeds[2] = {0, k}; feeds[3] = {2, 0}; feeds[4] = {0, 0.5f}; pair(5, k); break;
    case 8: feeds[2] = {0, k}; feeds[3] = {2, 0}; pair(4, k); pair(6, k); break;
    default:
        // With more than eight channels the layout is not known here, so even indices go left and
        // odd ones right.
        for (unsigned c = 2; c < inputs; ++c) feeds[c] = {c % 2 ? 1 : -1, k};
    }
    for (unsigned c = 0; c < inputs; ++c) {
        const Feed f = feeds[c];
        if (f.side == 2) continue;
        if (outputs == 1) {
            // For mono the left and right feeds are halved so that they average, while a centre
            // feed keeps its gain: L R C becomes 0.5, 0.5, 0.7071.
            gain(0, c) = f.side == 0 ? f.gain : 0.5f * f.gain;
        } else {
            // Side 0 passes both tests and so lands in both rows. For six inputs the left row is
            // 1, 0, 0.7071, 0, 0.7071, 0.
            if (f.side <= 0) gain(0, c) = f.gain;
            if (f.side >= 0) gain(1, c) = f.gain;
        }
    }
    return m;
}

OutputUnit::OutputUnit(const ComponentDescription& description, bool usesDevice)
    : AudioUnitInstance(description, 1, 1), _usesDevice(usesDevice),
      _volume(addParameter(kAudioUnitScope_Global, 0, kHALOutputParam_Volume, "Volume",
                           kAudioUnitParameterUnit_LinearGain, 0.0f, 1.0f, 1.0f)),
      _chosenBufferFrames(kDeviceBufferFrames) {
    // Set before any open, as the device requires. The handler keeps a pointer to this unit, so
    // the unit must outlive the open stream.
    _device.setLostHandler(&OutputUnit::deviceLostHandler, this);
}

OutputUnit::~OutputUnit() {
    // The device first: its thread may still report a loss to the watcher.
    _device.close();
    _loss.stop();
}

// ---- A lost device ---------------------------------------------------------------------------

void OutputUnit::deviceLostHandler(void* self) {
    // This may run on the device's own thread, where the device must not be closed, so the loss is
    // only handed on.
    static_cast<OutputUnit*>(self)->_loss.reportLoss();
}

// Another component type is refused before `unit` is touched. Every output subtype other than
// GenericOutput gets a device.
OSStatus OutputUnit::make(const ComponentDescription& d, std::unique_ptr<AudioUnitInstance>& unit) {
    if (d.componentType != kAudioUnitType_Output) return badComponentSelector;
    const bool usesDevice = d.componentSubType != kAudioUnitSubType_GenericOutput;
    unit.reset(new OutputUnit(d, usesDevice));
    return noErr;
}

// Asks for at least two channels, then publishes what was really opened as the output format. The
// device may have settled on another rate or channel count, so callers must read these back from
// _device.
OSStatus OutputUnit::openDevice(unsigned rate, unsigned channels) {
    if (OSStatus s = _device.open(_chosenDevice, rate, std::max(channels, 2u), _chosenBufferFrames,
                                  &OutputUnit::deviceCallback, this))
        return s;
    AudioStreamBasicDescription f{};
    f.mSampleRate = _device.rate();
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    f.mChannelsPerFrame = _device.channels();
    f.mBitsPerChannel = 32;
    // One packed interleaved frame: two channels take 8 bytes.
    f.mBytesPerFrame = f.mBytesPerPacket = 4 * f.mChannelsPerFrame;
    f.mFramesPerPacket = 1;
    storeFormat(kAudioUnitScope_Output, 0, f);
    return noErr;
}

// ---- Properties ------------------------------------------------------------------------------

bool OutputUnit::isDeviceProperty(AudioUnitPropertyID id) const {
    // The properties that can be written and that belong to a device. On the generic unit they
    // fall through to the base class.
    return _usesDevice && (id == kAudioOutputUnitProperty_CurrentDevice ||
                           id == kAudioDevicePropertyBufferFrameSize);
}

OSStatus OutputUnit::getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, UInt32* outSize,
                                     Boolean* outWritable) {
    if (isDeviceProperty(id)) {
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        if (element != 0) return kAudioUnitErr_InvalidElement;
        if (outSize) *outSize = sizeof(UInt32);
        if (outWritable) *outWritable = 1;
        return noErr;
    }
    // The read-only values. Running and alive are answered by the generic unit too, latency only
    // by a unit with a device.
    if (id == kAudioOutputUnitProperty_IsRunning || id == kAudioDevicePropertyDeviceIsAlive ||
        (_usesDevice && id == kAudioDevicePropertyLatency)) {
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        if (element != 0) return kAudioUnitErr_InvalidElement;
        if (outSize) *outSize = sizeof(UInt32);
        if (outWritable) *outWritable = 0;
        return noErr;
    }
    return AudioUnitInstance::getPropertyInfo(id, scope, element, outSize, outWritable);
}

OSStatus OutputUnit::getProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, void* outData, UInt32* ioSize) {
    if (id == kAudioOutputUnitProperty_IsRunning || id == kAudioDevicePropertyDeviceIsAlive ||
        (_usesDevice && id == kAudioDevicePropertyLatency)) {
        // Called without outputs, getPropertyInfo serves as the check of scope and element, so
        // both calls keep the same rules.
        if (OSStatus s = getPropertyInfo(id, scope, element, nullptr, nullptr)) return s;
        if (!outData || !ioSize) return paramErr;
        if (*ioSize < sizeof(UInt32)) return kAudioUnitErr_InvalidPropertyValue;
        const UInt32 value = id == kAudioOutputUnitProperty_IsRunning ? (running() ? 1 : 0)
                             : id == kAudioDevicePropertyLatency      ? _device.latencyFrames()
                                                                      : (_loss.lost() ? 0 : 1);
        std::memcpy(outData, &value, sizeof value);
        *ioSize = sizeof value;
        return noErr;
    }
    if (isDeviceProperty(id)) {
        if (OSStatus s = getPropertyInfo(id, scope, element, nullptr, nullptr)) return s;
        if (!outData || !ioSize) return paramErr;
        if (*ioSize < sizeof(UInt32)) return kAudioUnitErr_InvalidPropertyValue;
        UInt32 value;
        if (id == kAudioDevicePropertyBufferFrameSize) {
            // While open, the size the device really uses, which can differ from the one asked
            // for.
            value = _device.isOpen() ? _device.bufferFrames() : _chosenBufferFrames;
        } else if (_device.isOpen()) {
            value = _device.deviceID();
        } else if (_chosenDevice != 0) {
            value = _chosenDevice;
        } else {
            // Nothing is open or chosen, so the present default device is looked up; the answer
            // stays 0 when there are no devices.
            value = 0;
            for (const OutputDeviceInfo& d : OutputDevice::list())
                if (d.isDefault) value = d.id;
        }
        std::memcpy(outData, &value, sizeof value);
        *ioSize = sizeof value;
        return noErr;
    }
    return AudioUnitInstance::getProperty(id, scope, element, outData, ioSize);
}

OSStatus OutputUnit::setProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, const void* data, UInt32 size) {
    if (!isDeviceProperty(id)) return AudioUnitInstance::setProperty(id, scope, element, data, size);
    if (OSStatus s = getPropertyInfo(id, scope, element, nullptr, nullptr)) return s;
    if (!data || size != sizeof(UInt32)) return kAudioUnitErr_InvalidPropertyValue;
    // The change ends by closing the device, which would cut off a running stream.
    if (running()) return kAudioUnitErr_CannotDoInCurrentContext;
    UInt32 value;
    std::memcpy(&value, data, sizeof value);
    if (id == kAudioDevicePropertyBufferFrameSize) {
        if (value < kMinDeviceBufferFrames || value > kMaxDeviceBufferFrames)
            return kAudioUnitErr_InvalidPropertyValue;
        _chosenBufferFrames = value;
    } else {
        // 0 stands for the default device and needs no lookup. Any other ID must exist now; if the
        // device goes away before start(), opening it reports the error then.
        if (value != 0) {
            const std::vector<OutputDeviceInfo> devices = OutputDevice::list();
            if (std::none_of(devices.begin(), devices.end(),
                             [value](const OutputDeviceInfo& d) { return d.id == value; }))
                return FailWith(kAudioHardwareBadDeviceError, "cannot choose the device",
                                "no output device has the ID " + std::to_string(value));
        }
        _chosenDevice = value;
    }
    // A stream that its renderer ended is still open; the next start opens what was chosen.
    _device.close();
    notifyPropertyChanged(id, scope, element);
    return noErr;
}

OSStatus OutputUnit::validateFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const AudioStreamBasicDescription& format) {
    // The output format of a device unit follows the device and is stored by openDevice, so
    // clients cannot set it.
    if (_usesDevice && scope == kAudioUnitScope_Output) return kAudioUnitErr_PropertyNotWritable;
    // The callback works with buffers and a mix matrix laid out for the format taken at start().
    if (running()) return kAudioUnitErr_CannotDoInCurrentContext;
    return AudioUnitInstance::validateFormat(scope, element, format);
}

void OutputUnit::formatChanged(AudioUnitScope scope, AudioUnitElement element) {
    // A device unit may differ on its two sides, since the mix matrix and the converter bridge
    // them.
    if (_usesDevice) return;
    // The generic output passes its input through: both sides carry one format.
    const AudioUnitScope other =
        scope == kAudioUnitScope_Input ? kAudioUnitScope_Output : kAudioUnitScope_Input;
    storeFormat(other, element,
                scope == kAudioUnitScope_Input ? inputFormat(element) : outputFormat(element));
    // Tells listeners about the side that changed along with the one being set.
    notifyPropertyChanged(kAudioUnitProperty_StreamFormat, other, element);
}

// ---- Running ---------------------------------------------------------------------------------

void OutputUnit::setRunning(bool running) {
    // The exchange makes only a real change notify, so repeated calls with the same value stay
    // quiet.
    if (_running.exchange(running) != running)
        notifyPropertyChanged(kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0);
}

OSStatus OutputUnit::uninitialize() {
    // Comes before the base class lets go of its state, so that from a controlling thread no
    // device callback still pulls input.
    stop();
    return AudioUnitInstance::uninitialize();
}

// Must run while no callback is active: it replaces plain members that the device's thread reads
// without a lock. On failure of the open the remaining state is left as it was.
OSStatus OutputUnit::prepareForInput() {
    const AudioStreamBasicDescription& in = inputFormat(0);
    const unsigned wantRate = unsigned(std::lround(in.mSampleRate));
    const unsigned wantChannels = std::max(in.mChannelsPerFrame, 2u);
    // The device is opened here, for this input; a stream that its renderer ended (still open,
    // as it could not be closed from its own thread) is closed first.
    _device.close();
    if (OSStatus s = openDevice(wantRate, wantChannels)) return s;
    _streamFormat = in;

    const unsigned deviceChannels = _device.channels();
    // Compared with the exact input rate, not the rounded one: an input at 11025.5 Hz asks for
    // 11026 and so still gets a converter.
    const bool convertRate = double(_device.rate()) != in.mSampleRate;
    // Without conversion a chunk covers at least a whole device buffer, so one pull is usually
    // enough: a buffer of 128 gives 512, one of 1024 gives 1024.
    _chunkFrames = convertRate ? kResampleChunkFrames
                               : std::max(_device.bufferFrames(), kDeviceBufferFrames);
    const bool nonInterleaved = in.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    const UInt32 buffers = nonInterleaved ? in.mChannelsPerFrame : 1;
    // One region per buffer, each _chunkFrames long. Stereo float at 512 frames takes 2 * 512 * 4
    // bytes when non-interleaved and 1 * 512 * 8 when interleaved, as mBytesPerFrame covers one
    // channel in the first case and both in the second.
    _inputBytes.assign(std::size_t(buffers) * _chunkFrames * in.mBytesPerFrame, 0);
    // Raw storage for a list of variable length, allocated here so that pullInterleaved need not
    // allocate on the device's thread.
    _bufferList.assign(AudioBufferListSize(buffers), 0);
    _sampleTime = 0;
    _mix = mixMatrix(in.mChannelsPerFrame, deviceChannels);
    // renderDevice chooses its path by whether a converter exists, so one from an earlier start
    // must not remain.
    _resampler.reset();
    // The converter works on device channels, because pullInterleaved has already mixed the input
    // when it hands over a chunk.
    if (convertRate)
        _resampler = std::make_unique<RateConverter>(in.mSampleRate, _device.rate(),
                                                     deviceChannels, _chunkFrames);
    return noErr;
}

OSStatus OutputUnit::start() {
    if (running()) return noErr;
    if (_usesDevice) {
        // The watcher runs before the device opens, so it is there for a loss reported during or
        // right after the open.
        _loss.start();
        if (OSStatus s = prepareForInput()) return s;
        // Cleared after prepareForInput has closed the former stream and before the new one
        // starts; a request left over would end the new stream at its first callback.
        _endRequested.store(false);
        if (OSStatus s = _device.start()) {
            _device.close();
            return s;
        }
        // A device found again: what was lost is there.
        if (_loss.clearLoss()) {
            // If _running is still true from before the loss, this quiet reset lets
            // setRunning(true) below count as a change and notify listeners.
            _running.store(false);
            notifyPropertyChanged(kAudioDevicePropertyDeviceIsAlive, kAudioUnitScope_Global, 0);
        }
    }
    // For the generic unit this flag is all that starting does.
    setRunning(true);
    return noErr;
}

OSStatus OutputUnit::stop() {
    if (_usesDevice) {
        if (tlInDeviceCallback) {
            // Called by the renderer on the device thread: the stream cannot be stopped or closed
            // from its own thread, so the callback ends it after this buffer.
            if (!_running.load()) return noErr;
            // deviceCallback reads the request after rendering, so the buffer in progress is still
            // delivered before the stream ends.
            _endRequested.store(true);
        } else {
            // Also after the renderer ended the stream: the device is let go here.
            _device.stop();
            _device.close();
        }
    }
    // When called on the device's thread, this reports the stop before the last buffer has played.
    setRunning(false);
    return noErr;
}

// ---- Rendering -------------------------------------------------------------------------------

int OutputUnit::deviceCallback(float* out, unsigned frames, void* self) {
    auto* unit = static_cast<OutputUnit*>(self);
    tlInDeviceCallback = true;
    // The device's thread is not ours to end: whatever a render callback throws stops here, and
    // the buffer plays as silence.
    try {
        unit->renderDevice(out, frames);
    } catch (...) {
        // Overwrites the whole buffer, since the render may have filled part of it before
        // throwing.
        std::fill(out, out + std::size_t(frames) * unit->_device.channels(), 0.0f);
    }
    // Reached after a throw too, because the handler above swallows everything; a flag left set
    // would make a later stop() on this thread only request the end.
    tlInDeviceCallback = false;
    return unit->_endRequested.load() ? 1 : 0;
}

void OutputUnit::renderDevice(float* out, unsigned frames) {
    const unsigned channels = _device.channels();
    // A device may ask for more after the end was requested; it gets silence and the renderer is
    // not called again. A chunk size of 0 would keep the loop below from advancing.
    if (_endRequested.load() || _chunkFrames == 0) {
        std::fill(out, out + std::size_t(frames) * channels, 0.0f);
        return;
    }
    if (!_resampler) {
        // Splits a request larger than the input buffers: 1200 frames with a chunk of 512 are
        // pulled as 512, 512 and 176.
        for (unsigned done = 0; done < frames;) {
            const unsigned n = std::min(_chunkFrames, frames - done);
            pullInterleaved(out + std::size_t(done) * channels, n);
            done += n;
        }
    } else {
        // The converter asks for input as it needs it, in frames at the input rate, while `frames`
        // counts at the device rate. The lambda captures nothing and gets the unit through its
        // last argument.
        _resampler->render(
            out, frames,
            [](float* chunk, unsigned n, void* self) {
                static_cast<OutputUnit*>(self)->pullInterleaved(chunk, n);
            },
            this);
    }
    // Relaxed order is enough, as no other data depends on the volume. It is read once, so one
    // gain holds for the whole buffer.
    const float gain = _volume.load(std::memory_order_relaxed);
    if (gain != 1.0f)
        for (std::size_t i = 0, n = std::size_t(frames) * channels; i < n; ++i) out[i] *= gain;
}

// Fills `out` with `frames` frames of device channels at the input rate. `frames` must not exceed
// _chunkFrames, for which _inputBytes was sized.
void OutputUnit::pullInterleaved(float* out, unsigned frames) {
    const AudioStreamBasicDescription& in = _streamFormat;
    const unsigned deviceChannels = _device.channels();
    const bool nonInterleaved = in.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    const UInt32 buffers = nonInterleaved ? in.mChannelsPerFrame : 1;
    auto* list = reinterpret_cast<AudioBufferList*>(_bufferList.data());
    // The list is rebuilt for each pull, because a renderer may have changed the sizes or pointed
    // the buffers at its own memory.
    list->mNumberBuffers = buffers;
    for (UInt32 b = 0; b < buffers; ++b) {
        list->mBuffers[b].mNumberChannels = nonInterleaved ? 1 : in.mChannelsPerFrame;
        list->mBuffers[b].mDataByteSize = frames * in.mBytesPerFrame;
        list->mBuffers[b].mData =
            _inputBytes.data() + std::size_t(b) * _chunkFrames * in.mBytesPerFrame;
    }
    AudioTimeStamp stamp{};
    stamp.mSampleTime = _sampleTime;
    stamp.mHostTime = hostTimeNow();
    stamp.mRateScalar = 1.0;
    stamp.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus status = inputHasSource(0)
                                ? pullInput(0, &flags, &stamp, frames, list)
                                : kAudioUnitErr_NoConnection;
    // Counts input frames since start and advances after a failed pull too, so that the timeline
    // keeps pace with what was played.
    _sampleTime += frames;
    // Cleared first because the mix below adds to it, and because each early return then leaves
    // silence.
    std::fill(out, out + std::size_t(frames) * deviceChannels, 0.0f);
    // A renderer that changed the number of buffers delivered another layout than the loops below
    // expect.
    if (status != noErr || list->mNumberBuffers != buffers) return;

    const SampleKind kind = sampleKind(in);
    const UInt32 sampleBytes = in.mBitsPerChannel / 8;
    const unsigned inputs = in.mChannelsPerFrame;
    // The matrix is indexed by these two counts, so one built for other counts must not be read.
    if (_mix.size() != std::size_t(inputs) * deviceChannels) return;
    for (unsigned c = 0; c < inputs; ++c) {
        const AudioBuffer& buffer = list->mBuffers[nonInterleaved ? c : 0];
        if (!buffer.mData) continue;
        // The renderer tells by the byte size how much it delivered; the rest stays silent.
        const unsigned valid = std::min<unsigned>(frames, buffer.mDataByteSize / in.mBytesPerFrame);
        // An interleaved channel starts at its own sample within the frame, channel 1 of Int16 at
        // byte 2. The step of mBytesPerFrame then suits both layouts.
        const auto* base = static_cast<const unsigned char*>(buffer.mData) +
                           (nonInterleaved ? 0 : std::size_t(c) * sampleBytes);
        for (unsigned d = 0; d < deviceChannels; ++d) {
            const float g = _mix[std::size_t(d) * inputs + c];
            if (g == 0.0f) continue;
            // Inputs add up without clamping, so several loud channels can sum to more than 1.0.
            for (unsigned f = 0; f < valid; ++f)
                out[std::size_t(f) * deviceChannels + d] += g * readSample(kind, base + std::size_t(f) * in.mBytesPerFrame);
        }
    }
}

OSStatus OutputUnit::renderOutput(AudioUnitRenderActionFlags* ioActionFlags,
                                  const AudioTimeStamp* inTimeStamp, UInt32, UInt32 frames,
                                  AudioBufferList* ioData) {
    // Device units are pulled by their device only.
    if (_usesDevice) return kAudioUnitErr_CannotDoInCurrentContext;
    if (!inputHasSource(0)) return kAudioUnitErr_NoConnection;
    // Renders straight into the caller's buffers, which works because formatChanged keeps both
    // sides in one format.
    const OSStatus status = pullInput(0, ioActionFlags, inTimeStamp, frames, ioData);
    if (status != noErr) return status;
    const float gain = _volume.load(std::memory_order_relaxed);
    if (gain != 1.0f) {
        const AudioStreamBasicDescription& f = outputFormat(0);
        const UInt32 sampleBytes = f.mBitsPerChannel / 8;
        // The sample count comes from the byte size after the pull: 2048 bytes of Int16 are 1024
        // samples. Buffers without data are skipped.
        for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b)
            if (ioData->mBuffers[b].mData)
                applyGain(sampleKind(f), ioData->mBuffers[b].mData,
                          ioData->mBuffers[b].mDataByteSize / sampleBytes, gain);
    }
    return noErr;
}

} // namespace sonarith::detail
