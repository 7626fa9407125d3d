#include "synthesis/PTAudioClip.h"

PTAudioClip::PTAudioClip(double samplingRate, std::shared_ptr<const PTSampleBuffer> data)
    : _samplingRate(samplingRate), _data(data ? std::move(data) : std::make_shared<const PTSampleBuffer>(0)) {
}

std::shared_ptr<PTAudioClip>
PTAudioClip::audioClipeWithSamplingRate(double samplingRate, std::shared_ptr<const PTSampleBuffer> data) {
    return std::make_shared<PTAudioClip>(samplingRate, std::move(data));
}

std::shared_ptr<PTAudioClip> PTAudioClip::copy() const {
    return std::make_shared<PTAudioClip>(_samplingRate, _data);
}
