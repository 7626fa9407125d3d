#include "export/PTSoundExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "export/PTFileTags.h"
#include "model/PTProjectModel.h"
#include "synthesis/PTSoundParameters.h"
#include "sonarith/files/SRAudioFile.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTSampleBuffer.h"

using namespace sonarith;
using namespace sonarith::detail;

void PTSoundExport::makePacked(SRAudioFormat& format, UInt32 channels) {
    const UInt32 bytes = format.bitsPerChannel() / 8;
    if (format.formatID() != kAudioFormatLinearPCM || bytes == 0) {
        format.setChannelsPerFrame(channels);
        return;
    }
    format.setBytesPerPacket(bytes * channels);
    format.setFramesPerPacket(1);
    format.setBytesPerFrame(bytes * channels);
    format.setChannelsPerFrame(channels);
}

void PTSoundExport::makeMonoPacked(SRAudioFormat& format) {
    if (format.formatID() != kAudioFormatLinearPCM) return;
    const UInt32 bytes = format.bitsPerChannel() / 8;
    if (bytes == 0) return;
    format.setBytesPerPacket(bytes);
    format.setFramesPerPacket(1);
    format.setBytesPerFrame(bytes);
    format.setChannelsPerFrame(1);
}

std::shared_ptr<SRAudioFormat> PTSoundExport::_findBestFormat(const FormatList& formats) {
    if (formats.empty()) return nullptr;
    std::shared_ptr<SRAudioFormat> best = formats.front();
    for (size_t i = 1; i < formats.size(); ++i) {
        const UInt32 bits = formats[i]->bitsPerChannel();
        if (bits > best->bitsPerChannel() && bits <= 32) best = formats[i];
    }
    makeMonoPacked(*best);
    return best;
}

AudioStreamBasicDescription PTSoundExport::clientFormatForSamplingRate(double samplingRate) {
    AudioStreamBasicDescription d{};
    d.mSampleRate = samplingRate;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    if constexpr (std::endian::native == std::endian::big) d.mFormatFlags |= kAudioFormatFlagIsBigEndian;
    d.mBytesPerPacket = 8;
    d.mFramesPerPacket = 1;
    d.mBytesPerFrame = 8;
    d.mChannelsPerFrame = 1;
    d.mBitsPerChannel = 64;
    d.mReserved = 0;
    return d;
}

