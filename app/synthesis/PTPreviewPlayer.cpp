#include "synthesis/PTPreviewPlayer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "synthesis/PTOscillator.h"
#include "synthesis/PTSampleBuffer.h"
#include "synthesis/PTSoundOutput.h"
#include "synthesis/PTSoundParameters.h"

namespace {

std::atomic<size_t> gBufferBytes{0};

using Clock = PTPreviewPlayer::Clock;

Clock::rep nowTicks() {
    return Clock::now().time_since_epoch().count();
}
Clock::time_point fromTicks(Clock::rep ticks) {
    return Clock::time_point(Clock::duration(ticks));
}

} // namespace

// One request: what the worker renders, the main thread cancels and the audio thread plays. The
// worker publishes how many samples are done (release); the audio thread reads no further.
struct PTPreviewPlayer::Request {
    Request(OscillatorMaker m, uint32_t count, double rate)
        : make(std::move(m)), sampleCount(count), samplingRate(rate) {}
    ~Request() {
        if (buffer) gBufferBytes.fetch_sub(buffer->byteLength());
    }

    OscillatorMaker make; // the worker's only, once handed over
    const uint32_t sampleCount;
    const double samplingRate;
    std::unique_ptr<PTSampleBuffer> buffer; // set by the worker before the first publish

    std::atomic<bool> cancelled{false};
    std::atomic<uint32_t> published{0};
    std::atomic<uint32_t> played{0};   // handed to the device so far
    std::atomic<bool> finished{false}; // no more samples will come (all done, or the render failed)
    std::atomic<bool> ended{false};    // the audio thread has handed over the last sample
    uint32_t position = 0;             // audio thread only

    Clock::time_point requested, outputStarted;
    std::atomic<Clock::rep> firstChunkAt{0}, renderedAt{0}, firstCallbackAt{0}, firstSoundAt{0};
};

// The player's part of the output's mix: hands over the published samples of the request it is
// given, in order, on the audio thread.
class PTPreviewPlayer::Source : public PTOutputSource {
public:
    explicit Source(int endNotice) : _endNotice(endNotice) {}

    std::atomic<Request*> request{nullptr}; // set and cleared by the main thread

    void renderAdding(double* left, double* right, uint32_t frames) noexcept override {
        Request* current = request.load();
        if (!current) return;
        Request& r = *current;
        if (r.firstCallbackAt.load(std::memory_order_relaxed) == 0)
            r.firstCallbackAt.store(nowTicks(), std::memory_order_relaxed);
        const bool finished = r.finished.load(std::memory_order_acquire);
        const uint32_t available = r.cancelled.load(std::memory_order_relaxed)
                                       ? r.position
                                       : r.published.load(std::memory_order_acquire);
        const uint32_t n = std::min<uint32_t>(frames, available - r.position);
        if (n > 0) {
            const double* samples = r.buffer->samples() + r.position;
            for (uint32_t i = 0; i < n; ++i) {
                left[i] += samples[i];
                right[i] += samples[i];
            }
            if (r.firstSoundAt.load(std::memory_order_relaxed) == 0 &&
                std::any_of(samples, samples + n, [](double v) { return v != 0.0; }))
                r.firstSoundAt.store(nowTicks(), std::memory_order_relaxed);
            r.position += n;
            r.played.store(r.position, std::memory_order_relaxed);
        }
        const bool atEnd = r.position >= r.sampleCount || (finished && r.position >= available);
        if (atEnd && !r.ended.load(std::memory_order_relaxed)) {
            // Once: the main thread takes the request away.
            r.ended.store(true);
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(_endNotice, &one, sizeof one);
        }
    }

private:
    const int _endNotice;
};

PTPreviewPlayer::PTPreviewPlayer(QObject* parent) : PTPreviewPlayer(nullptr, parent) {}

PTPreviewPlayer::PTPreviewPlayer(PTSoundOutput* output, QObject* parent) : QObject(parent), _output(output) {
    _endNotice = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    _source = std::make_unique<Source>(_endNotice);
    if (_endNotice >= 0) {
        _endNotifier = new QSocketNotifier(_endNotice, QSocketNotifier::Read, this);
        connect(_endNotifier, &QSocketNotifier::activated, this, &PTPreviewPlayer::endNoticed);
    }
    _worker = std::thread([this] { workerLoop(); });
    clockid_t clock;
    if (pthread_getcpuclockid(_worker.native_handle(), &clock) == 0) {
        _workerClock = clock;
        _workerClockKnown = true;
    }
}

PTPreviewPlayer::~PTPreviewPlayer() {
    stop();
    if (_output) _output->removeSource(_source.get());
    {
        std::lock_guard lock(_mutex);
        _quit = true;
        _pending.reset();
    }
    _wake.notify_one();
    _worker.join();
    delete _endNotifier;
    _endNotifier = nullptr;
    if (_endNotice >= 0) ::close(_endNotice);
}

size_t PTPreviewPlayer::bufferBytesInUse() {
    return gBufferBytes.load();
}

