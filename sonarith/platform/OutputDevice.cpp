#include "sonarith/platform/OutputDevice.h"

#include <RtAudio.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "sonarith/units/FailureDetail.h"
#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

namespace {

// RtAudio's error callback names no stream: the device whose RtAudio call is running on this
// thread is the one. The device's own thread belongs to one stream (set at each callback, where
// RtAudio's writes that follow it may fail); the controlling thread sets it around its calls.
thread_local OutputDevice* tlDevice = nullptr;

} // namespace

// Names the device for RtAudio's errors during one call of the controlling thread.
class DeviceErrorScope {
public:
    explicit DeviceErrorScope(OutputDevice* device) : _previous(tlDevice) { tlDevice = device; }
    ~DeviceErrorScope() { tlDevice = _previous; }
    DeviceErrorScope(const DeviceErrorScope&) = delete;
    DeviceErrorScope& operator=(const DeviceErrorScope&) = delete;

private:
    OutputDevice* _previous;
};

OutputDevice::OutputDevice(Direction direction) : _direction(direction) {}

OutputDevice::~OutputDevice() { close(); }

void OutputDevice::markLost() {
    if (_lost.exchange(true)) return;
    if (_lostHandler) _lostHandler(_lostUserData);
}

void OutputDevice::rtError(int type, const std::string& text) {
    OutputDevice* device = tlDevice;
    if (!device) return;
    if (type == RtAudioError::WARNING) {
        // Warnings are mostly passing (an underrun); a write that fails on PulseAudio means the
        // stream or the server has gone.
        if (!(device->_audio && device->_audio->getCurrentApi() == RtAudio::LINUX_PULSE &&
              text.find("write error") != std::string::npos))
            return;
    }
    device->markLost();
}

int OutputDevice::pulseCallback(float* samples, unsigned frames, void* self) {
    auto* device = static_cast<OutputDevice*>(self);
    if (!device->_started.load(std::memory_order_acquire)) {
        if (device->_direction == Direction::Playback)
            std::fill_n(samples, std::size_t(frames) * device->_channels, 0.0f);
        return 0;
    }
    return device->_callback(samples, frames, device->_userData);
}

void OutputDevice::pulseFailed(void* self) {
    static_cast<OutputDevice*>(self)->markLost();
}

int OutputDevice::rtCallback(void* outBuffer, void* inBuffer, unsigned frames, double, unsigned, void* self) {
    auto* device = static_cast<OutputDevice*>(self);
    tlDevice = device;
    const bool input = device->_direction == Direction::Record;
    void* out = input ? inBuffer : outBuffer;
    if (device->_lost.load()) {
        // Nothing takes the sound any more; the thread waits for the stream to be closed, at the
        // pace of the buffers rather than at once.
        if (!input) std::fill_n(static_cast<float*>(out), std::size_t(frames) * device->_channels, 0.0f);
        const double rate = device->_rate ? double(device->_rate) : 44100.0;
        std::this_thread::sleep_for(std::chrono::duration<double>(double(frames) / rate));
        return 0;
    }
    // What the controlling thread set up before start() reaches this thread through this flag:
    // whether RtAudio's own thread hand-over synchronises is its business.
    if (!device->_started.load(std::memory_order_acquire)) {
        if (!input) std::fill_n(static_cast<float*>(out), std::size_t(frames) * device->_channels, 0.0f);
        return 0;
    }
    return device->_callback(static_cast<float*>(out), frames, device->_userData);
}

