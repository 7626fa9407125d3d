#pragma once

#include "archive/Coding.h"
#include "synthesis/PTSampleBuffer.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>

#include "sonarith/units/Sonarith.h"

// One created sound: mono 64-bit float samples in an immutable buffer, and the sampling rate
// they were made for. Copies share the buffer. The sample data lives apart from anything that
// plays it, so playback state can be added without touching the data.
//
// Playback: play() lends the clip to a system output unit as its input renderer; the unit calls
// renderOnInputBus on the audio thread, which copies the next samples into both channels. At the
// end the clip queues stop() and gotoBeginning() on the main thread (it needs a
// QCoreApplication). play, stop, gotoBeginning and setDelegate belong to the main thread.
// While playing, the clip and its unit hold each other; stop() breaks the cycle.
class PTAudioClip : public Coding,
                    public sonarith::SonarithInputRenderer,
                    public std::enable_shared_from_this<PTAudioClip> {
public:
    // An empty clip (rate 0, no samples): what decoding makes before initWithCoder() fills it.
    PTAudioClip();
    // A null buffer is taken as an empty one.
    PTAudioClip(double samplingRate, std::shared_ptr<const PTSampleBuffer> data);
    virtual ~PTAudioClip() = default;
    PTAudioClip(const PTAudioClip&) = delete;
    PTAudioClip& operator=(const PTAudioClip&) = delete;

    static std::shared_ptr<PTAudioClip>
    audioClipeWithSamplingRate(double samplingRate, std::shared_ptr<const PTSampleBuffer> data);

    double samplingRate() const { return _samplingRate; }
    const std::shared_ptr<const PTSampleBuffer>& data() const { return _data; }
    uint32_t sampleCount() const { return _data->sampleCount(); }

    // A new clip with the same rate and the same (shared) buffer.
    std::shared_ptr<PTAudioClip> copy() const;

    // Starts playing from the current frame through the system output; does nothing while
    // playing, and leaves the clip silent when no output device can be opened. Sonarith's
    // exceptions reach the caller.
    void play();
    // Stops, lets the unit go and tells the delegate; does nothing while silent.
    void stop();
    bool isPlaying() const { return _outputUnit != nullptr; }
    void gotoBeginning() { _currentFrame.store(0, std::memory_order_relaxed); }
    uint32_t currentFrame() const { return _currentFrame.load(std::memory_order_relaxed); }
    // Not owned. Told by its invokable audioClipStopped() (a slot or Q_INVOKABLE), if it has one,
    // whenever playback stops; a destroyed delegate is never called.
    void setDelegate(QObject* delegate) { _delegate = delegate; }
    QObject* delegate() const { return _delegate.data(); }
    const std::shared_ptr<sonarith::SROutputUnit>& outputUnit() const { return _outputUnit; }
    // The form the program's sounds reach an output unit in: two channels of 64-bit float, one
    // buffer each, at samplingRate (the unit's format ID and flags as it has them). The unit is
    // initialized and not yet started.
    static void setPlaybackFormat(sonarith::SROutputUnit& unit, double samplingRate);

    // Called by the output unit on the audio thread. Allocates nothing and takes no lock, except
    // once at the end, when it queues the stop on the main thread.
    sonarith::detail::OSStatus renderOnInputBus(sonarith::detail::UInt32 bus, const sonarith::detail::AudioTimeStamp* timeStamp, sonarith::detail::UInt32 frames,
                              sonarith::detail::AudioBufferList* output, sonarith::detail::AudioUnitRenderActionFlags* flags,
                              void* userInfo) override;

    // Project files: "samplingRate" (double) and "data" (the sample bytes as they are, little-endian
    // doubles). A restored clip stands at its start and is not playing.
    QStringList archiveClassNames() const override { return {"PTAudioClip", "NSObject"}; }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    void initWithCoder(KeyedUnarchiver& coder) override;

protected:
    double _samplingRate;
    std::shared_ptr<const PTSampleBuffer> _data;

private:
    void setUpOutputUnit();
    void disposeOfOutputUnit();

    std::shared_ptr<sonarith::SROutputUnit> _outputUnit;
    std::atomic<uint32_t> _currentFrame{0};
    QPointer<QObject> _delegate;
    // Set when the end has been queued, so the audio thread queues it once per playback.
    std::atomic<bool> _endQueued{false};
};
