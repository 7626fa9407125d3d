/*
 * Wraps one handle of the extended audio file service, `_file`, which is the only state the
 * methods share. The constructors fill it, reads, writes and property calls pass it to the
 * service, and disposal gives it back. Statuses the service returns are turned into exceptions,
 * except in `writeAsync()`, which hands them to its caller, and in the destructor, which reports
 * them. Settings and queries go through the two property templates, so each accessor adds little
 * more than a property ID and a type. Encoder settings, tags, loop points and extra chunks have to
 * be set before the first frame is written.
 */
#include "sonarith/files/SRAudioFile.h"

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "sonarith/units/FailureDetail.h"
#include "sonarith/units/SonarithStatus.h"
#include "sonarith/platform/ExtAudioFileService.h"

namespace sonarith {

using namespace detail;

namespace {

// Falls back to "." when getcwd fails, for instance because the path does not fit the buffer;
// later calls resolve that against the same directory.
std::string currentDirectoryPath() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

} // namespace

// Serves both constructors: one passes the audio file itself, the other the folder of the file to
// create. A missing folder therefore raises the same exception and reason as a missing file.
FSRef makeFileRefWithFile(const std::string& path) {
    FSRef ref;
    if (OSStatus status = FSPathMakeRef(path.c_str(), &ref, nullptr))
        throw SonarithException(kAudioFileExceptionName, kFileNotFoundOrInvalidReason, status,
                                TakeFailureMessage(status));
    return ref;
}

SRAudioFile::SRAudioFile(const std::string& path) {
    // Resolving the path first keeps two failures apart: nothing at the path raises here, while
    // content that cannot be opened as audio raises from the open below.
    FSRef ref = makeFileRefWithFile(path);
    CheckExtAudioFileStatus(ExtAudioFileOpen(&ref, &_file));
}

SRAudioFile::SRAudioFile(const std::string& path, const SRAudioFileType& fileType, const SRAudioFormat& format,
                         const AudioChannelLayout* channelLayout, bool create) {
    // Splits at the last slash: "out/take.wav" gives "out" and "take.wav", and "take.wav" gives
    // the current directory and itself. "/take.wav" has its slash at 0, where substr(0, 0) would
    // yield an empty folder, so the root is spelled out.
    std::string::size_type slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? currentDirectoryPath()
                         : slash == 0                ? std::string(1, '/')
                                                     : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link counts as existing even when its target
    // is gone. Replacing an entry needs write and search permission on its folder, which is why
    // access() tests the folder and not the file. `create` matters only when lstat fails.
    if (lstat(path.c_str(), &st) == 0) {
        // The existing file is replaced only once the new one is complete; here we only make
        // sure that it can be.
        if (S_ISDIR(st.st_mode) || access(folder.c_str(), W_OK | X_OK) != 0)
            SonarithRaise(kExtAudioFileExceptionName, kCouldNotDeleteFileReason);
    } else if (!create) {
        SonarithRaise(kAudioFileExceptionName, kFileNotFoundReason);
    }
    FSRef parent = makeFileRefWithFile(folder);
    AudioStreamBasicDescription desc = format.coreFormat();
    CheckExtAudioFileStatus(
        ExtAudioFileCreateNew(&parent, name, fileType.fileTypeID(), &desc, channelLayout, &_file));
}

SRAudioFile::~SRAudioFile() {
    // Null after `dispose()`, so a file is never disposed of twice.
    if (!_file) return;
    // Nobody can hear a raise from here; the file that could not be completed is not silently lost.
    if (OSStatus status = ExtAudioFileDispose(_file))
        SonarithReportDiagnostic(SonarithException(kExtAudioFileExceptionName,
                                                   ExtAudioFileStatusToString(status), status,
                                                   TakeFailureMessage(status)));
}

void SRAudioFile::dispose() {
    // The handle is cleared before the call that may raise. After a failure the object is already
    // without a file, so neither the destructor nor a second `dispose()` touches the old handle.
    ExtAudioFileRef file = _file;
    _file = nullptr;
    if (file) CheckExtAudioFileStatus(ExtAudioFileDispose(file));
}

UInt32 SRAudioFile::read(AudioBufferList* bufferList, UInt32 frameCount) {
    // Goes in as the number of frames wanted and comes back as the number delivered: asking for
    // 4096 with 1000 left returns 1000.
    UInt32 frames = frameCount;
    CheckExtAudioFileStatus(ExtAudioFileRead(_file, &frames, bufferList));
    return frames;
}

void SRAudioFile::write(const AudioBufferList* bufferList, UInt32 frameCount, bool waitUntilDone) {
    if (waitUntilDone)
        CheckExtAudioFileStatus(ExtAudioFileWrite(_file, frameCount, bufferList));
    else
        CheckExtAudioFileStatus(ExtAudioFileWriteAsync(_file, frameCount, bufferList));
}

// Must not raise, being noexcept, so the status goes back untouched instead of through the check
// that throws.
OSStatus SRAudioFile::writeAsync(const AudioBufferList* bufferList, UInt32 frameCount) noexcept {
    return ExtAudioFileWriteAsync(_file, frameCount, bufferList);
}

void SRAudioFile::write(const AudioBufferList* bufferList, UInt32 frameCount) {
    write(bufferList, frameCount, true);
}

SInt64 SRAudioFile::framePosition() {
    SInt64 position = 0;
    CheckExtAudioFileStatus(ExtAudioFileTell(_file, &position));
    return position + SInt64(_leadingFrames());
}

void SRAudioFile::setFramePosition(SInt64 position) { CheckExtAudioFileStatus(ExtAudioFileSeek(_file, position)); }

// T must be exactly the type the service uses for `id`, since its size is what the service is
// told. The value starts zeroed, so nothing indeterminate is returned if the service fills only
// part of it.
template <typename T>
T SRAudioFile::getProperty(ExtAudioFilePropertyID id) {
    T value{};
    UInt32 size = sizeof value;
    CheckExtAudioFileStatus(ExtAudioFileGetProperty(_file, id, &size, &value));
    return value;
}

// T is deduced from the argument, so the argument's type decides how many bytes the service is
// told to read. Passing an int where a property takes an SInt64 would compile and send the wrong
// size.
template <typename T>
void SRAudioFile::setProperty(ExtAudioFilePropertyID id, const T& value) {
    CheckExtAudioFileStatus(ExtAudioFileSetProperty(_file, id, sizeof value, &value));
}

std::shared_ptr<SRAudioFormat> SRAudioFile::format() {
    return SRAudioFormat::formatWithCoreFormat(
        getProperty<AudioStreamBasicDescription>(kExtAudioFileProperty_FileDataFormat));
}

std::shared_ptr<SRAudioFormat> SRAudioFile::clientFormat() {
    return SRAudioFormat::formatWithCoreFormat(
        getProperty<AudioStreamBasicDescription>(kExtAudioFileProperty_ClientDataFormat));
}

void SRAudioFile::setClientFormat(const SRAudioFormat& format) {
    setProperty(kExtAudioFileProperty_ClientDataFormat, format.coreFormat());
}

AudioChannelLayout SRAudioFile::channelLayout() {
    return getProperty<AudioChannelLayout>(kExtAudioFileProperty_FileChannelLayout);
}
void SRAudioFile::setChannelLayout(AudioChannelLayout layout) {
    setProperty(kExtAudioFileProperty_FileChannelLayout, layout);
}
AudioChannelLayout SRAudioFile::clientChannelLayout() {
    return getProperty<AudioChannelLayout>(kExtAudioFileProperty_ClientChannelLayout);
}
void SRAudioFile::setClientChannelLayout(AudioChannelLayout layout) {
    setProperty(kExtAudioFileProperty_ClientChannelLayout, layout);
}
UInt32 SRAudioFile::maxPacketSize() { return getProperty<UInt32>(kExtAudioFileProperty_FileMaxPacketSize); }
UInt32 SRAudioFile::clientMaxPacketSize() { return getProperty<UInt32>(kExtAudioFileProperty_ClientMaxPacketSize); }
SInt64 SRAudioFile::frameLength() { return getProperty<SInt64>(kExtAudioFileProperty_FileLengthFrames); }
void SRAudioFile::setFrameLength(SInt64 frames) { setProperty(kExtAudioFileProperty_FileLengthFrames, frames); }
CFPropertyListRef SRAudioFile::converterConfig() {
    return getProperty<CFPropertyListRef>(kExtAudioFileProperty_ConverterConfig);
}
// The reference itself is the value sent; no retain or release happens here or in the getter.
void SRAudioFile::setConverterConfig(CFPropertyListRef config) {
    setProperty(kExtAudioFileProperty_ConverterConfig, config);
}
UInt32 SRAudioFile::bufferSize() { return getProperty<UInt32>(kExtAudioFileProperty_IOBufferSizeBytes); }
void SRAudioFile::setBufferSize(UInt32 bytes) { setProperty(kExtAudioFileProperty_IOBufferSizeBytes, bytes); }
void* SRAudioFile::buffer() { return getProperty<void*>(kExtAudioFileProperty_IOBuffer); }
void SRAudioFile::setBuffer(void* buffer) { setProperty(kExtAudioFileProperty_IOBuffer, buffer); }
double SRAudioFile::encoderQuality() { return getProperty<double>(kExtAudioFileProperty_EncoderQuality); }
void SRAudioFile::setEncoderQuality(double quality) { setProperty(kExtAudioFileProperty_EncoderQuality, quality); }
double SRAudioFile::compressionLevel() { return getProperty<double>(kExtAudioFileProperty_CompressionLevel); }
void SRAudioFile::setCompressionLevel(double level) { setProperty(kExtAudioFileProperty_CompressionLevel, level); }
void SRAudioFile::setTitle(const std::string& title) {
    // T becomes a character pointer: the service receives the address of that pointer and the
    // pointer's size, not the text's length. The same holds for the software and comment tags.
    setProperty(kExtAudioFileProperty_Title, title.c_str());
}
void SRAudioFile::setSoftware(const std::string& software) {
    setProperty(kExtAudioFileProperty_Software, software.c_str());
}
void SRAudioFile::setComment(const std::string& comment) {
    setProperty(kExtAudioFileProperty_Comment, comment.c_str());
}

void SRAudioFile::setLoopPoints(SInt64 startFrame, SInt64 endFrame) {
    // Both ends travel in one property, so a loop is never half set. The end is exclusive: 0 and
    // 88200 loop 88200 frames.
    setProperty(kExtAudioFileProperty_LoopPoints, ExtAudioFileLoopPoints{startFrame, endFrame});
}
ExtAudioFileLoopPoints SRAudioFile::loopPoints() {
    return getProperty<ExtAudioFileLoopPoints>(kExtAudioFileProperty_LoopPoints);
}
void SRAudioFile::addChunk(const std::string& id, const std::string& data) {
    // The size counts bytes, so a non-ASCII character takes more than one of the four.
    if (id.size() != 4) SonarithRaise(kExtAudioFileExceptionName, "A chunk's id has four characters");
    ExtAudioFileChunk chunk{};
    // Copies exactly four bytes, without a terminating zero.
    std::memcpy(chunk.mID, id.data(), 4);
    chunk.mData = data.data();
    chunk.mDataByteSize = UInt32(data.size());
    setProperty(kExtAudioFileProperty_ExtraChunk, chunk);
}

AudioConverterRef SRAudioFile::_audioConverter() {
    return getProperty<AudioConverterRef>(kExtAudioFileProperty_AudioConverter);
}

AudioConverterPrimeInfo SRAudioFile::primeInfoOfConverter() {
    AudioConverterPrimeInfo info{0, 0};
    AudioConverterRef converter = _audioConverter();
    if (!converter) return info;
    UInt32 size = sizeof info;
    OSStatus status = AudioConverterGetProperty(converter, kAudioConverterPrimeInfo, &size, &info);
    // A converter without this property counts as adding no frames. Fresh zeros are returned in
    // case the failed call changed `info`; this test must precede the check below, which would
    // raise.
    if (status == kAudioConverterErr_PropertyNotSupported) return AudioConverterPrimeInfo{0, 0};
    CheckExtAudioFileStatus(status);
    return info;
}

UInt32 SRAudioFile::_leadingFrames() { return primeInfoOfConverter().leadingFrames; }
UInt32 SRAudioFile::_trailingFrames() { return primeInfoOfConverter().trailingFrames; }

std::string SRAudioFile::description() {
    char text[96];
    // Prints the low 32 bits of the length as a signed number: 88200 appears as it is, 4294967301
    // (2^32 + 5) as 5.
    std::snprintf(text, sizeof text, "<SRAudioFile: %p> frame count: %d", static_cast<const void*>(this),
                  int32_t(uint32_t(uint64_t(frameLength()) & 0xFFFFFFFFu)));
    return text;
}

SRAudioFileTypeArray getTypes(AudioFilePropertyID propertyID) {
    UInt32 size = 0;
    CheckAudioFileStatus(AudioFileGetGlobalInfoSize(propertyID, 0, nullptr, &size));
    // Each type ID takes four bytes, so a reported size of 40 makes room for 10. The size has to
    // be asked for first because the list's length is not known beforehand.
    std::vector<AudioFileTypeID> ids(size / 4);
    UInt32 ioSize = UInt32(ids.size() * 4);
    CheckAudioFileStatus(AudioFileGetGlobalInfo(propertyID, 0, nullptr, &ioSize, ids.data()));
    SRAudioFileTypeArray types;
    for (AudioFileTypeID id : ids) types.push_back(SRAudioFileType::fileTypeWithFileTypeID(id));
    return types;
}

SRAudioFileTypeArray SRAudioFile::readableFileTypes() { return getTypes(kAudioFileGlobalInfo_ReadableTypes); }
SRAudioFileTypeArray SRAudioFile::writableFileTypes() { return getTypes(kAudioFileGlobalInfo_WritableTypes); }

} // namespace sonarith
