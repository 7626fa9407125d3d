#pragma once

// One audio file, read or written through the extended audio file service, which converts
// between the file format and the client format in which samples are handed over.
//
// Opening for writing over an existing file keeps that file until the new one is complete: the
// new file is written beside it and takes its place when the object is disposed of or destroyed.
// If anything fails the new file is removed and the old one stays.
//
// Threading: no lock; one thread at a time uses an object. With waitUntilDone false, write()
// copies the frames, so the caller may reuse its buffers at once; a writer thread writes them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonarith/files/SRAudioFileType.h"
#include "sonarith/files/SRAudioFormat.h"
#include "sonarith/files/AudioFileTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

class SONARITH_EXPORT SRAudioFile {
public:
    /// Opens the file at the path for reading. Raises "AudioFileException" with "File not Found
    /// or invalid" when nothing is there, "ExtAudioFileException" when it cannot be read as audio.
    explicit SRAudioFile(const std::string& path);
    /// Creates a file for writing in the path's folder (the current folder for a bare name),
    /// replacing a file at the path whatever `create` says. With `create` false and nothing at
    /// the path: "AudioFileException", "File not Found". A folder in the way, or one that does
    /// not let the file be replaced: "ExtAudioFileException", "Could not delete file".
    SRAudioFile(const std::string& path, const SRAudioFileType& fileType, const SRAudioFormat& format,
                const detail::AudioChannelLayout* channelLayout, bool create);
    /// Completes the file if dispose() has not. A failure here cannot raise: it leaves no new file
    /// and goes to the diagnostic handler (SonarithSetDiagnosticHandler, standard error by
    /// default). Call dispose() to hear it as an exception.
    ~SRAudioFile();
    SRAudioFile(const SRAudioFile&) = delete;
    SRAudioFile& operator=(const SRAudioFile&) = delete;

    /// Closes the file now, completing a written one; raises "ExtAudioFileException" if that
    /// fails. Afterwards the object has no file and must not be used but for destruction.
    void dispose();

    /// Reads up to frameCount client frames; returns the number read, 0 at the end.
    detail::UInt32 read(detail::AudioBufferList* bufferList, detail::UInt32 frameCount);
    void write(const detail::AudioBufferList* bufferList, detail::UInt32 frameCount, bool waitUntilDone);
    /// The asynchronous write for an audio thread: once the client format is set it allocates
    /// nothing, takes no lock and never waits. Returns the status instead of raising:
    /// kExtAudioFileError_AsyncWriteBufferOverflow when the writer's queue is full (the frames
    /// are not written), kExtAudioFileError_AsyncWriteTooLarge when they could never fit, or an
    /// earlier failure of the writer.
    [[nodiscard]] detail::OSStatus writeAsync(const detail::AudioBufferList* bufferList, detail::UInt32 frameCount) noexcept;
    void write(const detail::AudioBufferList* bufferList, detail::UInt32 frameCount);

    /// The service's position plus the converter's leading frames; the setter passes its value on.
    detail::SInt64 framePosition();
    void setFramePosition(detail::SInt64 position);

    std::shared_ptr<SRAudioFormat> format();
    std::shared_ptr<SRAudioFormat> clientFormat();
    void setClientFormat(const SRAudioFormat& format);
    detail::AudioChannelLayout channelLayout();
    void setChannelLayout(detail::AudioChannelLayout layout);
    detail::AudioChannelLayout clientChannelLayout();
    void setClientChannelLayout(detail::AudioChannelLayout layout);
    detail::UInt32 maxPacketSize();
    detail::UInt32 clientMaxPacketSize();
    detail::SInt64 frameLength();
    void setFrameLength(detail::SInt64 frames);
    detail::CFPropertyListRef converterConfig();
    void setConverterConfig(detail::CFPropertyListRef config);
    detail::UInt32 bufferSize();
    void setBufferSize(detail::UInt32 bytes);
    void* buffer();
    void setBuffer(void* buffer);
    /// Encoder settings and tags of a file being written, before its first frame (afterwards:
    /// "ExtAudioFileException"); see kExtAudioFileProperty_EncoderQuality and the properties after
    /// it. Quality and level run from 0 to 1, negative for the service's choice; empty text sets
    /// no tag.
    double encoderQuality();
    void setEncoderQuality(double quality);
    double compressionLevel();
    void setCompressionLevel(double level);
    void setTitle(const std::string& title);
    void setSoftware(const std::string& software);
    void setComment(const std::string& comment);
    /// A loop over file frames [start, end) of a file being written, before its first frame
    /// (kExtAudioFileProperty_LoopPoints); "ExtAudioFileException" when the type has no place for it.
    void setLoopPoints(detail::SInt64 startFrame, detail::SInt64 endFrame);
    detail::ExtAudioFileLoopPoints loopPoints();
    /// A chunk of the caller's, before the first frame (kExtAudioFileProperty_ExtraChunk); the id
    /// has four characters.
    void addChunk(const std::string& id, const std::string& data);

    detail::ExtAudioFileRef coreExtendedAudioFile() const { return _file; }
    detail::AudioConverterPrimeInfo primeInfoOfConverter();
    detail::AudioConverterRef _audioConverter();
    detail::UInt32 _leadingFrames();
    detail::UInt32 _trailingFrames();

    /// "<SRAudioFile: 0x...> frame count: 88200"
    std::string description();

    static SRAudioFileTypeArray readableFileTypes();
    static SRAudioFileTypeArray writableFileTypes();

private:
    template <typename T>
    T getProperty(detail::ExtAudioFilePropertyID id);
    template <typename T>
    void setProperty(detail::ExtAudioFilePropertyID id, const T& value);

    detail::ExtAudioFileRef _file = nullptr;
};

/// The type IDs of a global list of the audio file service, as file types.
SONARITH_EXPORT SRAudioFileTypeArray getTypes(detail::AudioFilePropertyID propertyID);
/// Raises "AudioFileException", "File not Found or invalid" when nothing exists at the path.
SONARITH_EXPORT detail::FSRef makeFileRefWithFile(const std::string& path);

} // namespace sonarith