namespace {

// PulseAudio is reached directly (PulseServer.h); these come after it.
const RtAudio::Api kApis[] = {RtAudio::LINUX_ALSA, RtAudio::UNIX_JACK};

// The rates a PulseAudio stream is opened at as asked; others at the device's own rate, which the
// units convert to (better than the server's default converter does).
bool commonRate(unsigned rate) {
    for (unsigned r : {8000u, 16000u, 22050u, 32000u, 44100u, 48000u, 88200u, 96000u, 192000u})
        if (r == rate) return true;
    return false;
}

bool compiled(RtAudio::Api api) {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

// FNV-1a over the API's name, the device's name and how many devices of that name came before it
// in the API's list; never 0, which stands for the default device.
UInt32 makeDeviceID(RtAudio::Api api, const std::string& name, unsigned occurrence) {
    uint32_t h = 2166136261u;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    for (char c : RtAudio::getApiName(api)) mix(static_cast<unsigned char>(c));
    mix(0);
    for (char c : name) mix(static_cast<unsigned char>(c));
    mix(0);
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<unsigned char>(occurrence >> shift));
    return h ? h : 1;
}

struct Candidate {
    unsigned index; // RtAudio's number for the device
    RtAudio::DeviceInfo rt;
    OutputDeviceInfo info;
};

// The devices of one API that play (or record). The API's default is marked; some servers mark
// none, and the first device is then the default.
std::vector<Candidate> devicesOf(RtAudio& audio, RtAudio::Api api, bool input) {
    std::vector<Candidate> devices;
    const unsigned count = audio.getDeviceCount();
    if (count == 0) return devices;
    const unsigned defaultIndex = input ? audio.getDefaultInputDevice() : audio.getDefaultOutputDevice();
    for (unsigned i = 0; i < count; ++i) {
        RtAudio::DeviceInfo rt;
        try {
            rt = audio.getDeviceInfo(i);
        } catch (const RtAudioError&) {
            continue; // gone while listing
        }
        const unsigned channels = input ? rt.inputChannels : rt.outputChannels;
        if (!rt.probed || channels == 0) continue;
        unsigned occurrence = 0;
        for (const Candidate& d : devices) occurrence += d.rt.name == rt.name;
        Candidate c{i, rt, {}};
        c.info.id = makeDeviceID(api, rt.name, occurrence);
        c.info.name = rt.name;
        c.info.channels = channels;
        c.info.isDefault = i == defaultIndex;
        devices.push_back(std::move(c));
    }
    if (!devices.empty() &&
        std::none_of(devices.begin(), devices.end(), [](const Candidate& c) { return c.info.isDefault; }))
        devices.front().info.isDefault = true;
    return devices;
}

// Why a device did not open, for the message of the failure: RtAudio's words, after who refused.
std::string refusal(RtAudio::Api api, const std::string& said) {
    std::string text = api == RtAudio::LINUX_ALSA ? "the sound card refused the stream"
                                                  : "the sound server refused the stream";
    if (!said.empty()) text += ": " + said;
    return text;
}

std::string noDeviceWithID(bool input, UInt32 id) {
    return std::string(input ? "no input device" : "no output device") + " has the ID " + std::to_string(id);
}

// The PulseAudio devices as the units see them: IDs from the server's names.
std::vector<OutputDeviceInfo> pulseInfos(const std::vector<pulse::Device>& devices) {
    std::vector<OutputDeviceInfo> infos;
    for (const pulse::Device& d : devices) {
        OutputDeviceInfo info;
        info.id = makeDeviceID(RtAudio::LINUX_PULSE, d.name, 0);
        info.name = d.description;
        info.channels = d.channels;
        info.isDefault = d.isDefault;
        infos.push_back(std::move(info));
    }
    if (!infos.empty() &&
        std::none_of(infos.begin(), infos.end(), [](const OutputDeviceInfo& i) { return i.isDefault; }))
        infos.front().isDefault = true;
    return infos;
}

} // namespace

std::vector<OutputDeviceInfo> OutputDevice::list(Direction direction) {
    if (auto devices = pulse::devices(direction); devices && !devices->empty()) return pulseInfos(*devices);
    const bool input = direction == Direction::Record;
    for (RtAudio::Api api : kApis) {
        if (!compiled(api)) continue;
        try {
            RtAudio audio(api);
            audio.showWarnings(false);
            std::vector<Candidate> devices = devicesOf(audio, api, input);
            if (devices.empty()) continue;
            std::vector<OutputDeviceInfo> infos;
            for (Candidate& c : devices) infos.push_back(std::move(c.info));
            return infos;
        } catch (const RtAudioError&) {
            continue;
        }
    }
    return {};
}

