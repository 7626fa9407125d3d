#pragma once
// PTSoundOutput: one output device stream that stays open and mixes what its sources hand it (a
// window's preview of changes and its voices). Opening a stream costs the sound server up to some
// 150 ms now and then; a stream that stays open makes a new sound heard in a few milliseconds.
// open() opens it lazily (the first sound) and reopens it when the device was lost; it closes with
// the object. Between sounds it plays silence.
//
// Sources are called on the audio thread, in the order they were added, each adding its frames
// (stereo, 64-bit float) to what the ones before wrote. The output neither owns nor copies them.
//
// Threads: construct, open, close, add and remove sources, and destroy on one controlling thread
// (the main thread). The audio thread only calls the sources; it allocates nothing and takes no
// lock. epoch() tells the controlling thread when an object the audio thread read may be freed.
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "synthesis/PTAudioHandover.h"

namespace sonarith {
class SROutputUnit;
}

class PTOutputSource {
public:
    virtual ~PTOutputSource() = default;
    // Audio thread: adds `frames` frames to left and right. Must not allocate, lock, wait or throw.
    virtual void renderAdding(double* left, double* right, uint32_t frames) noexcept = 0;
};

class PTSoundOutput {
public:
    static constexpr int maxSources = 4;
    // Frames of a device buffer. The server holds three ahead of the sink while the stream plays,
    // so this sets how long a new sound waits behind the silence already queued: 128 frames keep
    // that under 10 ms.
    static constexpr uint32_t deviceBufferFrames = 128;

    explicit PTSoundOutput(double samplingRate);
    // Closes the stream.
    ~PTSoundOutput();
    PTSoundOutput(const PTSoundOutput&) = delete;
    PTSoundOutput& operator=(const PTSoundOutput&) = delete;

    // Opens the stream unless it is open and its device alive. "" when it plays, else the reason
    // in the output's own words.
    QString open();
    void close();
    // Whether the stream is open and its device alive.
    bool isOpen() const;
    double samplingRate() const { return _samplingRate; }
    // How often open() found the stream closed or lost and opened it.
    uint64_t openCount() const { return _opens; }

    // At most maxSources; adding one twice does nothing.
    void addSource(PTOutputSource* source);
    // Returns once the audio thread no longer calls the source.
    void removeSource(PTOutputSource* source);

    const PTAudioEpoch& epoch() const { return _epoch; }
    // Returns once no callback that was running at `mark` still runs (at once when closed).
    void waitFor(uint64_t mark) const;

private:
    class Mixer;

    const double _samplingRate;
    std::array<std::atomic<PTOutputSource*>, maxSources> _sources{};
    PTAudioEpoch _epoch;
    std::shared_ptr<Mixer> _mixer;
    std::shared_ptr<sonarith::SROutputUnit> _unit;
    uint64_t _opens = 0;
};
