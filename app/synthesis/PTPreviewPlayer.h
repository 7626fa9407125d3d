#pragma once
// PTPreviewPlayer: plays a sound while it is still being made. A request brings a way to make the
// oscillator (called on the player's worker thread, so it must read only data nobody changes: model
// snapshots), the sample count and the rate. The worker renders the sound a chunk at a time into a
// buffer of the request's own, keeping a little ahead of the device; play() hands the request to
// an output that stays open (PTSoundOutput: the window's own, or one the player opens at its first
// sound and keeps), so the caller never waits for a device stream to open, and the output plays
// each sample as soon as it is there: the start of a long sound is heard while the rest is still
// being rendered.
//
// A newer request, stop() and the player's end cancel the request in progress: the worker checks
// the request's cancel flag between chunks (a chunk is about a millisecond of work), the output
// stops at once, and the buffer goes with the last of the three to let go of it. Only the
// destructor waits, for the worker to leave its chunk.
//
// No output device (or one that fails to start): the request is dropped, nothing plays, and
// failed() is emitted with the reason.
//
// Threads: construct, call and destroy on the main thread of a QCoreApplication; signals come on
// it. The audio thread reads only what the worker has published; it allocates nothing and takes no
// lock: a request reaches it through an atomic pointer, and the end of a sound reaches the main
// thread through an event counter (eventfd) that the main thread's event loop watches.
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class PTOscillator;
class PTSoundOutput;
class QSocketNotifier;

class PTPreviewPlayer : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;
    using OscillatorMaker = std::function<std::unique_ptr<PTOscillator>()>;

    // Samples rendered before the first one is published, and in each chunk after it.
    static constexpr uint32_t firstChunkSamples = 2048;
    static constexpr uint32_t chunkSamples = 32768;
    // How far the render runs ahead of what the device has taken: beyond it the worker rests, so
    // that a long render does not take the processor from the start of its own sound (or from the
    // sound server), and a sound cut off early has cost little more than what was heard.
    static constexpr uint32_t renderLeadSamples = 65536;

    // When each step of the last request happened (the epoch when it has not happened yet).
    struct Timing {
        Clock::time_point requested;     // play() was called
        Clock::time_point outputStarted; // play() had handed the request to the output (opened if need be)
        Clock::time_point firstChunk;    // the first chunk was published
        Clock::time_point rendered;      // the whole sound was rendered
        Clock::time_point firstCallback; // the device first asked for samples
        Clock::time_point firstSound;    // a callback first handed over a sample that is not 0
    };

    // Plays through an output of its own, opened at the first sound and kept until the player goes.
    explicit PTPreviewPlayer(QObject* parent = nullptr);
    // Plays through `output`, which must outlive the player.
    PTPreviewPlayer(PTSoundOutput* output, QObject* parent);
    // Cancels what runs and waits for the worker to leave its chunk.
    ~PTPreviewPlayer() override;

    // Cancels the request in progress and plays the new one from its start. A player given an
    // output plays at that output's rate whatever samplingRate says.
    void play(OscillatorMaker make, uint32_t sampleCount, double samplingRate);
    // Cancels the request in progress and stops its sound; nothing when idle.
    void stop();

    // True from play() until the sound has ended or was stopped.
    bool isPlaying() const { return _playing; }
    // Whether the current sound is at the output (false once it ended, and without a device).
    bool isSounding() const;
    Timing timing() const;
    // Requests made so far.
    uint64_t requestCount() const { return _requests; }

    // For tests: whether the worker is inside a request now; bytes held by requests' buffers in all
    // players; the processor time the worker thread has used.
    bool workerBusy() const { return _workerBusy.load(); }
    static size_t bufferBytesInUse();
    std::chrono::nanoseconds workerCpuTime() const;

signals:
    void started();
    // The sound ended or was stopped (not emitted for a request replaced by a newer one).
    void stopped();
    // The output could not start; the reason is the output's own words.
    void failed(const QString& reason);

private:
    struct Request;
    class Source;
    void workerLoop();
    void renderRequest(const std::shared_ptr<Request>& request);
    // Takes the current request from the output; returns once the audio thread has let go of it.
    void detach();
    void endNoticed();
    PTSoundOutput* output(double samplingRate);

    std::unique_ptr<PTSoundOutput> _ownOutput;
    PTSoundOutput* _output = nullptr;
    std::unique_ptr<Source> _source;
    int _endNotice = -1;
    QSocketNotifier* _endNotifier = nullptr;
    std::shared_ptr<Request> _current;
    bool _sounding = false;
    bool _playing = false;
    uint64_t _requests = 0;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::shared_ptr<Request> _pending; // handed to the worker, guarded by _mutex
    bool _quit = false;                // guarded by _mutex
    std::atomic<bool> _workerBusy{false};
    clockid_t _workerClock{}; // set once, before any other thread reads it
    bool _workerClockKnown = false;
    std::thread _worker;
};