OSStatus OutputDevice::openPulse(const std::vector<pulse::Device>& devices, UInt32 id, unsigned rate,
                                 unsigned channels, unsigned frames) {
    const std::vector<OutputDeviceInfo> infos = pulseInfos(devices);
    std::size_t chosen = 0;
    while (chosen < infos.size() && !(id == 0 ? infos[chosen].isDefault : infos[chosen].id == id))
        ++chosen;
    if (chosen == infos.size())
        return FailWith(kAudioHardwareBadDeviceError, "cannot open the device",
                        noDeviceWithID(_direction == Direction::Record, id));
    const pulse::Device& device = devices[chosen];
    // A record stream takes what it is asked for (the server converts: an input unit has no
    // converter of its own); a playback stream the device's rate unless it is a common one.
    const bool record = _direction == Direction::Record;
    const unsigned useRate = record || commonRate(rate) || device.rate == 0 ? rate : device.rate;
    const unsigned useChannels = record ? channels : std::clamp(channels, 1u, std::max(device.channels, 1u));
    // Set before the stream's thread exists; the callback reads it.
    _channels = useChannels;
    _lost.store(false);
    auto stream = std::make_unique<pulse::Stream>();
    // The device by its name, so that the default is the one the server names now.
    if (const std::string said =
            stream->open(_direction, device.name, useRate, useChannels, frames, kPulseBuffers,
                         &OutputDevice::pulseCallback, this, &OutputDevice::pulseFailed, this);
        !said.empty()) {
        _channels = 0;
        return FailWith(kAudioHardwareNotRunningError, "cannot open the device",
                        "the sound server refused the stream: " + said);
    }
    _pulse = std::move(stream);
    _deviceID = infos[chosen].id;
    _rate = useRate;
    _bufferFrames = frames;
    return noErr;
}

OSStatus OutputDevice::open(UInt32 id, unsigned rate, unsigned channels, unsigned frames,
                            Callback callback, void* userData) {
    close();
    _callback = callback;
    _userData = userData;
    if (auto devices = pulse::devices(_direction); devices && !devices->empty()) {
        const OSStatus s = openPulse(*devices, id, rate, channels, frames);
        // A default that does not open is looked for in the other APIs; a chosen device is not
        // replaced by another.
        if (s == noErr || id != 0) return s;
    }
    const bool input = _direction == Direction::Record;
    std::string refused; // why the first device that did not open refused
    for (RtAudio::Api api : kApis) {
        if (!compiled(api)) continue;
        std::unique_ptr<RtAudio> audio;
        std::vector<Candidate> devices;
        try {
            audio = std::make_unique<RtAudio>(api);
            audio->showWarnings(false);
            devices = devicesOf(*audio, api, input);
        } catch (const RtAudioError&) {
            continue;
        }
        if (devices.empty()) continue;
        // Devices are chosen among those of the first API that has any (the ones list() shows).
        auto chosen = std::find_if(devices.begin(), devices.end(), [id](const Candidate& c) {
            return id == 0 ? c.info.isDefault : c.info.id == id;
        });
        if (chosen == devices.end())
            return FailWith(kAudioHardwareBadDeviceError, "cannot open the device",
                            noDeviceWithID(input, id));
        const RtAudio::DeviceInfo& info = chosen->rt;
        unsigned useRate = rate;
        const auto& rates = info.sampleRates;
        auto offers = [&](unsigned r) { return std::find(rates.begin(), rates.end(), r) != rates.end(); };
        if (!rates.empty() && !offers(rate)) {
            // The unit converts to the rate the device runs at.
            useRate = offers(48000)              ? 48000
                      : offers(44100)            ? 44100
                      : info.preferredSampleRate ? info.preferredSampleRate
                                                 : rates.back();
        }
        RtAudio::StreamParameters params;
        params.deviceId = chosen->index;
        params.nChannels = std::clamp(channels, 1u, input ? info.inputChannels : info.outputChannels);
        params.firstChannel = 0;
        RtAudio::StreamOptions options;
        options.streamName = "Sonarith";
        unsigned bufferFrames = frames;
        // Set before the stream (and its thread) exists; the callback reads it.
        _channels = params.nChannels;
        _lost.store(false);
        std::string said;
        try {
            DeviceErrorScope scope(this);
            // From here on RtAudio reports the stream's failures to rtError instead of throwing.
            audio->openStream(
                input ? nullptr : &params, input ? &params : nullptr, RTAUDIO_FLOAT32, useRate, &bufferFrames,
                &OutputDevice::rtCallback, this, &options,
                [](RtAudioError::Type type, const std::string& text) { rtError(int(type), text); });
        } catch (const RtAudioError& e) {
            said = e.getMessage();
        }
        if (!audio->isStreamOpen()) {
            // A chosen device that does not open is not replaced by another.
            _channels = 0;
            if (id != 0)
                return FailWith(kAudioHardwareNotRunningError, "cannot open the device", refusal(api, said));
            if (refused.empty()) refused = refusal(api, said);
            continue;
        }
        _audio = std::move(audio);
        _deviceID = chosen->info.id;
        // Before the stream's thread can look at it (it first runs at start).
        _rate = useRate;
        _bufferFrames = bufferFrames;
        return noErr;
    }
    if (id != 0)
        return FailWith(kAudioHardwareBadDeviceError, "cannot open the device", noDeviceWithID(input, id));
    if (refused.empty())
        refused = input ? "no sound server or sound card offers an input device"
                        : "no sound server or sound card offers an output device";
    return FailWith(kAudioHardwareNotRunningError, "cannot open the device", refused);
}

