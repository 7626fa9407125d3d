#include "synthesis/PTAudioClip.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstring>

#include "sonarith/units/SonarithProperty.h"

using namespace sonarith;
using namespace sonarith::detail;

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

void PTAudioClip::setUpOutputUnit() {
    if (_outputUnit) disposeOfOutputUnit();
    _outputUnit = SROutputUnit::systemOutputUnit();
    if (!_outputUnit) return; // no device: the clip stays silent
    _outputUnit->initialize();
    _outputUnit->setInputRenderer(shared_from_this(), nullptr);
    setPlaybackFormat(*_outputUnit, _samplingRate);
}

void PTAudioClip::setPlaybackFormat(SROutputUnit& unit, double samplingRate) {
    unit.propertyForID(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0)->setValue(&samplingRate);
    auto format = unit.propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0);
    AudioStreamBasicDescription description;
    format->getValue(&description);
    description.mBytesPerPacket = 8;
    description.mFramesPerPacket = 1;
    description.mBytesPerFrame = 8;
    description.mChannelsPerFrame = 2;
    description.mBitsPerChannel = 64;
    format->setValue(&description);
}

void PTAudioClip::disposeOfOutputUnit() {
    // Moved out first: letting the unit go lets go of this clip as its renderer.
    std::shared_ptr<SROutputUnit> unit = std::move(_outputUnit);
    if (unit) unit->uninitialize();
}

void PTAudioClip::play() {
    if (_outputUnit) return;
    // Whoever asks for playback holds the clip; keep it alive to the end of this call whatever
    // happens to the unit.
    auto self = shared_from_this();
    try {
        setUpOutputUnit();
        if (!_outputUnit) return;
        _endQueued.store(false);
        _outputUnit->start();
    } catch (const SonarithException& e) {
        // A clip that failed to start is not playing and holds no unit. With no output device
        // (the unit opens it on start) the clip stays silent, as when no unit can be made.
        disposeOfOutputUnit();
        if (e.status() == kAudioHardwareNotRunningError) return;
        throw;
    } catch (...) {
        // A clip that failed to start is not playing and holds no unit.
        disposeOfOutputUnit();
        throw;
    }
}

void PTAudioClip::stop() {
    if (!_outputUnit) return;
    auto self = shared_from_this();
    _outputUnit->stop();
    disposeOfOutputUnit();
    if (QObject* delegate = _delegate.data()) {
        if (delegate->metaObject()->indexOfMethod("audioClipStopped()") >= 0)
            QMetaObject::invokeMethod(delegate, "audioClipStopped", Qt::DirectConnection);
    }
}

OSStatus PTAudioClip::renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames,
                                       AudioBufferList* output, AudioUnitRenderActionFlags*, void*) {
    const uint32_t count = sampleCount();
    const uint32_t current = _currentFrame.load(std::memory_order_relaxed);
    uint32_t n = frames;
    if (uint64_t(current) + frames > count) {
        n = current < count ? count - current : 0;
        // The end: stop and rewind on the main thread, without waiting for it.
        if (!_endQueued.exchange(true)) {
            if (QCoreApplication* app = QCoreApplication::instance()) {
                std::weak_ptr<PTAudioClip> weak = weak_from_this();
                QMetaObject::invokeMethod(
                    app,
                    [weak] {
                        if (auto clip = weak.lock()) {
                            clip->stop();
                            clip->gotoBeginning();
                        }
                    },
                    Qt::QueuedConnection);
            }
        }
    }
    const double* samples = _data->samples() + current;
    for (UInt32 b = 0; b < output->mNumberBuffers; ++b) {
        if (n > 0) std::memcpy(output->mBuffers[b].mData, samples, std::size_t(n) * sizeof(double));
        output->mBuffers[b].mDataByteSize = n * sizeof(double);
    }
    _currentFrame.store(current + n, std::memory_order_relaxed);
    return noErr;
}
