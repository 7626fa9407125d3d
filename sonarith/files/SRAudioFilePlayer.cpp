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
    // Set when the output unit's device was lost (told on the unit's own thread).
    std::atomic<bool> lostPending{false};
    // Serialises play, stop and seek of the controlling thread with the notifier's stop.
    std::recursive_mutex control;
    std::thread thread;
    SRAudioFilePlayer* player = nullptr;

    void run(std::shared_ptr<Notifier> self) {
        for (;;) {
            wake.acquire();
            if (quit.load()) return;
            // Nothing may leave this thread: a failure to stop ends here.
            try {
                if (lostPending.exchange(false))
                    player->finishLost();
                else if (endPending.exchange(false))
                    player->finishEnd(endGeneration.load());
                else
                    continue;
            } catch (...) {
            }
            // The delegate may have destroyed the player: only `self` is safe to look at now.
            if (self->quit.load()) return;
        }
    }
};

// Held while the delegate is told, and while the delegate or the player's life changes: a notice
// reaches the delegate set at its delivery, and never a player that has gone.
struct SRAudioFilePlayer::Gate {
    // Recursive: the delegate may set the delegate, stop (telling itself again) or destroy the
    // player from inside the call.
    std::recursive_mutex mutex;
    SRAudioFilePlayer* player = nullptr;
};

SRAudioFilePlayer::SRAudioFilePlayer(std::shared_ptr<SRAudioFile> file) { init(std::move(file)); }

SRAudioFilePlayer::SRAudioFilePlayer(const std::string& path) {
    init(std::make_shared<SRAudioFile>(path));
}

void SRAudioFilePlayer::init(std::shared_ptr<SRAudioFile> file) {
    _gate = std::make_shared<Gate>();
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
    _gate->player = this;
    // Made before any playback, so that the audio thread never starts a thread.
    _notifier = std::make_shared<Notifier>();
    _notifier->player = this;
    _notifier->thread = std::thread(&Notifier::run, _notifier.get(), _notifier);
    // A lost device is told on the unit's own thread; the notifier stops the player.
    AudioUnitAddPropertyListener(_outputUnit->coreAudioUnit(), kAudioDevicePropertyDeviceIsAlive,
                                 &SRAudioFilePlayer::deviceAliveChanged, _notifier.get());
}

SRAudioFilePlayer::~SRAudioFilePlayer() {
    // The unit (which others may hold) tells the notifier nothing more; a notice being told on
    // the unit's thread is waited for.
    if (_outputUnit && _notifier)
        AudioUnitRemovePropertyListenerWithUserData(_outputUnit->coreAudioUnit(), kAudioDevicePropertyDeviceIsAlive,
                                                    &SRAudioFilePlayer::deviceAliveChanged, _notifier.get());
    // The notifier thread ends first: a delegate it is telling may still play the player again
    // (looping), and the device must not be restarted after it was stopped below.
    if (_notifier) {
        _notifier->quit.store(true);
        _notifier->wake.release();
        // Destroyed by its own delegate on the notifier thread: that thread ends by itself.
        if (_notifier->thread.get_id() == std::this_thread::get_id())
            _notifier->thread.detach();
        else
            _notifier->thread.join();
    }
    // No notice reaches the player from now on; a delegate call in progress (on the main
    // thread's queue, from another thread) is waited for.
    {
        std::lock_guard<std::recursive_mutex> guard(_gate->mutex);
        _gate->player = nullptr;
        _delegate.store(nullptr);
    }
    if (_outputUnit) {
        // Stopping here tells the delegate nothing more: the player is going away.
        {
            std::lock_guard<std::recursive_mutex> guard(_notifier->control);
            halt();
        }
        _outputUnit->uninitialize();
    }
    if (_fileStreamBuffer) _fileStreamBuffer->stop();
}

void SRAudioFilePlayer::deviceAliveChanged(void* refCon, AudioUnit unit, AudioUnitPropertyID,
                                           AudioUnitScope, AudioUnitElement) {
    UInt32 alive = 1, size = sizeof alive;
    if (AudioUnitGetProperty(unit, kAudioDevicePropertyDeviceIsAlive, kAudioUnitScope_Global, 0, &alive,
                             &size) != noErr ||
        alive)
        return;
    auto* notifier = static_cast<Notifier*>(refCon);
    notifier->lostPending.store(true);
    notifier->wake.release();
}

void SRAudioFilePlayer::setDelegate(SRAudioFilePlayerDelegate* delegate) {
    std::lock_guard<std::recursive_mutex> guard(_gate->mutex);
    _delegate.store(delegate);
}

void SRAudioFilePlayer::play() {
    std::lock_guard<std::recursive_mutex> guard(_notifier->control);
    if (playing()) return;
    _generation.fetch_add(1);
    _fileStreamBuffer->start();
    // The audio thread never waits for the reader: the first buffer is read here.
    if (_fileStreamBuffer->running()) _fileStreamBuffer->waitUntilFilled();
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

void SRAudioFilePlayer::finishLost() {
    bool stopped = false;
    {
        std::lock_guard<std::recursive_mutex> guard(_notifier->control);
        stopped = halt();
    }
    if (stopped) notifyStopped(true);
}

void SRAudioFilePlayer::notifyStopped(bool lost) {
    if (!_delegate.load()) return;
    std::shared_ptr<Gate> gate = _gate;
    SRPerformOnMainThread([gate, lost] { deliverStopped(gate, lost); });
}

void SRAudioFilePlayer::deliverStopped(const std::shared_ptr<Gate>& gate, bool lost) {
    std::lock_guard<std::recursive_mutex> guard(gate->mutex);
    SRAudioFilePlayer* player = gate->player;
    if (!player) return;
    // The delegate of now: the one the notice was queued for may have been cleared and deleted.
    SRAudioFilePlayerDelegate* d = player->_delegate.load();
    if (!d) return;
    try {
        // Either may destroy the player: only `gate` is safe after.
        if (lost)
            d->filePlayerLostDevice(player);
        else
            d->filePlayerStopped(player);
    } catch (...) {
        // Nowhere to go: on the notifier thread, or in the main thread's event loop.
    }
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
    // Never waits for the reader: a buffer it has not filled yet plays as silence.
    bool ended = false;
    const UInt32 done = _fileStreamBuffer->renderAvailable(output, frames, &ended);
    _clientFramePosition.fetch_add(done);
    if (done < frames) {
        // What follows the file's end (or what the reader has not caught up with) is silence,
        // not what the buffers held before.
        const std::size_t bpf = _clientFormat->bytesPerFrame();
        for (UInt32 i = 0; i < output->mNumberBuffers; ++i)
            std::memset(static_cast<uint8_t*>(output->mBuffers[i].mData) + done * bpf, 0, (frames - done) * bpf);
    }
    if (ended) {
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
