#include "sonarith/files/SRAudioFilePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "sonarith/platform/MainThread.h"
#include "sonarith/units/SonarithProperty.h"

SRAudioFilePlayer::SRAudioFilePlayer(std::shared_ptr<SRAudioFile> file) { init(std::move(file)); }

SRAudioFilePlayer::SRAudioFilePlayer(const std::string& path) {
    init(std::make_shared<SRAudioFile>(path));
}

void SRAudioFilePlayer::init(std::shared_ptr<SRAudioFile> file) {
    _fileFormat = file->format();
    _outputUnit = SROutputUnit::systemOutputUnit();
    if (!_outputUnit) SonarithRaise("AudioUnitException", "No system output unit");
    _outputUnit->initialize();
    // The unit must not keep its owner alive: it gets a pointer that owns nothing.
    _outputUnit->setInputRenderer(std::shared_ptr<SonarithInputRenderer>(std::shared_ptr<void>(), this), nullptr);
    _clientFormat = SRAudioFormat::formatWithCoreFormat(
        _outputUnit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0)->coreFormatValue());
    _fileStreamBuffer = SRFileStreamBuffer::create(file, *_clientFormat, UInt32(_clientFormat->samplingRate()));
    _frameLength = file->frameLength();
}

SRAudioFilePlayer::~SRAudioFilePlayer() {
    if (_outputUnit) {
        stop();
        _outputUnit->uninitialize();
    }
    if (_fileStreamBuffer) _fileStreamBuffer->stop();
}

void SRAudioFilePlayer::play() {
    if (playing()) return;
    _fileStreamBuffer->start();
    _active.store(true);
    try {
        _outputUnit->start();
    } catch (...) {
        _active.store(false);
        _fileStreamBuffer->stop();
        throw;
    }
}

bool SRAudioFilePlayer::halt() {
    if (!_active.exchange(false)) return false;
    _outputUnit->stop();
    _fileStreamBuffer->stop();
    return true;
}

void SRAudioFilePlayer::stop() {
    if (!halt()) return;
    if (SRAudioFilePlayerDelegate* d = _delegate.load()) SRPerformOnMainThread([this, d] { d->filePlayerStopped(this); });
}

bool SRAudioFilePlayer::playing() { return _outputUnit->running(); }

Float64 SRAudioFilePlayer::duration() const {
    const Float64 rate = _fileFormat->samplingRate();
    return rate > 0 ? Float64(_frameLength) / rate : 0.0;
}

Float64 SRAudioFilePlayer::currentPosition() const {
    return _frameLength > 0 ? duration() * Float64(currentFramePosition()) / Float64(_frameLength) : 0.0;
}

void SRAudioFilePlayer::setCurrentPosition(Float64 seconds) {
    const Float64 d = duration();
    if (d <= 0 || !std::isfinite(seconds)) return;
    setCurrentFramePosition(SInt64(std::trunc(Float64(_frameLength) * seconds / d)));
}

SInt64 SRAudioFilePlayer::currentFramePosition() const {
    const Float64 fileRate = _fileFormat->samplingRate(), clientRate = _clientFormat->samplingRate();
    const SInt64 client = _clientFramePosition.load();
    if (fileRate <= 0 || clientRate <= 0 || fileRate == clientRate) return std::min(client, _frameLength);
    return std::min(SInt64(std::floor(Float64(client) * fileRate / clientRate)), _frameLength);
}

void SRAudioFilePlayer::setCurrentFramePosition(SInt64 frame) {
    frame = std::clamp<SInt64>(frame, 0, _frameLength);
    const bool wasPlaying = halt();
    // The reader may be finishing on its own; buffered frames belong to the old position.
    while (!_fileStreamBuffer->flush()) {
        _fileStreamBuffer->stop();
        std::this_thread::yield();
    }
    const Float64 fileRate = _fileFormat->samplingRate(), clientRate = _clientFormat->samplingRate();
    const SInt64 client = (fileRate > 0 && clientRate > 0 && fileRate != clientRate)
                              ? SInt64(std::llround(Float64(frame) * clientRate / fileRate))
                              : frame;
    _fileStreamBuffer->file()->setFramePosition(client);
    _clientFramePosition.store(client);
    if (wasPlaying) play();
}

OSStatus SRAudioFilePlayer::renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames, AudioBufferList* output,
                                             AudioUnitRenderActionFlags*, void*) {
    const UInt32 done = _fileStreamBuffer->renderOnBuffer(output, frames);
    _clientFramePosition.fetch_add(done);
    if (done < frames) {
        // What follows the file's end is silence, not what the buffers held before.
        const std::size_t bpf = _clientFormat->bytesPerFrame();
        for (UInt32 i = 0; i < output->mNumberBuffers; ++i)
            std::memset(static_cast<uint8_t*>(output->mBuffers[i].mData) + done * bpf, 0, (frames - done) * bpf);
        // Ends the unit even when this callback came before its start counted it as running;
        // a later callback then ends it. Stopping the unit from its own thread does not wait.
        _outputUnit->stop();
        stop();
    }
    return 0;
}
