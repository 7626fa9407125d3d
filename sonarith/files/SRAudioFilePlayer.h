#pragma once

/// @file
/// SRAudioFilePlayer, streaming playback of an audio file, and its delegate.

#include <atomic>
#include <memory>
#include <string>

#include "sonarith/files/SRAudioFile.h"
#include "sonarith/files/SRAudioFormat.h"
#include "sonarith/files/SRFileStreamBuffer.h"
#include "sonarith/units/Sonarith.h"
#include "sonarith/units/Export.h"

namespace sonarith {

class SRAudioFilePlayer;

/// Told when a player stops (SRAudioFilePlayer::setDelegate()); see SRAudioFilePlayer for the
/// thread it is told on.
class SONARITH_EXPORT SRAudioFilePlayerDelegate {
public:
    virtual ~SRAudioFilePlayerDelegate() = default;
    /// Called on the main thread after playback stopped (at the end of the file or by stop()).
    virtual void filePlayerStopped(SRAudioFilePlayer* player) = 0;
    /// Called on the main thread, instead of filePlayerStopped, when playback stopped because the
    /// output device was lost (the sound server went away). play() raises until a device is
    /// there again. By default it tells filePlayerStopped.
    virtual void filePlayerLostDevice(SRAudioFilePlayer* player) { filePlayerStopped(player); }
};

/// Plays an audio file through the system output device without loading it whole: the player is
/// the output unit's input renderer and streams the file through an SRFileStreamBuffer that holds
/// one second of sound per buffer, in the unit's input format.
///
/// At the end of the file the audio thread only marks the end: it neither waits nor stops the
/// device itself. A device lost while playing (the sound server went away) stops the player the
/// same way, and the delegate hears filePlayerLostDevice. The player's notifier thread (made with
/// the player) then stops the player and queues filePlayerStopped on the main thread through the
/// dispatcher the application gave Sonarith (MainThread.h); with no dispatcher it calls the
/// delegate on the notifier thread. The
/// delegate may release the player, or seek and play it again (looping), from that call. stop()
/// from the controlling thread while the end is being told stops once: the delegate hears it once.
/// Destroying the player waits for a delegate call in progress on another thread, then stops; an
/// exception a delegate throws ends at the call (it has no caller to go to).
///
/// Positions: currentFramePosition counts the file's frames handed to the output unit (what the
/// device still buffers is not taken off). Setting it stops, seeks the file and plays on if the
/// player was playing; the delegate is not told. Play after the end plays nothing and ends at once
/// unless a position was set.
///
/// Threading: create, play, stop and seek on one controlling thread; the output unit calls
/// renderOnInputBus on its audio thread; the stream buffer reads the file on its reader thread.
/// Failures of opening the file and of the output unit raise SonarithException to the caller.
///
/// Ownership: the player owns its output unit, its stream buffer and (through it) the file; it
/// does not own its delegate.
class SONARITH_EXPORT SRAudioFilePlayer : public SonarithInputRenderer {
public:
    /// A file open for reading; the player reads it from where it stands.
    explicit SRAudioFilePlayer(std::shared_ptr<SRAudioFile> file);
    /// Opens the file at the path for reading.
    explicit SRAudioFilePlayer(const std::string& path);
    /// Waits for a delegate call in progress on another thread, then stops.
    ~SRAudioFilePlayer() override;
    SRAudioFilePlayer(const SRAudioFilePlayer&) = delete;
    SRAudioFilePlayer& operator=(const SRAudioFilePlayer&) = delete;

    /// Starts playing from the current position (the first buffer is read before the device
    /// starts); does nothing while playing. Raises when the output unit fails to start.
    void play();
    /// Stops playing; the delegate hears filePlayerStopped once if the player was playing.
    void stop();
    /// Whether the output unit runs.
    bool playing();

    /// The file's length in seconds.
    detail::Float64 duration() const;
    /// The file's length in its own frames.
    detail::SInt64 frameLength() const { return _frameLength; }
    /// The position in seconds (see currentFramePosition()).
    detail::Float64 currentPosition() const;
    /// Moves to a position in seconds (see setCurrentFramePosition()); ignored when not finite.
    void setCurrentPosition(detail::Float64 seconds);
    /// In frames of the file (its own sampling rate), from 0 to frameLength().
    detail::SInt64 currentFramePosition() const;
    /// Moves to a frame of the file: stops, seeks and plays on if the player was playing; the
    /// delegate is not told.
    void setCurrentFramePosition(detail::SInt64 frame);

    /// The delegate, or null.
    SRAudioFilePlayerDelegate* delegate() const { return _delegate.load(); }
    /// Not owned: clear it before the delegate goes away. A notice is given to the delegate set
    /// when it is delivered, not when it was queued; once this returns, the delegate it replaced
    /// is not called any more (a call in progress on another thread is waited for).
    void setDelegate(SRAudioFilePlayerDelegate* delegate);

    /// The format the file is read in: the output unit's input format.
    const SRAudioFormat& clientFormat() const { return *_clientFormat; }
    /// The file's own format.
    const SRAudioFormat& fileFormat() const { return *_fileFormat; }
    /// The system output unit the player plays through.
    const std::shared_ptr<SROutputUnit>& outputUnit() const { return _outputUnit; }

    /// Hands the output unit the next frames of the stream, on the audio thread; marks the end of
    /// the file for the notifier thread.
    detail::OSStatus renderOnInputBus(detail::UInt32 bus, const detail::AudioTimeStamp* timeStamp, detail::UInt32 frames,
                              detail::AudioBufferList* output, detail::AudioUnitRenderActionFlags* flags,
                              void* userInfo) override;

private:
    struct Notifier;
    struct Gate;
    /// Listens to the output unit's device-alive property; its reference is the notifier.
    static void deviceAliveChanged(void* refCon, detail::AudioUnit unit, detail::AudioUnitPropertyID id,
                                   detail::AudioUnitScope scope, detail::AudioUnitElement element);
    /// Tells the player's current delegate, if the player and a delegate are still there.
    static void deliverStopped(const std::shared_ptr<Gate>& gate, bool lost);
    void init(std::shared_ptr<SRAudioFile> file);
    /// On the notifier thread: stops the playback that reached its end and tells the delegate.
    void finishEnd(unsigned generation);
    /// On the notifier thread: stops the playback whose device was lost and tells the delegate.
    void finishLost();
    /// Tells the delegate (queued through the dispatcher, or here).
    void notifyStopped(bool lost = false);
    /// Stops the unit and the reader; says whether the player was playing (and so stopped now).
    bool halt();

    std::shared_ptr<SRFileStreamBuffer> _fileStreamBuffer;
    std::shared_ptr<SROutputUnit> _outputUnit;
    std::atomic<SRAudioFilePlayerDelegate*> _delegate{nullptr};
    detail::SInt64 _frameLength = 0;
    std::shared_ptr<SRAudioFormat> _clientFormat;
    std::shared_ptr<SRAudioFormat> _fileFormat;
    /// Whether play() has started the unit and nothing has stopped it since; whoever clears it
    /// does the stopping, so the audio thread and the controlling thread never both do.
    std::atomic<bool> _active{false};
    /// Client frames read from the file before the stream's first frame, plus those delivered.
    std::atomic<detail::SInt64> _clientFramePosition{0};
    /// Counts play() calls; the end of the file names the playback it ended.
    std::atomic<unsigned> _generation{0};
    std::shared_ptr<Notifier> _notifier;
    /// What a queued notice reaches the player through; it names no player once the player is
    /// going away, so that a notice for a player that is gone is dropped.
    std::shared_ptr<Gate> _gate;
};

} // namespace sonarith