void OutputDevice::close() {
    if (_pulse) {
        _pulse->close();
        _pulse.reset();
    }
    if (_audio) {
        DeviceErrorScope scope(this);
        try {
            if (_audio->isStreamOpen()) _audio->closeStream();
        } catch (const RtAudioError&) {
        }
        _audio.reset();
    }
    _lost.store(false);
    _started.store(false, std::memory_order_relaxed);
    _deviceID = 0;
    _rate = _channels = _bufferFrames = 0;
}

bool OutputDevice::isOpen() const {
    return _pulse ? _pulse->isOpen() : _audio && _audio->isStreamOpen();
}

OSStatus OutputDevice::start() {
    if (!isOpen() || _lost.load())
        return FailWith(kAudioHardwareNotRunningError, "cannot start the device",
                        isOpen() ? "the sound server went away" : "it is not open");
    if (_pulse) {
        _started.store(true, std::memory_order_release);
        _pulse->start();
    } else {
        DeviceErrorScope scope(this);
        try {
            _started.store(true, std::memory_order_release);
            if (!_audio->isStreamRunning()) _audio->startStream();
        } catch (const RtAudioError& e) {
            return FailWith(kAudioHardwareUnspecifiedError, "cannot start the device", e.getMessage());
        }
    }
    if (_lost.load())
        return FailWith(kAudioHardwareNotRunningError, "cannot start the device", "the sound server went away");
    return noErr;
}

void OutputDevice::stop() {
    if (!isOpen()) return;
    if (_pulse) {
        _pulse->stop();
        return;
    }
    DeviceErrorScope scope(this);
    try {
        if (_audio->isStreamRunning()) _audio->stopStream();
    } catch (const RtAudioError&) {
    }
}

bool OutputDevice::isStreamRunning() const {
    return _pulse ? _pulse->isRunning() : _audio && _audio->isStreamRunning();
}

unsigned OutputDevice::latencyFrames() const {
    if (!isOpen() || _lost.load()) return 0;
    if (_pulse) {
        const std::optional<uint64_t> usec = _pulse->latency();
        if (!usec) return 0;
        // A recorded sample also waits for the rest of its buffer.
        return unsigned(*usec * _rate / 1000000) + (_direction == Direction::Record ? _bufferFrames : 0);
    }
    try {
        return unsigned(std::max(0L, _audio->getStreamLatency())) + _bufferFrames;
    } catch (const RtAudioError&) {
        return 0;
    }
}

const char* OutputDevice::apiName() const {
    if (_pulse) return "pulse";
    if (!_audio) return "";
    switch (_audio->getCurrentApi()) {
    case RtAudio::LINUX_PULSE: return "pulse";
    case RtAudio::LINUX_ALSA: return "alsa";
    case RtAudio::UNIX_JACK: return "jack";
    default: return "other";
    }
}

} // namespace sonarith::detail
