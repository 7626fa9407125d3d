#include "sonarith/files/SRAudioStreamBuffer.h"
#include "sonarith/platform/ConditionLock.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace sonarith {

using namespace detail;

namespace {
enum State { kBackFree = 0, kBackFilling = 1, kBackReady = 2 };
enum Run { kIdle = 0, kRunning = 1, kStopRequested = 2 };
} // namespace

std::shared_ptr<SRAudioStreamBuffer> SRAudioStreamBuffer::create(const SRAudioFormat& format, UInt32 length) {
    return std::shared_ptr<SRAudioStreamBuffer>(new SRAudioStreamBuffer(format, length));
}

SRAudioStreamBuffer::SRAudioStreamBuffer(const SRAudioFormat& format, UInt32 length)
    : _format(format), _length(length), _stateLock(std::make_unique<ConditionLock>(0)),
      _runLock(std::make_unique<ConditionLock>(0)) {
    _createBuffer(_storage[0]);
    _createBuffer(_storage[1]);
    _buffer = reinterpret_cast<AudioBufferList*>(_storage[0].list.data());
    _backBuffer = reinterpret_cast<AudioBufferList*>(_storage[1].list.data());
}

SRAudioStreamBuffer::~SRAudioStreamBuffer() { stop(); }

bool SRAudioStreamBuffer::running() const { return _runLock->condition() != 0; }

void SRAudioStreamBuffer::_createBuffer(Storage& storage) {
    const bool nonInterleaved = _format.flags() & kAudioFormatFlagIsNonInterleaved;
    const UInt32 count = nonInterleaved ? _format.channelsPerFrame() : 1;
    const std::size_t bytes = std::size_t(_format.bytesPerFrame()) * _length;
    storage.list.assign((AudioBufferListSize(count) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), {});
    storage.data.assign(count, std::vector<uint8_t>(bytes));
    auto* list = reinterpret_cast<AudioBufferList*>(storage.list.data());
    list->mNumberBuffers = count;
    for (UInt32 i = 0; i < count; ++i)
        list->mBuffers[i] = {1, UInt32(bytes), storage.data[i].data()};
}

// ---- The reader ---------------------------------------------------------------------------------

void SRAudioStreamBuffer::start() {
    if (!_runLock->tryLockWhenCondition(kIdle)) return;
    const unsigned run = _runGeneration.load(std::memory_order_relaxed) + 1;
    _runGeneration.store(run, std::memory_order_release);
    try {
        std::thread(&SRAudioStreamBuffer::_readThread, shared_from_this(), run).detach();
    } catch (...) {
        _runLock->unlockWithCondition(kIdle);
        throw;
    }
    _runLock->unlockWithCondition(kRunning);
}

UInt32 SRAudioStreamBuffer::fillBuffer(AudioBufferList*, UInt32) { return 0; }

void SRAudioStreamBuffer::_readThread(std::shared_ptr<SRAudioStreamBuffer> self, unsigned run) {
    for (;;) {
        self->_stateLock->lockWhenCondition(kBackFree);
        // A stop that came while this reader waited for a ready buffer to be taken (started
        // right after a stop, then stopped again) has freed that buffer only to wake it: the
        // buffer stays ready and the reader ends, as at step 5.
        if (self->_runLock->tryLockWhenCondition(kStopRequested)) {
            self->_stateLock->unlockWithCondition(kBackReady);
            self->_runLock->unlockWithCondition(kIdle);
            return;
        }
        self->_stateLock->unlockWithCondition(kBackFilling);

        UInt32 filled = 0;
        try {
            filled = self->fillBuffer(self->_backBuffer, self->_length);
        } catch (...) {
            // A failed read ends the data: the consumer must not wait for a fill that never ends.
            filled = 0;
        }
        self->_backBufferFilledLength = std::min(filled, self->_length);
        self->_backBufferEndsRun = filled < self->_length ? run : 0;

        self->_stateLock->lockWhenCondition(kBackFilling);
        self->_stateLock->unlockWithCondition(kBackReady);

        if (filled < self->_length) {
            // End of data. Waiting here for the consumer to let go of the run lock (it holds it
            // only for a swap, which the ready buffer lets finish) ends the reader now; merely
            // trying would let the two threads trade empty buffers for as long as they collide.
            if (self->_runLock->lockWhenEitherCondition(kRunning, kStopRequested) == kRunning) {
                self->_runLock->unlockWithCondition(kIdle);
                return;
            }
            self->_runLock->unlock(); // a stop is pending: it is met below
        }
        if (!self->_waitUntilSwappedOrStopped()) return;
    }
}

bool SRAudioStreamBuffer::_waitUntilSwappedOrStopped() {
    _stateLock->lockWhenCondition(kBackFree);
    if (_runLock->tryLockWhenCondition(kStopRequested)) {
        _stateLock->unlockWithCondition(kBackReady); // the data stays for one more swap
        _runLock->unlockWithCondition(kIdle);
        return false;
    }
    _stateLock->unlockWithCondition(kBackFree);
    return true;
}

void SRAudioStreamBuffer::stop() {
    if (!_runLock->tryLockWhenCondition(kRunning)) return;
    _runLock->unlockWithCondition(kStopRequested);
    _waitUntilStopped();
}

