/*
 * Mixes up to four sources into one device stream that stays open between sounds. Opening the
 * stream installs a mixer, which the audio thread then calls for each device buffer; it clears the
 * channels and lets the registered sources add their frames. The controlling thread and the audio
 * thread share the atomic source slots and the epoch. Removing a source empties its slot and then
 * waits on the epoch, so the caller may free the source afterwards.
 */
#include "synthesis/PTSoundOutput.h"

#include "synthesis/PTAudioClip.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "sonarith/units/Sonarith.h"
#include "sonarith/units/SonarithProperty.h"
#include "sonarith/units/SonarithStatus.h"

using namespace sonarith;
using namespace sonarith::detail;

// The unit's renderer: silence, then each source's frames on top.
class PTSoundOutput::Mixer : public SonarithInputRenderer {
public:
    explicit Mixer(PTSoundOutput* output) : _output(output) {}

    OSStatus renderOnInputBus(UInt32, const AudioTimeStamp*, UInt32 frames, AudioBufferList* list,
                              AudioUnitRenderActionFlags*, void*) override {
        PTSoundOutput& o = *_output;
        // Entered before any slot is read and left after the last source returns: removeSource()
        // relies on this bracket to know when a loaded pointer is out of use.
        o._epoch.enter();
        double* left = static_cast<double*>(list->mBuffers[0].mData);
        const bool stereo = list->mNumberBuffers > 1;
        for (uint32_t done = 0; done < frames;) {
            // A mono stream (never asked for) takes the left channel; the right goes to scratch.
            const uint32_t n = stereo ? frames : std::min<uint32_t>(frames - done, kScratch);
            // In stereo a single pass covers all frames, so the right channel needs no offset. In
            // mono, 2500 frames take passes of 1024, 1024 and 452.
            double* l = left + done;
            double* r = stereo ? static_cast<double*>(list->mBuffers[1].mData) : _scratch.data();
            std::memset(l, 0, std::size_t(n) * sizeof(double));
            std::memset(r, 0, std::size_t(n) * sizeof(double));
            for (auto& slot : o._sources)
                if (PTOutputSource* source = slot.load()) source->renderAdding(l, r, n);
            done += n;
        }
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
            if (b > 1) std::memset(list->mBuffers[b].mData, 0, std::size_t(frames) * sizeof(double));
            list->mBuffers[b].mDataByteSize = frames * sizeof(double);
        }
        o._epoch.leave();
        return noErr;
    }

private:
    static constexpr uint32_t kScratch = 1024;
    PTSoundOutput* _output;
    std::array<double, kScratch> _scratch{};
};

PTSoundOutput::PTSoundOutput(double samplingRate) : _samplingRate(samplingRate) {}

PTSoundOutput::~PTSoundOutput() {
    close();
}

bool PTSoundOutput::isOpen() const {
    if (!_unit) return false;
    try {
        return _unit->running();
    } catch (const SonarithException&) {
        return false;
    }
}

QString PTSoundOutput::open() {
    if (isOpen()) return {};
    close(); // a lost device's stream goes before a new one opens
    QString failure;
    try {
        _unit = SROutputUnit::systemOutputUnit();
        if (!_unit) return QCoreApplication::translate("PTPreviewPlayer", "There is no sound output.");
        _unit->initialize();
        // Kept across reopenings; it holds only a bare pointer to this object, so the destructor
        // closes the stream first.
        if (!_mixer) _mixer = std::make_shared<Mixer>(this);
        _unit->setInputRenderer(_mixer, nullptr);
        PTAudioClip::setPlaybackFormat(*_unit, _samplingRate);
        UInt32 frames = deviceBufferFrames;
        _unit->propertyForID(kAudioDevicePropertyBufferFrameSize, kAudioUnitScope_Global, 0)
            ->setValue(&frames);
        _unit->start();
        ++_opens;
        return {};
    } catch (const SonarithException& e) {
        failure = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    // Reached only after an exception: drops the half-opened unit, so that the next open() starts
    // afresh.
    close();
    return failure;
}

void PTSoundOutput::close() {
    // Emptying _unit first makes isOpen() false even when stopping throws.
    std::shared_ptr<SROutputUnit> unit = std::move(_unit);
    _unit.reset();
    if (!unit) return;
    try {
        unit->stop();
        unit->uninitialize();
    } catch (const SonarithException&) {
        // A device that fails while stopping is let go all the same.
    }
}

void PTSoundOutput::addSource(PTOutputSource* source) {
    // All slots are searched before one is filled: with slots {empty, A}, adding A in a single
    // pass would store it twice and double its sound.
    for (auto& slot : _sources)
        if (slot.load() == source) return;
    for (auto& slot : _sources) {
        if (!slot.load()) {
            slot.store(source);
            return;
        }
    }
}

void PTSoundOutput::removeSource(PTOutputSource* source) {
    bool found = false;
    for (auto& slot : _sources) {
        if (slot.load() == source) {
            slot.store(nullptr);
            found = true;
        }
    }
    // The mark is taken after the slot is cleared, so only a callback already running can still
    // hold the pointer.
    if (found) waitFor(_epoch.mark());
}

void PTSoundOutput::waitFor(uint64_t mark) const {
    // A callback lasts microseconds; the device thread never waits for this one.
    while (!_epoch.passed(mark) && _unit)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
}
