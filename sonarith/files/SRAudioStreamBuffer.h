#pragma once

/// @file
/// SRAudioStreamBuffer, a double buffer fed by a reader thread of its own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "sonarith/files/SRAudioFormat.h"
#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

namespace detail {
class ConditionLock;
}

/// A double buffer fed by a reader thread of its own: the consumer (the audio thread) copies from
/// the front buffer while the reader fills the back buffer, and the two are swapped when the front
/// one is used up. fillBuffer() says where the samples come from; the base delivers none.
///
/// Two condition locks coordinate the threads. The state lock holds the back buffer's state
/// (0 free, 1 being filled, 2 ready); the run lock holds the reader's run state (0 idle, 1 running,
/// 2 stop requested).
///
/// Ownership: stream buffers live in shared pointers (create()); the reader thread holds one while
/// it runs, so a buffer is never destroyed under its reader. An owner stops it before letting go.
///
/// Threading: start, stop and flush on the controlling thread; renderOnBuffer or renderAvailable
/// on one consumer thread; fillBuffer only on the reader thread. renderOnBuffer may wait for a
/// fill in progress (and so for the file); renderAvailable never waits for the reader, for an audio
/// thread (it takes the condition locks' bookkeeping mutex only for a few instructions, which no
/// thread holds across a read or a wait).
class SONARITH_EXPORT SRAudioStreamBuffer : public std::enable_shared_from_this<SRAudioStreamBuffer> {
public:
    /// Buffers of `length` frames each in `format`.
    static std::shared_ptr<SRAudioStreamBuffer> create(const SRAudioFormat& format, detail::UInt32 length);
    /// Stops the reader if one runs, and frees the buffers.
    virtual ~SRAudioStreamBuffer();
    SRAudioStreamBuffer(const SRAudioStreamBuffer&) = delete;
    SRAudioStreamBuffer& operator=(const SRAudioStreamBuffer&) = delete;

    /// The format of the frames.
    const SRAudioFormat& format() const { return _format; }
    /// Frames per buffer.
    detail::UInt32 length() const { return _length; }

    /// Starts the reader thread unless one runs or a stop is pending.
    void start();
    /// Asks the reader to stop and waits until it has ended; nothing when none runs. The data of
    /// a fill already made stays: one more render can still swap it in.
    void stop();
    /// True while the reader runs or a stop is pending.
    bool running() const;
    /// Waits (on the controlling thread) until the back buffer holds a fill that has not been
    /// swapped in, or the data has ended: after start, so that an audio thread that never waits
    /// finds sound from its first buffer on.
    void waitUntilFilled();
    /// Drops every buffered frame, so that the next start reads afresh. Only while idle; returns
    /// false (and drops nothing) while a reader runs.
    bool flush();

    /// Copies up to `frames` frames into `buffer` (at least as many buffers as the format has),
    /// from index 0; returns the frames delivered, fewer only when the data has ended.
    detail::UInt32 renderOnBuffer(detail::AudioBufferList* buffer, detail::UInt32 frames);
    /// Copies what is there now, up to `frames` frames, and never waits: fewer frames come also
    /// when the reader has not caught up (a fill in progress). *ended says whether the data has
    /// ended (no frames will follow) rather than not being ready yet.
    detail::UInt32 renderAvailable(detail::AudioBufferList* buffer, detail::UInt32 frames, bool* ended);

    /// Fills `buffer` with up to `frames` frames; fewer means the data has ended. Called on the
    /// reader thread; an exception from it ends the data as well.
    virtual detail::UInt32 fillBuffer(detail::AudioBufferList* buffer, detail::UInt32 frames);

    ///@{

    /// The front and back buffer lists (for tests of their shape).
    const detail::AudioBufferList* frontBufferList() const { return _buffer; }
    const detail::AudioBufferList* backBufferList() const { return _backBuffer; }
    ///@}

protected:
    /// Buffers of `length` frames each in `format` (see create()).
    SRAudioStreamBuffer(const SRAudioFormat& format, detail::UInt32 length);

private:
    struct Storage {
        std::vector<std::max_align_t> list;
        std::vector<std::vector<uint8_t>> data;
    };
    void _createBuffer(Storage& storage);
    static void _readThread(std::shared_ptr<SRAudioStreamBuffer> self, unsigned run);
    detail::UInt32 _copyFrontBufferTo(detail::AudioBufferList* buffer, detail::UInt32 index, detail::UInt32 frames);
    void _swap();
    /// The exchange of _swap, for a caller that holds the state lock at condition 2.
    void _exchangeBuffers();
    bool _waitUntilSwappedOrStopped();
    void _waitUntilStopped();

    SRAudioFormat _format;
    detail::UInt32 _length;
    Storage _storage[2];
    detail::AudioBufferList* _buffer = nullptr;
    detail::UInt32 _bufferCurrentFrame = 0;
    detail::UInt32 _bufferFilledLength = 0;
    detail::AudioBufferList* _backBuffer = nullptr;
    detail::UInt32 _backBufferFilledLength = 0;
    /// Which reader run a short fill ended (0: none); the front's is the consumer's, the back's is
    /// handed over with the buffer. Starts number the runs.
    unsigned _bufferEndsRun = 0;
    unsigned _backBufferEndsRun = 0;
    std::atomic<unsigned> _runGeneration{0};
    std::unique_ptr<detail::ConditionLock> _stateLock;
    std::unique_ptr<detail::ConditionLock> _runLock;
};

} // namespace sonarith
