#include "sonarith/platform/OutputDevice.h"

#include <RtAudio.h>

#include <algorithm>

#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

OutputDevice::OutputDevice() = default;

OutputDevice::~OutputDevice() { close(); }

int OutputDevice::rtCallback(void* out, void*, unsigned frames, double, unsigned, void* self) {
    auto* device = static_cast<OutputDevice*>(self);
    return device->_callback(static_cast<float*>(out), frames, device->_userData);
}

OSStatus OutputDevice::open(unsigned rate, unsigned channels, unsigned frames, Callback callback,
                            void* userData) {
    close();
    _callback = callback;
    _userData = userData;
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    for (RtAudio::Api api : {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA, RtAudio::UNIX_JACK}) {
        if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) continue;
        try {
            auto audio = std::make_unique<RtAudio>(api);
            audio->showWarnings(false);
            if (audio->getDeviceCount() == 0) continue;
            unsigned id = audio->getDefaultOutputDevice();
            RtAudio::DeviceInfo info = audio->getDeviceInfo(id);
            if (info.outputChannels == 0) {
                // Some servers mark no default sink: take the first device that plays.
                for (unsigned i = 0; i < audio->getDeviceCount() && info.outputChannels == 0; ++i) {
                    RtAudio::DeviceInfo candidate = audio->getDeviceInfo(i);
                    if (candidate.outputChannels > 0) {
                        id = i;
                        info = candidate;
                    }
                }
            }
            if (info.outputChannels == 0) continue;
            unsigned useRate = rate;
            const auto& rates = info.sampleRates;
            auto offers = [&](unsigned r) {
                return std::find(rates.begin(), rates.end(), r) != rates.end();
            };
            if (!rates.empty() && !offers(rate)) {
                // The unit converts to the rate the device runs at.
                useRate = offers(48000)           ? 48000
                          : offers(44100)         ? 44100
                          : info.preferredSampleRate ? info.preferredSampleRate
                                                     : rates.back();
            }
            RtAudio::StreamParameters params;
            params.deviceId = id;
            params.nChannels = std::clamp(channels, 1u, info.outputChannels);
            params.firstChannel = 0;
            RtAudio::StreamOptions options;
            options.streamName = "Sonarith";
            unsigned bufferFrames = frames;
            audio->openStream(&params, nullptr, RTAUDIO_FLOAT32, useRate, &bufferFrames,
                              &OutputDevice::rtCallback, this, &options);
            if (!audio->isStreamOpen()) continue;
            _audio = std::move(audio);
            _rate = useRate;
            _channels = params.nChannels;
            _bufferFrames = bufferFrames;
            return noErr;
        } catch (const RtAudioError&) {
            continue;
        }
    }
    return kAudioHardwareNotRunningError;
}

void OutputDevice::close() {
    if (!_audio) return;
    try {
        if (_audio->isStreamOpen()) _audio->closeStream();
    } catch (const RtAudioError&) {
    }
    _audio.reset();
    _rate = _channels = _bufferFrames = 0;
}

bool OutputDevice::isOpen() const { return _audio && _audio->isStreamOpen(); }

OSStatus OutputDevice::start() {
    if (!isOpen()) return kAudioHardwareNotRunningError;
    try {
        if (!_audio->isStreamRunning()) _audio->startStream();
    } catch (const RtAudioError&) {
        return kAudioHardwareUnspecifiedError;
    }
    return noErr;
}

void OutputDevice::stop() {
    if (!isOpen()) return;
    try {
        if (_audio->isStreamRunning()) _audio->stopStream();
    } catch (const RtAudioError&) {
    }
}

bool OutputDevice::isStreamRunning() const { return _audio && _audio->isStreamRunning(); }

const char* OutputDevice::apiName() const {
    if (!_audio) return "";
    switch (_audio->getCurrentApi()) {
    case RtAudio::LINUX_PULSE: return "pulse";
    case RtAudio::LINUX_ALSA: return "alsa";
    case RtAudio::UNIX_JACK: return "jack";
    default: return "other";
    }
}

} // namespace sonarith::detail