std::chrono::nanoseconds PTPreviewPlayer::workerCpuTime() const {
    timespec t{};
    if (!_workerClockKnown || clock_gettime(_workerClock, &t) != 0) return {};
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

PTPreviewPlayer::Timing PTPreviewPlayer::timing() const {
    Timing t;
    if (!_current) return t;
    const Request& r = *_current;
    t.requested = r.requested;
    t.outputStarted = r.outputStarted;
    auto at = [](const std::atomic<Clock::rep>& a) {
        const Clock::rep v = a.load(std::memory_order_relaxed);
        return v ? fromTicks(v) : Clock::time_point();
    };
    t.firstChunk = at(r.firstChunkAt);
    t.rendered = at(r.renderedAt);
    t.firstCallback = at(r.firstCallbackAt);
    t.firstSound = at(r.firstSoundAt);
    return t;
}

bool PTPreviewPlayer::isSounding() const {
    return _sounding;
}

PTSoundOutput* PTPreviewPlayer::output(double samplingRate) {
    if (_ownOutput && _ownOutput->samplingRate() != samplingRate) {
        _ownOutput->removeSource(_source.get());
        _ownOutput.reset();
        _output = nullptr;
    }
    if (!_output) {
        _ownOutput = std::make_unique<PTSoundOutput>(samplingRate);
        _output = _ownOutput.get();
    }
    _output->addSource(_source.get());
    return _output;
}

// ---- Requests (main thread) ----------------------------------------------------------------------

void PTPreviewPlayer::detach() {
    if (_current) _current->cancelled.store(true);
    if (_source->request.exchange(nullptr) && _output) _output->waitFor(_output->epoch().mark());
    _sounding = false;
    _current.reset(); // the buffer goes here unless the worker still renders into it
}

void PTPreviewPlayer::play(OscillatorMaker make, uint32_t sampleCount, double samplingRate) {
    const Clock::time_point requested = Clock::now();
    const bool wasPlaying = _playing;
    detach();
    _playing = false;
    ++_requests;
    if (sampleCount == 0 || !make) {
        if (wasPlaying) emit stopped();
        return;
    }
    auto request = std::make_shared<Request>(std::move(make), sampleCount, samplingRate);
    request->requested = requested;
    _current = request;
    _playing = true;
    {
        std::lock_guard lock(_mutex);
        _pending = request; // a request the worker has not taken yet is simply replaced
    }
    _wake.notify_one();
    const QString failure = output(samplingRate)->open();
    if (!failure.isEmpty()) {
        // Nothing to hear: the render is not needed either.
        request->cancelled.store(true);
        _current.reset();
        _playing = false;
        emit failed(failure);
        return;
    }
    _source->request.store(request.get());
    _sounding = true;
    request->outputStarted = Clock::now();
    emit started();
}

void PTPreviewPlayer::stop() {
    if (_current) _current->cancelled.store(true);
    {
        std::lock_guard lock(_mutex);
        _pending.reset();
    }
    detach();
    if (_playing) {
        _playing = false;
        emit stopped();
    }
}

void PTPreviewPlayer::endNoticed() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(_endNotice, &count, sizeof count);
    if (!_current || !_current->ended.load()) return; // a replaced request's late word
    detach();
    if (_playing) {
        _playing = false;
        emit stopped();
    }
}

// ---- The worker ------------------------------------------------------------------------------------

void PTPreviewPlayer::workerLoop() {
    for (;;) {
        std::shared_ptr<Request> request;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _quit || _pending; });
            if (_quit) return;
            request = std::move(_pending);
            _workerBusy = true;
        }
        renderRequest(request);
        request.reset(); // the buffer goes here unless the output still holds the request
        _workerBusy = false;
    }
}

void PTPreviewPlayer::renderRequest(const std::shared_ptr<Request>& request) {
    Request& r = *request;
    OscillatorMaker make = std::move(r.make);
    try {
        if (r.cancelled.load()) return;
        // The maker's data (snapshots) stays until the render is over: the oscillator's
        // generators may read it.
        std::unique_ptr<PTOscillator> oscillator = make();
        if (!oscillator || r.cancelled.load()) {
            r.finished.store(true, std::memory_order_release);
            return;
        }
        // At least a huge page: such buffers are mapped on their own and become resident as the
        // chunks are written, where a smaller one would be cleared whole before the first chunk.
        constexpr size_t hugePage = size_t(2) << 20;
        auto buffer =
            std::make_unique<PTSampleBuffer>(std::max(size_t(r.sampleCount) * sizeof(double), hugePage));
        gBufferBytes.fetch_add(buffer->byteLength());
        r.buffer = std::move(buffer);
        double* out = r.buffer->mutableSamples();
        uint32_t done = 0;
        uint32_t n = std::min(firstChunkSamples, r.sampleCount);
        while (done < r.sampleCount) {
            if (r.cancelled.load(std::memory_order_relaxed)) return;
            if (done - std::min(done, r.played.load(std::memory_order_relaxed)) > renderLeadSamples) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            oscillator->renderNext(out + done, n);
            done += n;
            r.published.store(done, std::memory_order_release);
            if (r.firstChunkAt.load(std::memory_order_relaxed) == 0)
                r.firstChunkAt.store(nowTicks(), std::memory_order_relaxed);
            n = std::min(chunkSamples, r.sampleCount - done);
        }
        r.renderedAt.store(nowTicks(), std::memory_order_relaxed);
    } catch (...) {
        // Out of memory or a failing generator: what was published plays, then the sound ends.
    }
    r.finished.store(true, std::memory_order_release);
}
