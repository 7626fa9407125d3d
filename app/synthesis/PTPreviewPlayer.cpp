#include "synthesis/PTPreviewPlayer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithProperty.h"
#include "sonarith/units/SonarithStatus.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTSampleBuffer.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

std::atomic<size_t> gBufferBytes{0};

using Clock = PTPreviewPlayer::Clock;

Clock::rep nowTicks() { return Clock::now().time_since_epoch().count(); }
Clock::time_point fromTicks(Clock::rep ticks) { return Clock::time_point(Clock::duration(ticks)); }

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

    Clock::time_point requested, outputStarted;
    std::atomic<Clock::rep> firstChunkAt{0}, renderedAt{0}, firstCallbackAt{0}, firstSoundAt{0};
};

// The output unit's renderer: hands over the published samples in order, on the audio thread.
class PTPreviewPlayer::Voice : public SonarithInputRenderer {
public:
    Voice(std::shared_ptr<Request> request, PTPreviewPlayer* player)
        : _request(std::move(request)), _player(player) {}

    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames, AudioBufferList* output,
                              AudioUnitRenderActionFlags*, void*) override {
        Request& r = *_request;
        if (r.firstCallbackAt.load(std::memory_order_relaxed) == 0)
            r.firstCallbackAt.store(nowTicks(), std::memory_order_relaxed);
        const bool finished = r.finished.load(std::memory_order_acquire);
        const uint32_t available = r.cancelled.load(std::memory_order_relaxed)
                                       ? _position
                                       : r.published.load(std::memory_order_acquire);
        const uint32_t n = std::min<uint32_t>(frames, available - _position);
        const double* samples = n > 0 ? r.buffer->samples() + _position : nullptr;
        for (UInt32 b = 0; b < output->mNumberBuffers; ++b) {
            if (n > 0) std::memcpy(output->mBuffers[b].mData, samples, std::size_t(n) * sizeof(double));
            output->mBuffers[b].mDataByteSize = n * sizeof(double);
        }
        if (n > 0 && r.firstSoundAt.load(std::memory_order_relaxed) == 0 &&
            std::any_of(samples, samples + n, [](double v) { return v != 0.0; }))
            r.firstSoundAt.store(nowTicks(), std::memory_order_relaxed);
        _position += n;
        r.played.store(_position, std::memory_order_relaxed);
        const bool atEnd = _position >= r.sampleCount || (finished && _position >= available);
        if (atEnd && !_endQueued) {
            // Once: the main thread stops the output (it cannot be stopped from its own thread).
            _endQueued = true;
            if (QCoreApplication* app = QCoreApplication::instance()) {
                QPointer<PTPreviewPlayer> player = _player;
                const Request* which = _request.get();
                QMetaObject::invokeMethod(
                    app, [player, which] { if (player) player->soundEnded(which); }, Qt::QueuedConnection);
            }
        }
        return noErr;
    }

private:
    std::shared_ptr<Request> _request;
    QPointer<PTPreviewPlayer> _player; // read on the main thread only (copied here, not dereferenced)
    uint32_t _position = 0;            // audio thread only
    bool _endQueued = false;           // audio thread only
};

PTPreviewPlayer::PTPreviewPlayer(QObject* parent) : QObject(parent) {
    _worker = std::thread([this] { workerLoop(); });
    clockid_t clock;
    if (pthread_getcpuclockid(_worker.native_handle(), &clock) == 0) {
        _workerClock = clock;
        _workerClockKnown = true;
    }
}

PTPreviewPlayer::~PTPreviewPlayer() {
    stop();
    {
        std::lock_guard lock(_mutex);
        _quit = true;
        _pending.reset();
    }
    _wake.notify_one();
    _worker.join();
}

size_t PTPreviewPlayer::bufferBytesInUse() { return gBufferBytes.load(); }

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

bool PTPreviewPlayer::isSounding() const { return _unit != nullptr; }

// ---- Requests (main thread) ----------------------------------------------------------------------

void PTPreviewPlayer::play(OscillatorMaker make, uint32_t sampleCount, double samplingRate) {
    const Clock::time_point requested = Clock::now();
    const bool wasPlaying = _playing;
    if (_current) _current->cancelled.store(true);
    stopOutput();
    _current.reset();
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
    startOutput(request);
    request->outputStarted = Clock::now();
    if (_playing) emit started();
}

void PTPreviewPlayer::stop() {
    if (_current) _current->cancelled.store(true);
    {
        std::lock_guard lock(_mutex);
        _pending.reset();
    }
    stopOutput();
    _current.reset();
    if (_playing) {
        _playing = false;
        emit stopped();
    }
}

void PTPreviewPlayer::startOutput(const std::shared_ptr<Request>& request) {
    QString failure;
    try {
        _unit = SROutputUnit::systemOutputUnit();
        if (!_unit) {
            failure = tr("There is no sound output.");
        } else {
            _unit->initialize();
            _voice = std::make_shared<Voice>(request, this);
            _unit->setInputRenderer(_voice, nullptr);
            double rate = request->samplingRate;
            _unit->propertyForID(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0)->setValue(&rate);
            auto format = _unit->propertyForID(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0);
            AudioStreamBasicDescription description;
            format->getValue(&description);
            description.mBytesPerPacket = 8;
            description.mFramesPerPacket = 1;
            description.mBytesPerFrame = 8;
            description.mChannelsPerFrame = 2;
            description.mBitsPerChannel = 64;
            format->setValue(&description);
            UInt32 frames = deviceBufferFrames;
            _unit->propertyForID(kAudioDevicePropertyBufferFrameSize, kAudioUnitScope_Global, 0)->setValue(&frames);
            _unit->start();
        }
    } catch (const SonarithException& e) {
        failure = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    if (failure.isEmpty()) return;
    // Nothing to hear: the render is not needed either.
    request->cancelled.store(true);
    stopOutput();
    _current.reset();
    _playing = false;
    emit failed(failure);
}

void PTPreviewPlayer::stopOutput() {
    std::shared_ptr<SROutputUnit> unit = std::move(_unit);
    _unit.reset();
    if (unit) {
        try {
            unit->stop();
            unit->uninitialize();
        } catch (const SonarithException&) {
            // A device that fails while stopping is let go all the same.
        }
    }
    _voice.reset();
}

void PTPreviewPlayer::soundEnded(const Request* request) {
    if (!_current || _current.get() != request) return; // a replaced request's late word
    stopOutput();
    _current.reset();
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
        auto buffer = std::make_unique<PTSampleBuffer>(std::max(size_t(r.sampleCount) * sizeof(double), hugePage));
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
