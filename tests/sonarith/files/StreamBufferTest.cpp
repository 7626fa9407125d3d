// The condition lock and the double buffer with its reader thread: every frame arrives once and
// in order, at every buffer boundary, after stops and restarts, and when the source fails.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "FileTestSupport.h"
#include "sonarith/files/SRAudioFile.h"
#include "sonarith/files/SRFileStreamBuffer.h"
#include "sonarith/platform/ConditionLock.h"

using namespace sonarith;
using namespace sonarith::detail;

using namespace std::chrono_literals;
using filetest::BufferList;

namespace {

// ---- Condition lock ------------------------------------------------------------------------------

TEST(StreamConditionLock, TakesTheLockOnlyAtItsConditionAndWhenFree) {
    // The lock starts free with condition 0, so the try for 1 fails on the condition alone and the
    // second try for 0 fails only because the lock is held.
    ConditionLock lock(0);
    EXPECT_FALSE(lock.tryLockWhenCondition(1));
    ASSERT_TRUE(lock.tryLockWhenCondition(0));
    EXPECT_FALSE(lock.tryLockWhenCondition(0)) << "held";
    lock.unlockWithCondition(2);
    EXPECT_EQ(lock.condition(), 2);
    ASSERT_TRUE(lock.tryLockWhenCondition(2));
    lock.unlock();
    EXPECT_EQ(lock.condition(), 2) << "a plain unlock keeps the condition";

    // A waiter wakes when another thread sets its condition, not before.
    std::atomic<bool> took{false};
    // The waiter needs 5, while the condition goes 2, 4, 5 and then 6. The step to 4 shows that a
    // change to some other value does not let it through.
    std::thread waiter([&] {
        lock.lockWhenCondition(5);
        took = true;
        lock.unlockWithCondition(6);
    });
    lock.lockWhenCondition(2);
    lock.unlockWithCondition(4);
    // Gives the waiter time to take the lock wrongly; a correct lock passes however long this
    // lasts.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(took.load());
    lock.lockWhenCondition(4);
    lock.unlockWithCondition(5);
    // Only the waiter sets 6, and it does so after storing to took, so getting the lock here
    // proves that it ran.
    lock.lockWhenCondition(6);
    EXPECT_TRUE(took.load());
    lock.unlock();
    waiter.join();
}

// ---- Stream buffer over a counting source -------------------------------------------------------

AudioStreamBasicDescription monoFloat32() {
    // One interleaved float per frame, 4 bytes, which is the size drain and the block lists below
    // count on.
    return filetest::pcmFormat(44100, 1, 32, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
}

// Delivers frames 0, 1, 2, ... (as float sample values) up to `total`; the fill numbered
// `failingFill` (from 1) raises instead. A closed gate holds every fill until it opens.
class CountingStream : public SRAudioStreamBuffer {
public:
    // The constructor is private, so a CountingStream is made only under a shared_ptr. The
    // lifetime test needs that, since the reader shares ownership of the stream.
    static std::shared_ptr<CountingStream> make(UInt32 length, UInt32 total, int failingFill = 0) {
        return std::shared_ptr<CountingStream>(new CountingStream(length, total, failingFill));
    }
    // Runs on the reader thread. A count below the frames asked for marks the end of the data, so
    // the source must fill completely until it runs out.
    UInt32 fillBuffer(AudioBufferList* buffer, UInt32 frames) override {
        {
            std::unique_lock<std::mutex> guard(mutex);
            readers.insert(std::this_thread::get_id());
            // Counted before the gate, so waitForFills(1) returns while that fill is still held.
            // The tests use this to act at a moment when a reader is certainly busy.
            ++fills;
            fillStarted.notify_all();
            // Waiting releases the mutex, which lets setGate and waitForFills take it while the
            // fill is held.
            gateChanged.wait(guard, [&] { return gateOpen; });
        }
        // Thrown before next moves, so a failing fill uses up no frames: with length 16 and
        // failingFill 3, exactly frames 0 to 31 were produced.
        if (fills == failingFill) throw std::runtime_error("read failed");
        auto* out = static_cast<float*>(buffer->mBuffers[0].mData);
        UInt32 n = 0;
        for (; n < frames && next < total; ++n) out[n] = float(next++);
        return n;
    }
    void setGate(bool open) {
        std::lock_guard<std::mutex> guard(mutex);
        gateOpen = open;
        gateChanged.notify_all();
    }
    // Waits for fills that have started, not finished; the last one counted may still be writing
    // its buffer.
    void waitForFills(int count) {
        std::unique_lock<std::mutex> guard(mutex);
        fillStarted.wait(guard, [&] { return fills >= count; });
    }

    // Guards gateOpen, fills and readers. Tests read fills and readers without it only after the
    // reader has ended.
    std::mutex mutex;
    std::condition_variable fillStarted, gateChanged;
    bool gateOpen = true;
    int fills = 0;
    // Distinct threads that have called fillBuffer; a single entry means that one reader did all
    // the work.
    std::set<std::thread::id> readers;

private:
    CountingStream(UInt32 length, UInt32 total, int failing)
        : SRAudioStreamBuffer(SRAudioFormat(monoFloat32()), length), total(total), failingFill(failing) {}
    UInt32 total;
    int failingFill;
    // Kept across stop and start, so a new reader goes on with the frame after the last one
    // produced.
    UInt32 next = 0;
};

// Renders `chunk` frames at a time until a render comes back short; returns every frame.
std::vector<float> drain(SRAudioStreamBuffer& stream, UInt32 chunk, size_t limit = 1u << 20) {
    // The block is reused for each render, so its n valid frames are copied out before the next
    // call. The limit is checked between renders and keeps a stream that never ends from looping
    // forever.
    std::vector<float> all, block(chunk);
    BufferList list({block.data()}, chunk * 4);
    while (all.size() < limit) {
        UInt32 n = stream.renderOnBuffer(list, chunk);
        all.insert(all.end(), block.begin(), block.begin() + n);
        // Taking a short render as the end is right only if renderOnBuffer waits for a buffer that
        // is still being filled instead of returning early.
        if (n < chunk) break;
    }
    return all;
}

// Frame i must hold from + i, so a lost, repeated or swapped frame shows at its index. Only the
// first mismatch is reported, as one lost frame shifts all later ones. The ASSERT leaves this
// helper, not the calling test.
void expectCount(const std::vector<float>& frames, size_t from, size_t count) {
    ASSERT_EQ(frames.size(), count);
    for (size_t i = 0; i < count; ++i)
        if (frames[i] != float(from + i)) {
            ADD_FAILURE() << "frame " << i << " is " << frames[i] << ", not " << from + i;
            return;
        }
}

TEST(StreamBuffer, DeliversEveryFrameOnceAndEndsWithTheData) {
    // A full fill does not reveal the end, so 48 frames take three full fills and an empty fourth,
    // while 55 take three and a fourth of 7. A chunk of 40 spans buffers: 16 + 16 + 8.
    const UInt32 length = 16;
    struct Case {
        UInt32 total, chunk;
        int fills; // the reader's fills, the last one short
    } cases[] = {
        {0, 5, 1},           {5, 5, 1},  {5, 16, 1},    // shorter than one buffer
        {3 * length, 5, 4}, {3 * length, 16, 4},       // exactly three buffers: one empty fill more
        {3 * length + 7, 5, 4}, {3 * length + 7, 40, 4}, // chunks larger than a buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " frames in chunks of " << c.chunk);
        auto stream = CountingStream::make(length, c.total);
        stream->start();
        std::vector<float> frames = drain(*stream, c.chunk);
        expectCount(frames, 0, c.total);
        EXPECT_FALSE(stream->running()) << "the reader ends at the end of the data";
        EXPECT_EQ(stream->fills, c.fills);
        // Once ended, rendering delivers nothing and does not wait.
        std::vector<float> more = drain(*stream, c.chunk);
        EXPECT_TRUE(more.empty());
    }
}

TEST(StreamBuffer, StartTwiceRunsOneReaderAndStopWhenIdleDoesNothing) {
    auto stream = CountingStream::make(16, 1000);
    EXPECT_FALSE(stream->running());
    stream->stop();
    EXPECT_FALSE(stream->running());

    // The closed gate keeps the first reader inside its fill, so the second start surely meets a
    // running one.
    stream->setGate(false);
    stream->start();
    stream->waitForFills(1);
    stream->start();
    EXPECT_TRUE(stream->running());
    stream->setGate(true);
    expectCount(drain(*stream, 7), 0, 1000);
    EXPECT_EQ(stream->readers.size(), 1u);
}

TEST(StreamBuffer, RunningStaysTrueWhileAStopWaitsForAFill) {
    auto stream = CountingStream::make(16, 1000);
    stream->setGate(false);
    stream->start();
    stream->waitForFills(1);
    // stop blocks until the fill returns, so it needs its own thread; called here, it would never
    // reach the line that opens the gate.
    std::thread stopper([&] { stream->stop(); });
    std::this_thread::sleep_for(20ms);
    // An ASSERT would return with stopper still joinable, and destroying such a thread terminates
    // the program.
    EXPECT_TRUE(stream->running()) << "stop is pending behind the fill";
    stream->setGate(true);
    stopper.join();
    EXPECT_FALSE(stream->running());
}

TEST(StreamBuffer, KeepsFilledDataAcrossStopAndResumesWithoutLoss) {
    auto stream = CountingStream::make(16, 100);
    std::vector<float> block(10);
    BufferList list({block.data()}, 40);
    std::vector<float> all;
    stream->start();
    ASSERT_EQ(stream->renderOnBuffer(list, 10), 10u);
    all.insert(all.end(), block.begin(), block.end());
    // Fill 1 gave frames 0 to 15, of which 10 are rendered, and fill 2 takes 16 to 31. The stop
    // therefore leaves 6 + 16 frames, and the restart begins at 32.
    stream->waitForFills(2); // the back buffer is being filled: the stop waits for it
    stream->stop();
    EXPECT_FALSE(stream->running());
    // What was read before the stop still comes out: the rest of the front buffer, then the
    // ready back buffer once; then the stopped stream has nothing more.
    std::vector<float> rest = drain(*stream, 4);
    EXPECT_EQ(rest.size(), 6u + 16u);
    all.insert(all.end(), rest.begin(), rest.end());
    // A new start reads on where the old reader left off.
    stream->start();
    std::vector<float> tail = drain(*stream, 9);
    all.insert(all.end(), tail.begin(), tail.end());
    expectCount(all, 0, 100);
}

TEST(StreamBuffer, AFailingFillEndsTheStreamInsteadOfHanging) {
    for (int failing : {1, 3}) {
        SCOPED_TRACE(failing);
        auto stream = CountingStream::make(16, 1000, failing);
        stream->start();
        std::vector<float> frames = drain(*stream, 5);
        // The fills before the failing one still come out whole: none for 1, and 32 frames for 3.
        expectCount(frames, 0, 16u * (failing - 1));
        EXPECT_FALSE(stream->running());
    }
}

TEST(StreamBuffer, FlushDropsBufferedFramesOnlyWhenIdle) {
    auto stream = CountingStream::make(16, 100);
    stream->setGate(false);
    stream->start();
    stream->waitForFills(1);
    EXPECT_FALSE(stream->flush()) << "a reader runs";
    stream->setGate(true);
    // Returns once the held fill is done, so frames 0 to 15 are already taken from the source when
    // flush drops them. flush does not rewind, which leaves 84 frames starting at 16.
    stream->stop();
    EXPECT_TRUE(stream->flush());
    std::vector<float> none = drain(*stream, 4);
    EXPECT_TRUE(none.empty());
    stream->start();
    std::vector<float> frames = drain(*stream, 4);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.size() + 16, 100u) << "the flushed buffer is gone, the rest follows";
    EXPECT_EQ(frames.front(), 16.0f);
}

TEST(StreamBuffer, MakesOneBufferPerChannelWhenNonInterleaved) {
    const UInt32 nonInterleaved = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    struct Case {
        UInt32 channels, flags, buffers, bytes;
    } cases[] = {
        {2, nonInterleaved, 2, 8 * 100},
        {2, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked, 1, 16 * 100},
        {1, nonInterleaved, 1, 8 * 100},
    };
    for (const Case& c : cases) {
        auto stream = SRAudioStreamBuffer::create(SRAudioFormat(filetest::pcmFormat(44100, c.channels, 64, c.flags)), 100);
        // Both lists are checked because they trade places while streaming and must have the same
        // layout. At 8 bytes a sample, 100 stereo frames need two buffers of 800 bytes, or one of
        // 1600 when interleaved.
        for (const AudioBufferList* list : {stream->frontBufferList(), stream->backBufferList()}) {
            ASSERT_EQ(list->mNumberBuffers, c.buffers);
            for (UInt32 i = 0; i < c.buffers; ++i) {
                EXPECT_EQ(list->mBuffers[i].mDataByteSize, c.bytes);
                EXPECT_EQ(list->mBuffers[i].mNumberChannels, 1u);
            }
        }
        // The base has no source: started, it ends at once with nothing.
        stream->start();
        std::vector<double> l(10), r(10);
        BufferList out({l.data(), r.data()}, 80);
        EXPECT_EQ(stream->renderOnBuffer(out, 10), 0u);
        EXPECT_FALSE(stream->running());
    }
}

TEST(StreamBuffer, TheReaderKeepsTheStreamAliveUntilItEnds) {
    auto stream = CountingStream::make(16, 40);
    stream->setGate(false);
    stream->start();
    stream->waitForFills(1);
    std::weak_ptr<CountingStream> weak = stream;
    // Drops the test's only strong reference while the reader is held in its fill, so whatever
    // keeps the stream alive now is the reader's own.
    stream.reset();
    EXPECT_FALSE(weak.expired()) << "the reader still holds it";
    {
        // The scope matters: this reference has to be gone before the wait below, or the stream
        // could not expire.
        auto again = weak.lock();
        ASSERT_TRUE(again);
        again->setGate(true);
        expectCount(drain(*again, 8), 0, 40);
    }
    // The reader lets go once it has ended; the stream then goes away.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!weak.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(weak.expired());
}

// ---- Stream buffer over a file ------------------------------------------------------------------

// A stereo float WAV whose left channel counts frames (i / 8192) and whose right one is its
// negative, read as non-interleaved stereo 64-bit floats.
class FileStream : public testing::Test {
protected:
    // The frame count in the name gives each case its own file. The writer is destroyed on return,
    // before a test opens the path.
    std::string makeFile(UInt32 frames) {
        std::string path = dir.file("ramp" + std::to_string(frames) + ".wav");
        auto fmt = filetest::pcmFormat(44100, 2, 32, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
        SRAudioFile file(path, SRAudioFileType(kAudioFileWAVEType), SRAudioFormat(fmt), nullptr, true);
        file.setClientFormat(SRAudioFormat(fmt));
        std::vector<float> s(frames * 2);
        // Dividing by a power of two keeps these small values exact in a float, so the test can
        // compare for equality after widening to double.
        for (UInt32 i = 0; i < frames; ++i) s[2 * i] = float(i) / 8192, s[2 * i + 1] = -float(i) / 8192;
        BufferList list({s.data()}, frames * 8);
        if (frames) file.write(list, frames);
        return path;
    }
    static AudioStreamBasicDescription client() {
        return filetest::pcmFormat(44100, 2, 64,
                                   kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved);
    }
    filetest::ScratchFolder dir;
};

TEST_F(FileStream, StreamsTheWholeFileInTheClientFormat) {
    const UInt32 length = 1000;
    // No data, less than one buffer, exactly three buffers, and one frame into a fourth.
    for (UInt32 frames : {0u, 700u, 3 * length, 3 * length + 1}) {
        SCOPED_TRACE(frames);
        auto file = std::make_shared<SRAudioFile>(makeFile(frames));
        auto stream = SRFileStreamBuffer::create(file, SRAudioFormat(client()), length);
        // Creating the stream also sets the file's client format; the caller did not set it.
        EXPECT_EQ(file->clientFormat()->coreFormat().mFormatFlags, client().mFormatFlags);
        stream->start();
        std::vector<double> l(512), r(512), left, right;
        BufferList out({l.data(), r.data()}, 512 * 8);
        for (UInt32 n; (n = stream->renderOnBuffer(out, 512)) > 0;) {
            left.insert(left.end(), l.begin(), l.begin() + n);
            right.insert(right.end(), r.begin(), r.begin() + n);
            if (n < 512) break;
        }
        // Must stop the test on a mismatch, because the loop below indexes both channels up to
        // frames.
        ASSERT_EQ(left.size(), frames);
        for (UInt32 i = 0; i < frames; ++i) {
            ASSERT_EQ(left[i], double(i) / 8192) << i;
            ASSERT_EQ(right[i], -double(i) / 8192) << i;
        }
        EXPECT_FALSE(stream->running());
    }
}

} // namespace
