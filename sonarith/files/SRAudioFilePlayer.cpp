#include "sonarith/files/SRAudioFilePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <thread>

#include "sonarith/files/MainThread.h"
#include "sonarith/units/SonarithProperty.h"
#include "sonarith/platform/AudioUnitInstance.h"

namespace sonarith {

using namespace detail;

// The thread that turns the audio thread's end mark into a stop and a notice. It shares this
// record with the player; the player may be destroyed on this very thread (by its delegate), so
// the thread touches the player only between a wake-up and the delegate's return.
struct SRAudioFilePlayer::Notifier {
    std::counting_semaphore<> wake{0};
    std::atomic<bool> quit{false};
    // Set by the audio thread: an end is waiting to be told, and the playback it ended.
    std::atomic<bool> endPending{false};
    std::atomic<unsigned> endGeneration{0};
    // Serialises play, stop and seek of the controlling thread with the notifier's stop.
    std::recursive_mutex control;
    std::thread thread;
    SRAudioFilePlayer* player = nullptr;

    void run(std::shared_ptr<Notifier> self) {
        for (;;) {
            wake.acquire();
            if (quit.load()) return;
            if (!endPending.exchange(false)) continue;
            player->finishEnd(endGeneration.load());
            // The delegate may have destroyed the player: only `self` is safe to look at now.
            if (self->quit.load()) return;
        }
    }
};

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
    // The stream runs at the file's rate and with its channels: the file is not converted on the
    // way, and the output unit converts once, to what the device takes (mixing channels down).
    auto streamFormat = _outputUnit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0);
    const AudioStreamBasicDescription fileFormat = _fileFormat->coreFormat();
    if (fileFormat.mSampleRate > 0 && fileFormat.mChannelsPerFrame > 0) {
        const AudioStreamBasicDescription follow =
            AudioUnitInstance::canonicalFormat(fileFormat.mSampleRate, fileFormat.mChannelsPerFrame);
        // A format the unit refuses (more channels than it plays) leaves the unit's own.
        (void)AudioUnitSetProperty(_outputUnit->coreAudioUnit(), kAudioUnitProperty_StreamFormat,
                                   kAudioUnitScope_Input, 0, &follow, sizeof follow);
    }
    _clientFormat = SRAudioFormat::formatWithCoreFormat(streamFormat->coreFormatValue());
    _fileStreamBuffer = SRFileStreamBuffer::create(file, *_clientFormat, UInt32(_clientFormat->samplingRate()));
    _frameLength = file->frameLength();
    _alive = std::make_shared<SRAudioFilePlayer*>(this);
    // Made before any playback, so that the audio thread never starts a thread.
    _notifier = std::make_shared<Notifier>();
    _notifier->player = this;
    _notifier->thread = std::thread(&Notifier::run, _notifier.get(), _notifier);
}

SRAudioFilePlayer::~SRAudioFilePlayer() {
    _alive.reset();
    if (_outputUnit) {
        // Stopping here tells the delegate nothing more: the player is going away.
        setDelegate(nullptr);
        stop();
        _outputUnit->uninitialize();
    }
    if (_fileStreamBuffer) _fileStreamBuffer->stop();
    if (_notifier) {
        _notifier->quit.store(true);
        _notifier->wake.release();
        // Destroyed by its own delegate on the notifier thread: that thread ends by itself.
        if (_notifier->thread.get_id() == std::this_thread::get_id())
            _notifier->thread.detach();
        else
            _notifier->thread.join();
    }
}

void SRAudioFilePlayer::play() {
    std::lock_guard<std::recursive_mutex> guard(_notifier->control);
    if (playing()) return;
    _generation.fetch_add(1);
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
    bool stopped;
    {
        std::lock_guard<std::recursive_mutex> guard(_notifier->control);
        stopped = halt();
    }
    if (stopped) notifyStopped();
}

void SRAudioFilePlayer::finishEnd(unsigned generation) {
    bool stopped = false;
    {
        std::lock_guard<std::recursive_mutex> guard(_notifier->control);
        // A playback started after the end was marked is not the one that ended.
        if (generation == _generation.load()) stopped = halt();
    }
    if (stopped) notifyStopped();
}

void SRAudioFilePlayer::notifyStopped() {
    SRAudioFilePlayerDelegate* d = _delegate.load();
    if (!d) return;
    std::weak_ptr<SRAudioFilePlayer*> alive = _alive;
    SRPerformOnMainThread([alive, d] {
        if (auto player = alive.lock()) d->filePlayerStopped(*player);
    });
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
    std::lock_guard<std::recursive_mutex> guard(_notifier->control);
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
        // The stream ends after this buffer (stopping the unit from its own thread does not
        // wait); the notifier thread does the rest. Later callbacks before the stream has ended
        // mark the same end again, which is told once.
        _outputUnit->stop();
        _notifier->endGeneration.store(_generation.load());
        if (!_notifier->endPending.exchange(true)) _notifier->wake.release();
    }
    return 0;
}

} // namespace sonarith