namespace {

constexpr size_t kChunk = 16384;
// Lowered a little further than the codec's overshoot when a lossy file is encoded again, so that
// the next encoding lands below the ceiling rather than on it; at most this many encodings.
constexpr double kLossyMarginDb = 0.05;
constexpr int kMaxEncodings = 4;

bool isLossy(AudioFileTypeID id) {
    return id == kAudioFileMP3Type || id == kAudioFileOggVorbisType || id == kAudioFileOggOpusType;
}

bool wantsTags(const PTExportOptions& encoding, const SRAudioFileType& type) {
    return encoding.tags && (encoding.tagsInEveryType || PTExportOptions::typeHoldsTags(type));
}

// A file written beside its final path (a hidden name in the same folder) that takes the final
// path's place once complete, as the file service does for the files it writes: the old file
// stays until then, and a failure leaves nothing new behind.
class PendingFile {
public:
    explicit PendingFile(const std::string& path) : _final(path) {
        static std::atomic<unsigned> counter{0};
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        _temp = folder + "." + name + ".pebbletone-" + std::to_string(getpid()) + "-" +
                std::to_string(counter++) + "-" + std::to_string(std::random_device{}() % 1000000) + ".part";
    }
    ~PendingFile() {
        if (!_committed) unlink(_temp.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return _temp; }
    void commit() {
        struct stat old {};
        if (lstat(_final.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            chmod(_temp.c_str(), old.st_mode & 07777);
        if (rename(_temp.c_str(), _final.c_str()) != 0)
            SonarithRaise(kExtAudioFileExceptionName,
                          std::string("the file could not take its place: ") + std::strerror(errno));
        _committed = true;
    }

private:
    std::string _final, _temp;
    bool _committed = false;
};

// Opens a file for writing with the encoder settings, the tags the file service writes (where
// TagLib does not), the loop points and the client format: mono 64-bit floats at `rate`.
std::unique_ptr<SRAudioFile> openForWriting(const std::string& path, const SRAudioFileType& fileType,
                                            const SRAudioFormat& fileFormat, const PTExportOptions& encoding,
                                            double rate, uint64_t frames) {
    auto file = std::make_unique<SRAudioFile>(path, fileType, fileFormat, nullptr, true);
    // Encoder settings and tags go in before the first frame; types without such an encoder
    // ignore the settings.
    file->setEncoderQuality(PTSoundExport::encoderQualityFor(fileType, encoding.quality));
    file->setCompressionLevel(double(encoding.flacLevel) / PTExportOptions::maxFlacLevel);
    if (wantsTags(encoding, fileType) && !PTFileTags::writesType(fileType.fileTypeID())) {
        file->setTitle(encoding.title.toStdString());
        file->setSoftware(PTFileTags::softwareName());
        file->setComment(encoding.comment.toStdString());
    } else if (wantsTags(encoding, fileType) && fileType.fileTypeID() == kAudioFileFLACType) {
        // Room for the tags TagLib writes later: a FLAC file's metadata comes before its audio,
        // and TagLib rewrites it in place only where the new blocks fit into the old ones with a
        // padding block; otherwise it moves the whole file (a second of work for ten minutes of
        // sound). A comment of spaces, as long as the tags and more, holds that room.
        const size_t room = encoding.title.toUtf8().size() + strlen(PTExportOptions::software) + 16 +
                            encoding.comment.toUtf8().size() + 64;
        file->setComment(std::string(room, ' '));
    }
    // The samples are at the file's rate here, so their count is the file's frames.
    if (encoding.loop) file->setLoopPoints(0, SInt64(frames));
    file->setClientFormat(
        *SRAudioFormat::formatWithCoreFormat(PTSoundExport::clientFormatForSamplingRate(rate)));
    return file;
}

void writeFrames(SRAudioFile& file, const double* samples, uint32_t frames) {
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = 1;
    list.mBuffers[0].mDataByteSize = UInt32(frames * sizeof(double));
    list.mBuffers[0].mData = const_cast<double*>(samples);
    file.write(&list, frames);
}

// Runs `write` on the path, or, where TagLib adds the tags, on a file beside it that takes the
// path's place once tagged. `write` may be run again by `again` (lossy files held to a ceiling).
template <class Write, class Again>
void writeTagged(const std::string& path, const SRAudioFileType& fileType, const PTExportOptions& encoding,
                 Write write, Again again) {
    const bool tagLib = wantsTags(encoding, fileType) && PTFileTags::writesType(fileType.fileTypeID());
    if (!tagLib) {
        write(path);
        again(path);
        return;
    }
    PendingFile pending(path);
    write(pending.path());
    again(pending.path());
    PTFileTags::write(
        pending.path(), fileType.fileTypeID(),
        {encoding.title.toStdString(), PTFileTags::softwareName(), encoding.comment.toStdString()});
    pending.commit();
}

// Chunks made ready by `produce` (up to `room` samples; 0 at the end) on a helper thread while this
// thread hands the one before to `consume` (the file): the work on the samples hides behind the
// writing. An exception on either side stops both and goes on to the caller.
template <class Produce, class Consume> void runPipeline(Produce produce, Consume consume) {
    std::vector<double> buffers[2] = {std::vector<double>(kChunk), std::vector<double>(kChunk)};
    size_t filled[2] = {0, 0};
    bool ready[2] = {false, false};
    bool stop = false;
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable changed;
    std::thread helper([&] {
        for (int i = 0;; i ^= 1) {
            {
                std::unique_lock<std::mutex> l(lock);
                changed.wait(l, [&] { return !ready[i] || stop; });
                if (stop) return;
            }
            size_t n = 0;
            try {
                n = produce(buffers[i].data(), kChunk);
            } catch (...) {
                std::lock_guard<std::mutex> g(lock);
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> g(lock);
            filled[i] = n;
            ready[i] = true;
            changed.notify_all();
            if (n == 0) return;
        }
    });
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> g(lock);
            stop = true;
        }
        changed.notify_all();
        helper.join();
    };
    try {
        for (int i = 0;; i ^= 1) {
            size_t n;
            {
                std::unique_lock<std::mutex> l(lock);
                changed.wait(l, [&] { return ready[i]; });
                if (failure) std::rethrow_exception(failure);
                n = filled[i];
            }
            if (n == 0) break;
            consume(buffers[i].data(), n);
            std::lock_guard<std::mutex> g(lock);
            ready[i] = false;
            changed.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

} // namespace

double PTSoundExport::encoderQualityFor(const SRAudioFileType& type, int quality) {
    const double q = double(std::clamp(quality, PTExportOptions::minQuality, PTExportOptions::maxQuality)) /
                     PTExportOptions::maxQuality;
    // The file service hands MP3's quality to LAME as V(10 × (1 − q)), where V10 is no setting
    // of LAME's (it takes V9 for it, as for quality 1): quality 0 is mapped to V9 and the rest
    // spread evenly up to V0.
    if (type.fileTypeID() == kAudioFileMP3Type) return 0.1 + 0.9 * q;
    return q;
}

double PTSoundExport::decodedTruePeak(const std::string& path) {
    SRAudioFile file(path);
    const auto format = file.format();
    const UInt32 channels = std::max<UInt32>(1, format->channelsPerFrame());
    const double rate = format->samplingRate();
    AudioStreamBasicDescription d = clientFormatForSamplingRate(rate);
    d.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
    d.mChannelsPerFrame = channels;
    d.mBytesPerFrame = d.mBytesPerPacket = 8 * channels;
    file.setClientFormat(*SRAudioFormat::formatWithCoreFormat(d));
    PTExportProcessing::TruePeakMeter meter(rate, channels);
    std::vector<double> buffer(kChunk * channels);
    for (;;) {
        AudioBufferList list{};
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = channels;
        list.mBuffers[0].mDataByteSize = UInt32(buffer.size() * sizeof(double));
        list.mBuffers[0].mData = buffer.data();
        const UInt32 got = file.read(&list, UInt32(kChunk));
        if (got == 0) break;
        meter.add(buffer.data(), got);
    }
    return meter.finish();
}

void PTSoundExport::writeAudioClip(const PTAudioClip& clip, const std::string& path,
                                   const SRAudioFileType& fileType, const PTExportOptions* encoding) {
    std::shared_ptr<SRAudioFormat> format = _findBestFormat(fileType.encodableFormats());
    if (!format) SonarithRaise(kAudioFileExceptionName, "The file type offers no format to write");
    writeAudioClip(clip, path, fileType, *format, encoding);
}

void PTSoundExport::writeAudioClip(const PTAudioClip& clip, const std::string& path,
                                   const SRAudioFileType& fileType, const SRAudioFormat& fileFormat,
                                   const PTExportOptions* encodingOrNull) {
    const PTExportOptions& encoding = encodingOrNull ? *encodingOrNull : PTExportOptions();
    writeTagged(
        path, fileType, encoding,
        [&](const std::string& target) {
            const auto file = openForWriting(target, fileType, fileFormat, encoding, clip.samplingRate(),
                                             clip.sampleCount());
            // All samples at once; the file service converts them a chunk at a time. A buffer's
            // byte size is 32 bits, so a clip of more than 2^29 samples (over three hours) goes in
            // as few pieces as that allows.
            constexpr uint32_t maxFramesPerWrite = UINT32_MAX / sizeof(double);
            const double* samples = clip.data()->samples();
            uint32_t remaining = clip.sampleCount();
            do {
                const uint32_t frames = std::min(remaining, maxFramesPerWrite);
                writeFrames(*file, samples, frames);
                samples += frames;
                remaining -= frames;
            } while (remaining > 0);
            // Completing the file can fail (a full disk); dispose() reports it, where the
            // destructor could only drop the new file silently.
            file->dispose();
        },
        [](const std::string&) {});
}

PTExportProcessing::Result PTSoundExport::writeAudioClip(const PTAudioClip& clip, const std::string& path,
                                                         const SRAudioFileType& fileType,
                                                         const PTExportOptions& options,
                                                         const PTExportProcessing::Renderer& renderer,
                                                         const SRAudioFormat* fileFormat) {
    if (const QString fault = options.check(); !fault.isEmpty())
        SonarithRaise(kAudioFileExceptionName, fault.toStdString());
    if (options.loop && !PTExportOptions::typeHoldsLoops(fileType))
        SonarithRaise(kAudioFileExceptionName, options.checkForType(fileType).toStdString());
    if (options.keepsSound() && clip.samplingRate() == options.samplingRate && !fileFormat) {
        writeAudioClip(clip, path, fileType, &options);
        PTExportProcessing::Result same;
        same.samplingRate = clip.samplingRate();
        same.frames = clip.sampleCount();
        if (options.loop)
            same.loopJoin = PTExportProcessing::measureLoopJoin(clip.data()->samples(), clip.sampleCount());
        return same;
    }
    if (const QString fault = options.checkForType(fileType); !fault.isEmpty())
        SonarithRaise(kAudioFileExceptionName, fault.toStdString());
    std::shared_ptr<SRAudioFormat> format;
    if (fileFormat) {
        format = SRAudioFormat::formatWithCoreFormat(fileFormat->coreFormat());
        makePacked(*format, UInt32(options.channels));
        format->setSamplingRate(options.samplingRate);
    } else {
        format = options.fileFormatForType(fileType);
    }
    if (!format) SonarithRaise(kAudioFileExceptionName, "The file type offers no format to write");

    PTExportProcessing::Stream stream(clip, options, renderer);
    PTExportProcessing::Result result;
    result.samplingRate = stream.samplingRate();
    result.createdAtRate = stream.createdAtRate();
    result.frames = stream.length();
    if (options.level != PTExportOptions::Level::None)
        result.gainDb =
            PTExportProcessing::levelGain(PTExportProcessing::measure(stream, options), options, result);
    const bool dither = options.dither && PTExportOptions::reducesToFewBits(*format);

    // The second pass: the gain, the loop's join as written, dither, and the file.
    auto write = [&](const std::string& target) {
        const auto file =
            openForWriting(target, fileType, *format, options, stream.samplingRate(), stream.length());
        stream.rewind();
        const double factor = std::pow(10.0, result.gainDb / 20.0);
        PTExportProcessing::LoopJoinMeter join;
        std::optional<PTExportProcessing::Ditherer> ditherer;
        if (dither) ditherer.emplace(int(format->bitsPerChannel()));
        runPipeline(
            [&](double* chunk, size_t room) {
                const size_t n = stream.read(chunk, room);
                if (factor != 1.0)
                    for (size_t i = 0; i < n; ++i)
                        chunk[i] *= factor;
                if (options.loop) join.add(chunk, n);
                if (ditherer) ditherer->apply(chunk, n);
                return n;
            },
            [&](const double* chunk, size_t n) { writeFrames(*file, chunk, uint32_t(n)); });
        file->dispose();
        if (options.loop) result.loopJoin = join.finish();
    };
    // A lossy codec may lift the true peak of what it decodes to above the ceiling: measured on
    // the decoded file, and the file encoded again that much lower.
    auto holdCeiling = [&](const std::string& target) {
        if (!isLossy(fileType.fileTypeID()) || options.level == PTExportOptions::Level::None) return;
        for (;;) {
            const double peak = decodedTruePeak(target);
            if (!(peak > 0)) return;
            const double over = 20.0 * std::log10(peak) - options.ceiling;
            if (over <= 0 || result.encodings >= kMaxEncodings) return;
            result.gainDb -= over + kLossyMarginDb;
            result.ceilingWon = result.ceilingWon || options.level == PTExportOptions::Level::Loudness;
            ++result.encodings;
            write(target);
        }
    };
    writeTagged(path, fileType, options, write, holdCeiling);
    return result;
}

PTExportProcessing::Result PTSoundExport::writeProject(const PTProjectModel& project, const std::string& path,
                                                       const SRAudioFileType& fileType, const PTExportOptions& options,
                                                       const SRAudioFormat* fileFormat) {
    const uint32_t count = PTSoundParameters::sampleCountForDuration(project.duration);
    const std::shared_ptr<PTAudioClip> clip =
        PTExportProcessing::createsAnew(count, PTSoundParameters::samplingRate, options)
            ? project.createSound(options.samplingRate,
                                  PTExportProcessing::exactSampleCount(count, PTSoundParameters::samplingRate,
                                                                       options.samplingRate))
            : project.createSound();
    if (!clip) throw std::bad_alloc();
    const PTExportProcessing::Renderer renderer = [&](double rate, uint32_t n) { return project.createSound(rate, n); };
    return writeAudioClip(*clip, path, fileType, options, renderer, fileFormat);
}
