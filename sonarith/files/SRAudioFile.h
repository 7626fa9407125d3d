#pragma once

/// @file
/// SRAudioFile, one audio file read or written with format conversion.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonarith/files/SRAudioFileType.h"
#include "sonarith/files/SRAudioFormat.h"
#include "sonarith/files/AudioFileTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

/// One audio file, read or written through the extended audio file service, which converts
/// between the file format and the client format in which samples are handed over. Failures
/// raise SonarithException ("ExtAudioFileException" unless said otherwise).
///
/// Ownership: the object owns its file. Opening for writing over an existing file keeps that file
/// until the new one is complete: the new file is written beside it and takes its place when the
/// object is disposed of or destroyed. If anything fails the new file is removed and the old one
/// stays.
///
/// Threading: no lock; one thread at a time uses an object. With waitUntilDone false, write()
/// copies the frames, so the caller may reuse its buffers at once; a writer thread writes them.
/// writeAsync() is the one call meant for an audio thread.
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
    /// Writes frameCount client frames: at once (waitUntilDone true), or copied and handed to the
    /// writer thread; raises on a failure, also an earlier one of the writer.
    void write(const detail::AudioBufferList* bufferList, detail::UInt32 frameCount, bool waitUntilDone);
    /// The asynchronous write for an audio thread: once the client format is set it allocates
    /// nothing, takes no lock and never waits. Returns the status instead of raising:
    /// kExtAudioFileError_AsyncWriteBufferOverflow when the writer's queue is full (the frames
    /// are not written), kExtAudioFileError_AsyncWriteTooLarge when they could never fit, or an
    /// earlier failure of the writer.
    [[nodiscard]] detail::OSStatus writeAsync(const detail::AudioBufferList* bufferList, detail::UInt32 frameCount) noexcept;
    /// Writes frameCount client frames and returns once they are written.
    void write(const detail::AudioBufferList* bufferList, detail::UInt32 frameCount);

    ///@{

    /// The service's position plus the converter's leading frames; the setter passes its value on.
    detail::SInt64 framePosition();
    void setFramePosition(detail::SInt64 position);
    ///@}

    /// The file's format (a new object on each call).
    std::shared_ptr<SRAudioFormat> format();
    /// The format samples are handed over in (a new object on each call).
    std::shared_ptr<SRAudioFormat> clientFormat();
    /// Sets the format samples are handed over in; the file converts (linear PCM only).
    void setClientFormat(const SRAudioFormat& format);
    /// The file's channel layout.
    detail::AudioChannelLayout channelLayout();
    /// Sets the file's channel layout.
    void setChannelLayout(detail::AudioChannelLayout layout);
    /// The client format's channel layout.
    detail::AudioChannelLayout clientChannelLayout();
    /// Sets the client format's channel layout.
    void setClientChannelLayout(detail::AudioChannelLayout layout);
    /// The largest packet of the file's format, in bytes.
    detail::UInt32 maxPacketSize();
    /// The largest packet of the client format, in bytes.
    detail::UInt32 clientMaxPacketSize();
    /// The file's length in file frames.
    detail::SInt64 frameLength();
    /// Cuts a file being written to a length in file frames.
    void setFrameLength(detail::SInt64 frames);
    /// The converter's settings, as set (see kExtAudioFileProperty_ConverterConfig).
    detail::CFPropertyListRef converterConfig();
    /// Sets the converter's settings; the file keeps the reference and hands it back.
    void setConverterConfig(detail::CFPropertyListRef config);
    /// The size of the file's input/output buffer, in bytes.
    detail::UInt32 bufferSize();
    /// Sets the size of the file's input/output buffer (not 0).
    void setBufferSize(detail::UInt32 bytes);
    /// The buffer of the caller's set with setBuffer(), or null.
    void* buffer();
    /// A buffer of the caller's that the file keeps and hands back; the caller owns it.
    void setBuffer(void* buffer);
    ///@{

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
    ///@}
    /// A loop over file frames [start, end) of a file being written, before its first frame
    /// (kExtAudioFileProperty_LoopPoints); "ExtAudioFileException" when the type has no place for it.
    void setLoopPoints(detail::SInt64 startFrame, detail::SInt64 endFrame);
    /// The loop set, or an empty one.
    detail::ExtAudioFileLoopPoints loopPoints();
    /// A chunk of the caller's, before the first frame (kExtAudioFileProperty_ExtraChunk); the id
    /// has four characters.
    void addChunk(const std::string& id, const std::string& data);

    /// The file's handle in the extended audio file service; null after dispose().
    detail::ExtAudioFileRef coreExtendedAudioFile() const { return _file; }
    /// The frames the converter adds in front of and after the audio (zeros without a converter).
    detail::AudioConverterPrimeInfo primeInfoOfConverter();
    /// The file's converter, owned by the file; null when there is none.
    detail::AudioConverterRef _audioConverter();
    /// primeInfoOfConverter()'s leading frames.
    detail::UInt32 _leadingFrames();
    /// primeInfoOfConverter()'s trailing frames.
    detail::UInt32 _trailingFrames();

    /// "<SRAudioFile: 0x...> frame count: 88200"
    std::string description();

    /// The file types that can be read.
    static SRAudioFileTypeArray readableFileTypes();
    /// The file types that can be written.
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