void SRAudioStreamBuffer::_waitUntilStopped() {
    _stateLock->lockWhenCondition(kBackReady);
    _stateLock->unlockWithCondition(kBackFree);
    _runLock->lockWhenCondition(kIdle);
    _runLock->unlock();
}

void SRAudioStreamBuffer::waitUntilFilled() {
    // Every reader pass, and every end, leaves the back buffer ready (2).
    _stateLock->lockWhenCondition(kBackReady);
    _stateLock->unlock();
}

bool SRAudioStreamBuffer::flush() {
    if (!_runLock->tryLockWhenCondition(kIdle)) return false;
    if (_stateLock->tryLockWhenCondition(kBackReady)) {
        _backBufferFilledLength = 0;
        _backBufferEndsRun = 0;
        _stateLock->unlockWithCondition(kBackFree);
    }
    _bufferEndsRun = 0;
    _bufferCurrentFrame = 0;
    _bufferFilledLength = 0;
    _runLock->unlock();
    return true;
}

// ---- The consumer -------------------------------------------------------------------------------

void SRAudioStreamBuffer::_swap() {
    _stateLock->lockWhenCondition(kBackReady);
    _exchangeBuffers();
    _stateLock->unlockWithCondition(kBackFree);
}

void SRAudioStreamBuffer::_exchangeBuffers() {
    std::swap(_buffer, _backBuffer);
    _bufferFilledLength = _backBufferFilledLength;
    _bufferEndsRun = _backBufferEndsRun;
    _backBufferFilledLength = 0;
    _backBufferEndsRun = 0;
    _bufferCurrentFrame = 0;
}

UInt32 SRAudioStreamBuffer::_copyFrontBufferTo(AudioBufferList* buffer, UInt32 index, UInt32 frames) {
    const UInt32 count = std::min(frames, _bufferFilledLength - _bufferCurrentFrame);
    if (count == 0) return 0;
    const std::size_t bpf = _format.bytesPerFrame();
    const UInt32 lists = std::min(_buffer->mNumberBuffers, buffer->mNumberBuffers);
    for (UInt32 i = 0; i < lists; ++i) {
        std::memcpy(static_cast<uint8_t*>(buffer->mBuffers[i].mData) + index * bpf,
                    static_cast<const uint8_t*>(_buffer->mBuffers[i].mData) + _bufferCurrentFrame * bpf,
                    count * bpf);
    }
    _bufferCurrentFrame += count;
    return count;
}

UInt32 SRAudioStreamBuffer::renderOnBuffer(AudioBufferList* buffer, UInt32 frames) {
    UInt32 done = 0;
    for (;;) {
        done += _copyFrontBufferTo(buffer, done, frames - done);
        if (done == frames) return done;
        // After the last buffer of the current reader there is nothing to swap in while it runs:
        // wait for it to end (below) rather than take the run lock it needs to do so.
        const bool lastOfRun = _bufferEndsRun != 0 && _bufferEndsRun == _runGeneration.load(std::memory_order_acquire);
        if (!lastOfRun && _runLock->tryLockWhenCondition(kRunning)) {
            _swap();
            _runLock->unlockWithCondition(kRunning);
            continue;
        }
        _runLock->lockWhenCondition(kIdle);
        if (_stateLock->condition() == kBackReady) {
            _swap();
            _runLock->unlockWithCondition(kIdle);
            continue;
        }
        _runLock->unlockWithCondition(kIdle);
        return done;
    }
}

UInt32 SRAudioStreamBuffer::renderAvailable(AudioBufferList* buffer, UInt32 frames, bool* ended) {
    // renderOnBuffer's steps with every wait turned into a try: where it would wait, this
    // returns what it has, the data not ended.
    if (ended) *ended = false;
    UInt32 done = 0;
    for (;;) {
        done += _copyFrontBufferTo(buffer, done, frames - done);
        if (done == frames) return done;
        const bool lastOfRun = _bufferEndsRun != 0 && _bufferEndsRun == _runGeneration.load(std::memory_order_acquire);
        if (!lastOfRun && _runLock->tryLockAtOnceWhenCondition(kRunning)) {
            const bool ready = _stateLock->tryLockAtOnceWhenCondition(kBackReady);
            if (ready) {
                _exchangeBuffers();
                _stateLock->unlockWithCondition(kBackFree);
            }
            _runLock->unlockWithCondition(kRunning);
            if (ready) continue;
            return done; // the reader is still filling: not ready yet
        }
        // No reader runs, or it is ending or being stopped: only an idle stream can have ended.
        if (!_runLock->tryLockAtOnceWhenCondition(kIdle)) return done;
        if (_stateLock->tryLockAtOnceWhenCondition(kBackReady)) {
            _exchangeBuffers();
            _stateLock->unlockWithCondition(kBackFree);
            _runLock->unlockWithCondition(kIdle);
            continue;
        }
        // Idle with no ready buffer. The state lock is held only briefly by the controlling
        // thread (flush) while idle: a busy lock is not an end.
        const bool settled = _stateLock->condition() != kBackReady;
        _runLock->unlockWithCondition(kIdle);
        if (ended && settled) *ended = true;
        return done;
    }
}

} // namespace sonarith
