/*
 * Reads and writes sound files through libsndfile while the caller sees PCM in a client format of
 * its own choice. Samples travel as interleaved 64-bit floats: decoded from the client's buffers,
 * mapped to the file's channels, resampled by libsoxr when the rates differ, then written; reading
 * goes the other way. A new file grows under a temporary name and takes its real one at disposal,
 * if nothing failed. Asynchronous writes go through a ring that a writer thread empties; calls
 * that would disturb that thread take the lock and settle first. Tags, loops, chunks and encoder
 * settings must come before the first frame.
 */
#include "sonarith/platform/ExtAudioFileService.h"

#include <fcntl.h>
#include <soxr.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <semaphore>
#include <random>
#include <thread>
#include <vector>

#include "sonarith/platform/PCMCodec.h"
#include "sonarith/platform/SndfileCatalog.h"
#include "sonarith/units/FailureDetail.h"
#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {


// Does no converting: it is what a caller gets when asking an open file for its converter, and it
// answers the question about priming. It lives inside the file object and ends with it.
struct OpaqueAudioConverter {
    // libsoxr trims its own delay, so the converter needs no priming to be accounted for.
    AudioConverterPrimeInfo prime{0, 0};
};

namespace {

constexpr bool kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
// In bytes of 64-bit samples: 262144 bytes are 16384 stereo frames.
constexpr UInt32 kDefaultIOBufferSize = 1u << 18;
// Samples (of all channels) that the asynchronous writer's queue holds: about six seconds of
// stereo at 44.1 kHz. The memory is reserved at creation and touched only when used.
constexpr size_t kAsyncQueueSamples = size_t(1) << 19;

// `otherwise` covers failures that left no errno. Callers zero errno before the libsndfile calls
// they judge this way, or an old value would be reported as the cause.
OSStatus statusOfErrno(int err, OSStatus otherwise) {
    return err ? AudioFileStatusForErrno(err) : otherwise;
}

// The low 16 bits of a layout tag hold the channel count, so six channels give the discrete tag
// with 6 in it.
AudioChannelLayout layoutForChannels(UInt32 channels) {
    AudioChannelLayout l{};
    l.mChannelLayoutTag = channels == 1   ? kAudioChannelLayoutTag_Mono
                          : channels == 2 ? kAudioChannelLayoutTag_Stereo
                                          : kAudioChannelLayoutTag_DiscreteInOrder | channels;
    return l;
}

// Maps interleaved frames between channel counts: one channel is copied to all, all are
// averaged into one, otherwise channels are kept in order and missing ones are silent.
const double* mapChannels(const double* src, size_t frames, UInt32 from, UInt32 to, std::vector<double>& dst) {
    // Equal counts return `src` itself and leave `dst` untouched, so callers must use the returned
    // pointer. `src` must not point into `dst`, because the resize may move or overwrite it.
    if (from == to) return src;
    dst.resize(frames * to);
    double* d = dst.data();
    for (size_t i = 0; i < frames; ++i, src += from, d += to) {
        if (from == 1) {
            for (UInt32 c = 0; c < to; ++c) d[c] = src[0];
        } else if (to == 1) {
            double sum = 0;
            for (UInt32 c = 0; c < from; ++c) sum += src[c];
            // The average rather than the sum, so that the result cannot exceed the loudest
            // channel: 0.5 and -0.1 give 0.2.
            d[0] = sum / from;
        } else {
            // Six channels into two keep the first two; two into four leave the last two silent.
            for (UInt32 c = 0; c < to; ++c) d[c] = c < from ? src[c] : 0.0;
        }
    }
    return dst.data();
}

} // namespace

// All the state of one open file, for reading or for writing. While the writer thread is busy the
// conversion state belongs to it; other calls may touch that state only after settle, with the
// lock held.
struct OpaqueExtAudioFile {
    bool writing = false;
    // Null when writing until both rate and channel count are known, which may be as late as the
    // first client format or even disposal.
    SNDFILE* sf = nullptr;
    // Used for writing only. When reading, libsndfile owns the one descriptor and this stays -1.
    int fd = -1;
    int sfFormat = 0;
    int intBits = 0; // integer depth libsndfile is fed and read at; 0: 64-bit floats
    // Rates the encoder accepts; empty means there is no such list. resolveRate takes the first
    // one that is high enough, so the order matters.
    std::vector<int> encoderRates;

    std::string finalPath, tempPath;
    bool replacing = false;
    // Permission bits of the regular file being replaced; 0 leaves the new file with what its
    // creation gave it.
    mode_t keepMode = 0;

    // Rate or channel count may be 0 in a new file until the client format fills them in. Opening
    // libsndfile then replaces the whole description with that of the format really written.
    AudioStreamBasicDescription fileFormat{};
    AudioStreamBasicDescription clientFormat{};
    PCMLayout client;
    bool clientReady = false;
    AudioChannelLayout fileLayout{}, clientLayout{};

    // Exists only while the two rates differ, and works on resamplerChannels() channels.
    soxr_t resampler = nullptr;
    bool hasConverter = false;
    OpaqueAudioConverter converter;

    // Counted at the client's rate, whereas fileFrames counts at the file's rate; with a resampler
    // the two drift apart.
    SInt64 clientPosition = 0;
    SInt64 fileFrames = 0; // frames in the file (read) or written so far (write)

    // Encoder settings and tags for writing (see the header); negative: the service's choice.
    double encoderQuality = -1.0, compressionLevel = -1.0;
    // Indexed by tagIndex: title, software, comment.
    std::string tags[3];
    bool hasTag[3] = {false, false, false};
    // A loop and chunks of the caller's, written with the header.
    ExtAudioFileLoopPoints loop{0, 0};
    struct Chunk {
        char id[4];
        std::string data;
    };
    // Kept here because chunks may be given before libsndfile is open; openSndfileForWriting hands
    // them over then.
    std::vector<Chunk> chunks;

    // Reading through the resampler: file frames (at the resampler's channel count) not yet taken.
    std::vector<double> pending;
    // `pending` still holds pendingFrames frames, starting pendingOffset frames in.
    size_t pendingOffset = 0, pendingFrames = 0;
    // Two separate ends: fileEnded means the file gives no more frames, drained that the resampler
    // has also given up its tail.
    bool fileEnded = false, drained = false;

    // Scratch space, reused between calls. bufA holds frames read or mixed down, bufB the
    // resampler's output, bufC the last channel mapping and bufD decoded client frames. They are
    // separate because one is the source while the next is being filled.
    std::vector<double> bufA, bufB, bufC, bufD;
    std::vector<int32_t> ints;

    UInt32 ioBufferSize = kDefaultIOBufferSize;
    void* ioBuffer = nullptr;
    CFPropertyListRef converterConfig = nullptr;

    // The first failure of writing; the file will not be kept.
    std::atomic<OSStatus> failure{noErr};

    // The asynchronous writer: a queue of interleaved client frames that the caller fills and the
    // writer thread empties, without a lock between them. Positions count frames since the
    // start; the queue holds asyncCapacity() frames. The lock and `changed` serve the other
    // calls, which wait until the writer is idle and the queue empty.
    std::unique_ptr<double[]> asyncQueue;
    // Only the caller advances asyncWritten and only the writer thread asyncTaken. Neither is ever
    // set back, so their difference is the number of frames waiting, and the remainder by the
    // capacity gives the place in the ring.
    std::atomic<uint64_t> asyncWritten{0}, asyncTaken{0};
    std::counting_semaphore<> wakeWriter{0};
    std::atomic<bool> stopWriter{false};
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by `lock`; settle waits for it to become false.
    bool writerBusy = false;
    std::thread writer;

    // Stereo gives 524288 / 2 = 262144 frames. The lower bound of 1 avoids a division by zero
    // while no client format is set. The capacity changes with the client's channel count, so the
    // queue must be empty when that changes.
    size_t asyncCapacity() const { return kAsyncQueueSamples / std::max<UInt32>(1, client.channels); }

    UInt32 fileChannels() const { return fileFormat.mChannelsPerFrame; }
    // The smaller count, so that no channel is resampled in vain: mixing down happens before the
    // resampler and widening after it.
    UInt32 resamplerChannels() const { return std::min(client.channels, fileChannels()); }
    // Frames handled in one step: with the default buffer size and stereo on both sides, 262144 /
    // (8 * 2) = 16384. A very small buffer size still gives steps of 1024.
    size_t chunkFrames() const {
        UInt32 ch = std::max<UInt32>({1, client.channels, fileChannels()});
        return std::max<size_t>(1024, ioBufferSize / (sizeof(double) * ch));
    }

    // ---- setting up ----------------------------------------------------------------------------

    OSStatus openSndfileForWriting() {
        // Needs a rate and a channel count in fileFormat. Settings, tags, loop and chunks
        // collected so far go in here, before any frame, because they belong to the header.
        SF_INFO info{};
        info.samplerate = int(fileFormat.mSampleRate);
        info.channels = int(fileFormat.mChannelsPerFrame);
        info.format = sfFormat;
        if (!sf_format_check(&info))
            return FailWith(kAudioFileUnsupportedDataFormatError, "cannot write the file",
                            "libsndfile does not write this format, rate and channel count");
        // libsndfile gets a descriptor of its own, which it closes (also when it fails); ours
        // stays open for the sync and the rename at disposal.
        const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0)
            return FailWith(statusOfErrno(errno, ioErr), "cannot write the file", std::strerror(errno));
        errno = 0;
        sf = sf_open_fd(own, SFM_WRITE, &info, SF_TRUE);
        if (!sf) {
            // Saved at once, since the calls that follow may change errno.
            const int err = errno;
            return FailWith(sf_error(nullptr) == SF_ERR_SYSTEM ? statusOfErrno(err, ioErr)
                                                               : kAudioFileUnsupportedDataFormatError,
                            "cannot write the file", sf_strerror(nullptr));
        }
        // libsndfile's PEAK chunk carries the time of writing: without it the same sound gives
        // the same file, byte for byte.
        sf_command(sf, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        applyEncoderSettings();
        // The results are not looked at: a tag that the type cannot hold does not keep the file
        // from opening.
        for (int i = 0; i < 3; ++i) applyTag(i);
        if (loop.mEndFrame > loop.mStartFrame && !applyLoop()) return kAudioFileUnsupportedPropertyError;
        for (const Chunk& c : chunks)
            if (!applyChunk(c)) return kAudioFileUnsupportedPropertyError;
        // Added after the caller's chunks, so that extendFmtChunk finds the pad behind everything
        // it has to move.
        if (needsFmtExtension()) {
            // Room for the extension of the fmt chunk, taken back from this chunk at disposal.
            const Chunk pad{{'J', 'U', 'N', 'K'}, std::string(2, '\0')};
            if (!applyChunk(pad)) return kAudioFileUnsupportedPropertyError;
        }
        rewriteHeader();
        AudioStreamBasicDescription d = describeSndfile(sfFormat, info.samplerate, info.channels,
                                                        (sfFormat & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG ||
                                                            (fileFormat.mFormatFlags & kAudioFormatFlagIsBigEndian));
        // describeSndfile makes a fresh description; the caller's reserved field is carried over,
        // since applyClientFormat compares the two formats byte by byte.
        d.mReserved = fileFormat.mReserved;
        fileFormat = d;
        if (fileLayout.mChannelLayoutTag == 0 && fileLayout.mNumberChannelDescriptions == 0)
            fileLayout = layoutForChannels(fileFormat.mChannelsPerFrame);
        return noErr;
    }

    // libsndfile writes the fmt chunk of a floating-point WAV file in 16 bytes, without the size
    // of the extension (cbSize) that non-PCM data has and strict readers look for. A small JUNK
    // chunk before the data gives its two bytes when the file is complete (extendFmtChunk).
    bool needsFmtExtension() const {
        // Plain WAV only: the extensible type is another major format in libsndfile and does not
        // match.
        const int sub = sfFormat & SF_FORMAT_SUBMASK;
        return (sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE);
    }

    // The header as libsndfile left it, rewritten in place: "fmt " 16 becomes "fmt " 18 with
    // cbSize 0, the chunks up to the pad move two bytes on, the pad is two bytes shorter; the data
    // stays where it is.
    OSStatus extendFmtChunk() {
        // Only the first 64 KB are examined. If the pad lies beyond them, the header stays as it
        // is.
        std::vector<unsigned char> head(65536);
        const ssize_t got = pread(fd, head.data(), head.size(), 0);
        if (got < 12) return statusOfErrno(errno, ioErr);
        head.resize(size_t(got));
        // RIFF sizes are little-endian whatever the host, so the bytes are put together by hand.
        auto u32 = [&](size_t at) {
            return uint32_t(head[at]) | uint32_t(head[at + 1]) << 8 | uint32_t(head[at + 2]) << 16 |
                   uint32_t(head[at + 3]) << 24;
        };
        size_t fmtAt = 0, padAt = 0;
        // The first 12 bytes are "RIFF", the size and "WAVE". The bound leaves room for a whole
        // chunk header, so u32 and the comparisons stay within the bytes read.
        for (size_t at = 12; at + 8 <= head.size();) {
            const uint32_t size = u32(at + 4);
            if (std::memcmp(&head[at], "data", 4) == 0) break;
            if (std::memcmp(&head[at], "fmt ", 4) == 0 && size == 16 && fmtAt == 0) fmtAt = at;
            // No break here: the last fitting JUNK chunk before the data wins, and it needs at
            // least the two bytes that are to be taken from it.
            if (std::memcmp(&head[at], "JUNK", 4) == 0 && size >= 2 && fmtAt != 0) padAt = at;
            // Chunks start at even offsets: one with 5 bytes of data takes 8 + 5 + 1 = 14.
            at += 8 + size + (size & 1);
        }
        if (fmtAt == 0 || padAt == 0) return noErr; // not as expected: left as libsndfile wrote it
        const uint32_t padSize = u32(padAt + 4);
        const size_t end = padAt + 8 + padSize;
        if (end > head.size()) return noErr;
        // Everything up to the end of the 16 format bytes: with "fmt " at 12, bytes 0 to 35.
        std::vector<unsigned char> rebuilt(head.begin(), head.begin() + ptrdiff_t(fmtAt + 8 + 16));
        // Only the low byte of the size changes, as 16 and 18 both fit in it.
        rebuilt[fmtAt + 4] = 18;
        rebuilt.push_back(0); // cbSize: no extension bytes
        rebuilt.push_back(0);
        rebuilt.insert(rebuilt.end(), head.begin() + ptrdiff_t(fmtAt + 24), head.begin() + ptrdiff_t(padAt));
        // May become 0, which leaves a bare chunk header. Two bytes more in "fmt " and two fewer
        // here keep the total size in the RIFF header right.
        const uint32_t newPad = padSize - 2;
        const unsigned char padHeader[8] = {'J', 'U', 'N', 'K', (unsigned char)(newPad & 0xFF),
                                            (unsigned char)(newPad >> 8 & 0xFF), (unsigned char)(newPad >> 16 & 0xFF),
                                            (unsigned char)(newPad >> 24)};
        rebuilt.insert(rebuilt.end(), padHeader, padHeader + 8);
        // Fills the rest of the pad with zeros and ends exactly where the old pad ended, so that
        // the write below cannot reach the data.
        rebuilt.resize(end, 0);
        if (pwrite(fd, rebuilt.data(), rebuilt.size(), 0) != ssize_t(rebuilt.size())) return statusOfErrno(errno, ioErr);
        return noErr;
    }

    bool isLossy() const {
        const int sub = sfFormat & SF_FORMAT_SUBMASK;
        return sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS || sub == SF_FORMAT_MPEG_LAYER_III;
    }
    bool isFLAC() const { return (sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC; }

    // Before the first frame only: libsndfile's encoders take their settings with the header.
    void applyEncoderSettings() {
        // Negative settings mean the caller chose nothing; 0.7 for quality and 0.5 for compression
        // apply then. MP3 is switched to a variable bit rate only when a quality was asked for,
        // otherwise libsndfile's own mode stands.
        if (isLossy()) {
            if (encoderQuality >= 0 && (sfFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_MPEG_LAYER_III) {
                int mode = SF_BITRATE_MODE_VARIABLE;
                sf_command(sf, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
            }
            double quality = encoderQuality >= 0 ? encoderQuality : 0.7;
            sf_command(sf, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
        } else if (isFLAC()) {
            double level = compressionLevel >= 0 ? compressionLevel : 0.5;
            sf_command(sf, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        }
    }

    // Any id other than title and software gives 2, so callers pass only the three tag properties.
    // The order must match `kinds` in applyTag.
    static int tagIndex(ExtAudioFilePropertyID id) {
        return id == kExtAudioFileProperty_Title ? 0 : id == kExtAudioFileProperty_Software ? 1 : 2;
    }
    bool applyTag(int i) {
        static constexpr int kinds[3] = {SF_STR_TITLE, SF_STR_SOFTWARE, SF_STR_COMMENT};
        // Nothing to set counts as success.
        if (!hasTag[i]) return true;
        return sf_set_string(sf, kinds[i], tags[i].c_str()) == 0;
    }
    // One forward loop, played endlessly. WAV takes it as libsndfile's instrument data (its
    // sampler chunk); libsndfile writes no instrument chunk into AIFF, so there the loop's two
    // ends go in as markers (libsndfile's cues, its MARK chunk) and the instrument chunk that
    // loops between them is written as a chunk of ours. libsndfile reads both forms back as
    // instrument data.
    bool typeTakesLoops() const {
        const int type = sfFormat & SF_FORMAT_TYPEMASK;
        // libsndfile takes a loop for W64 and writes none: no loop is promised there.
        return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_AIFF;
    }
    bool applyLoop() {
        // Both ends are stored as 32-bit frame numbers, hence the upper limit.
        if (!typeTakesLoops() || loop.mStartFrame < 0 || loop.mEndFrame > SInt64(UINT32_MAX)) return false;
        if ((sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) {
            auto cues = std::make_unique<SF_CUES>();
            cues->cue_count = 2;
            const uint32_t ends[2] = {uint32_t(loop.mStartFrame), uint32_t(loop.mEndFrame)};
            for (int i = 0; i < 2; ++i) {
                SF_CUE_POINT& p = cues->cue_points[i];
                // Numbered from 1, because the instrument chunk below names its loop ends as
                // markers 1 and 2.
                p.indx = i + 1;
                p.position = ends[i];
                p.sample_offset = ends[i];
                std::strcpy(p.name, i == 0 ? "beg loop" : "end loop");
            }
            if (sf_command(sf, SFC_SET_CUE, cues.get(), sizeof(SF_CUES)) != SF_TRUE) return false;
            // INST: base note 60, no detune, notes 0 to 127, velocities 1 to 127, gain 0; the
            // sustain loop plays forward (1) from marker 1 to marker 2; no release loop.
            const unsigned char inst[20] = {60, 0, 0, 127, 1, 127, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0};
            Chunk c{{'I', 'N', 'S', 'T'}, std::string(reinterpret_cast<const char*>(inst), sizeof inst)};
            return applyChunk(c);
        }
        // The same neutral instrument as in the AIFF branch, over all keys and velocities; a count
        // of 0 means the loop repeats without end.
        SF_INSTRUMENT instrument{};
        instrument.basenote = 60;
        instrument.velocity_lo = 1;
        instrument.velocity_hi = 127;
        instrument.key_lo = 0;
        instrument.key_hi = 127;
        instrument.loop_count = 1;
        instrument.loops[0].mode = SF_LOOP_FORWARD;
        instrument.loops[0].start = uint32_t(loop.mStartFrame);
        instrument.loops[0].end = uint32_t(loop.mEndFrame);
        instrument.loops[0].count = 0;
        return sf_command(sf, SFC_SET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE;
    }
    // libsndfile wrote the header when the file was opened; chunks added since grow it, so it is
    // written again before the first frame (afterwards the data would sit in the wrong place).
    // Only chunk-based types have such a header; the encoders of the others write theirs on their own.
    void rewriteHeader() {
        const int type = sfFormat & SF_FORMAT_TYPEMASK;
        if (type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_W64 || type == SF_FORMAT_RF64 ||
            type == SF_FORMAT_AIFF || type == SF_FORMAT_CAF)
            sf_command(sf, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }
    // Returns false when libsndfile refuses the chunk. It does not rewrite the header: whoever
    // adds a chunk to an open file calls rewriteHeader afterwards.
    bool applyChunk(const Chunk& c) {
        SF_CHUNK_INFO info{};
        std::memcpy(info.id, c.id, 4);
        info.id_size = 4;
        info.datalen = unsigned(c.data.size());
        info.data = const_cast<char*>(c.data.data());
        return sf_set_chunk(sf, &info) == SF_ERR_NO_ERROR;
    }
    // Both counters are needed: a resampler can hold the first client frames back, so that
    // clientPosition has moved while fileFrames is still 0.
    bool beforeFirstFrame() const { return writing && fileFrames == 0 && clientPosition == 0; }

    // The lowest accepted rate that loses nothing, or else the last one. With 8000, 16000, 24000
    // and 48000 accepted, 44100 gives 48000, and so does 96000.
    int resolveRate(double clientRate) const {
        int rate = int(std::lround(clientRate));
        if (encoderRates.empty()) return rate;
        for (int r : encoderRates)
            if (r >= rate) return r;
        return encoderRates.back();
    }

    // The client format a file offers before the caller sets one.
    AudioStreamBasicDescription defaultClientFormat() const {
        // A PCM file offers its own format, so nothing needs converting by default. Others offer
        // packed integers of their depth, or 32-bit floats when they have none.
        if (fileFormat.mFormatID == kAudioFormatLinearPCM) return fileFormat;
        AudioStreamBasicDescription d{};
        d.mSampleRate = fileFormat.mSampleRate;
        d.mFormatID = kAudioFormatLinearPCM;
        d.mChannelsPerFrame = fileFormat.mChannelsPerFrame;
        // 20-bit samples travel in 24 bits, so that a sample fills whole bytes: a stereo frame
        // then takes 6.
        UInt32 bits = intBits ? UInt32(intBits == 20 ? 24 : intBits) : 32;
        d.mFormatFlags = (intBits ? kAudioFormatFlagIsSignedInteger : kAudioFormatFlagIsFloat) |
                         kAudioFormatFlagIsPacked | (kHostBigEndian ? kAudioFormatFlagIsBigEndian : 0);
        d.mBitsPerChannel = bits;
        d.mBytesPerFrame = d.mBytesPerPacket = d.mChannelsPerFrame * (bits / 8);
        d.mFramesPerPacket = 1;
        return d;
    }

    // Builds the conversion from the client format to the file format (or back, when reading).
    OSStatus applyClientFormat(const AudioStreamBasicDescription& desc) {
        // The layout is checked before anything is changed, so a description that is not usable
        // PCM leaves the file as it was.
        PCMLayout layout;
        if (OSStatus s = pcmLayoutOf(desc, &layout)) return s;
        if (writing && !sf) {
            // Values left at 0 when the file was created are settled now by the first client
            // format, after which the file can be opened.
            if (fileFormat.mSampleRate == 0) fileFormat.mSampleRate = resolveRate(desc.mSampleRate);
            if (fileFormat.mChannelsPerFrame == 0) fileFormat.mChannelsPerFrame = layout.channels;
            if (OSStatus s = openSndfileForWriting()) return s;
        }
        // The old resampler still holds the end of what was written; without the flush those
        // frames would be lost with it.
        if (writing && resampler) {
            if (OSStatus s = flushResampler()) return s;
        }
        if (resampler) soxr_delete(resampler), resampler = nullptr;
        // Taken before the client format changes; it is used further down to express the same
        // place at the new client rate.
        SInt64 filePosition = writing ? fileFrames : currentFilePosition();
        clientFormat = desc;
        client = layout;
        clientReady = true;
        clientLayout = layoutForChannels(layout.channels);
        // Any difference in the description counts, not only the rate.
        hasConverter = std::memcmp(&desc, &fileFormat, sizeof desc) != 0;
        double fileRate = fileFormat.mSampleRate, clientRate = desc.mSampleRate;
        if (fileRate != clientRate) {
            soxr_error_t err = nullptr;
            soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
            soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
            // Input and output rates swap with the direction: client to file when writing, file to
            // client when reading.
            resampler = writing ? soxr_create(clientRate, fileRate, resamplerChannels(), &err, &io, &q, nullptr)
                                : soxr_create(fileRate, clientRate, resamplerChannels(), &err, &io, &q, nullptr);
            if (err || !resampler) return kExtAudioFileError_InvalidDataFormat;
        }
        if (!writing) {
            // File frame 44100 of a 44.1 kHz file is client frame 48000 at 48 kHz.
            clientPosition = SInt64(std::llround(double(filePosition) * clientRate / fileRate));
            resetReadState();
        }
        return noErr;
    }

    SInt64 currentFilePosition() {
        if (!sf) return 0;
        // Seeking by 0 from the current place only reports it.
        sf_count_t p = sf_seek(sf, 0, SEEK_CUR);
        return p < 0 ? 0 : p;
    }

    // Needed after each jump or change of format: frames read ahead and the resampler's history
    // belong to the old place and would otherwise sound at the new one.
    void resetReadState() {
        pendingOffset = pendingFrames = 0;
        fileEnded = drained = false;
        if (resampler) soxr_clear(resampler);
    }

    // ---- writing -------------------------------------------------------------------------------

    OSStatus emit(const double* samples, size_t frames) {
        // The last step of every write. It expects interleaved frames in the file's channel count
        // and counts them only when libsndfile took them all.
        if (!frames) return noErr;
        const UInt32 ch = fileChannels();
        sf_count_t done;
        errno = 0;
        if (intBits) {
            ints.resize(frames * ch);
            // libsndfile's int interface expects samples that fill 32 bits from the top. For 16
            // bits the unit is 65536, so a value of 1000 is passed as 65536000.
            const int64_t unit = int64_t(1) << (32 - intBits);
            for (size_t i = 0; i < frames * ch; ++i) ints[i] = int32_t(quantize(samples[i], intBits) * unit);
            done = sf_writef_int(sf, ints.data(), sf_count_t(frames));
        } else {
            done = sf_writef_double(sf, samples, sf_count_t(frames));
        }
        if (done != sf_count_t(frames))
            return FailWith(statusOfErrno(errno, ioErr), "cannot write to the file",
                            errno ? std::strerror(errno) : sf_strerror(sf));
        fileFrames += SInt64(frames);
        return noErr;
    }

    // Resamples (when the rates differ), widens to the file's channels and writes.
    OSStatus resampleAndEmit(const double* src, size_t frames, UInt32 ch) {
        // `ch` is the channel count of `src` and, with a resampler, also the count it was made
        // for. A null `src` means the end of the input: the resampler is emptied instead of fed.
        const UInt32 fc = fileChannels();
        if (!resampler) return emit(mapChannels(src, frames, ch, fc, bufC), frames);
        const double ratio = fileFormat.mSampleRate / clientFormat.mSampleRate;
        // Room for the resampled input with some to spare: 16384 frames from 44.1 to 48 kHz give
        // 17833 + 64. At least 1024 frames are assumed, so that a flush, which has no input, gets
        // a useful buffer too.
        const size_t room = size_t(std::ceil(double(std::max<size_t>(frames, 1024)) * ratio)) + 64;
        bufB.resize(room * ch);
        size_t used = 0;
        // One call may take only part of the input, so it repeats until all is used. When flushing
        // it repeats until a call gives nothing more.
        do {
            size_t idone = 0, odone = 0;
            soxr_error_t err = soxr_process(resampler, src ? src + used * ch : nullptr, src ? frames - used : 0,
                                            &idone, bufB.data(), room, &odone);
            if (err) return kExtAudioFileError_InvalidDataFormat;
            used += idone;
            if (OSStatus s = emit(mapChannels(bufB.data(), odone, ch, fc, bufC), odone)) return s;
            if (!src && odone == 0) break;
        } while (!src || used < frames);
        return noErr;
    }

    // Ends the resampler's input for good; both callers get rid of the resampler afterwards.
    OSStatus flushResampler() { return resampler ? resampleAndEmit(nullptr, 0, resamplerChannels()) : noErr; }

    // Interleaved frames in the client's channel count. The caller records a failure.
    OSStatus writeDoubles(const double* samples, size_t frames) {
        // The first failure sticks: once it is recorded nothing more is written, since a gap in
        // the sound would go unnoticed.
        if (failure) return failure;
        const UInt32 cc = client.channels, fc = fileChannels();
        const size_t chunk = chunkFrames();
        for (size_t off = 0; off < frames; off += chunk) {
            size_t n = std::min(chunk, frames - off);
            const double* src = samples + off * cc;
            UInt32 ch = cc;
            // Fewer channels in the file: mixed down before resampling, as resamplerChannels
            // expects. The opposite case is widened in resampleAndEmit, after resampling.
            if (cc > fc) src = mapChannels(src, n, cc, fc, bufA), ch = fc;
            if (OSStatus s = resampleAndEmit(src, n, ch)) return s;
        }
        // Moves only when every step went through.
        clientPosition += SInt64(frames);
        return noErr;
    }

    // The direct way, on the caller's thread, which must have settled first. Decoding in steps
    // keeps bufD small however large the buffer list is.
    OSStatus writeList(const AudioBufferList* list, size_t frames) {
        const size_t chunk = chunkFrames();
        for (size_t off = 0; off < frames; off += chunk) {
            size_t n = std::min(chunk, frames - off);
            bufD.resize(n * client.channels);
            decodePCM(client, list, off, n, bufD.data());
            if (OSStatus s = writeDoubles(bufD.data(), n)) return failure = s;
        }
        return noErr;
    }

    OSStatus prepareWrite(const AudioBufferList* list, UInt32 frames) {
        if (!writing) return kAudioFilePermissionsError;
        if (failure) return failure;
        if (!clientReady) {
            // Without an open file the rate or the channel count is still unknown, and only a
            // client format can supply it.
            if (!sf) return kExtAudioFileError_InvalidOperationOrder;
            if (OSStatus s = applyClientFormat(defaultClientFormat())) return s;
        }
        return checkBufferList(client, list, frames);
    }

    // ---- the writer thread -----------------------------------------------------------------------

    void startWriter() {
        asyncQueue.reset(new double[kAsyncQueueSamples]);
        writer = std::thread([this] { writerLoop(); });
    }

    void writerLoop() {
        // The semaphore may count several wake-ups for frames that one pass has already written;
        // the extra passes find the queue empty. The stop flag is looked at after draining, so
        // frames queued before the stop still reach the file.
        for (;;) {
            wakeWriter.acquire();
            drainQueue();
            if (stopWriter.load()) return;
        }
    }

    void drainQueue() {
        {
            // Also holds this thread back while another call that has settled is using the
            // conversion state under the lock.
            std::lock_guard<std::mutex> g(lock);
            writerBusy = true;
        }
        for (;;) {
            const uint64_t taken = asyncTaken.load(std::memory_order_relaxed);
            // Pairs with the release store in ExtAudioFileWriteAsync: once the new position is
            // seen, the samples behind it are there too.
            const uint64_t written = asyncWritten.load(std::memory_order_acquire);
            if (taken == written) break;
            const size_t capacity = asyncCapacity();
            const size_t at = size_t(taken % capacity);
            // Only as far as the end of the ring; the next turn goes on from its start. With
            // capacity 262144, 262000 taken and 263000 written, the turns are 144 and 856 frames.
            const size_t n = std::min<size_t>(written - taken, capacity - at);
            // After a failure the position still advances. The queue is emptied without writing,
            // and calls waiting in settle do not hang.
            if (OSStatus status = writeDoubles(asyncQueue.get() + at * client.channels, n); status && !failure)
                failure = status;
            // Stored only after the samples were used, because from then on the caller may
            // overwrite their places.
            asyncTaken.store(taken + n, std::memory_order_release);
        }
        std::lock_guard<std::mutex> g(lock);
        writerBusy = false;
        changed.notify_all();
    }

    // Waits until the writer thread has written everything it was given.
    void settle(std::unique_lock<std::mutex>& l) {
        // Both conditions are needed: the queue can hold frames before the thread has woken, and
        // the thread can still be finishing when the queue is already empty. The caller keeps the
        // lock on return.
        changed.wait(l, [&] { return !writerBusy && asyncTaken.load() == asyncWritten.load(); });
    }

    void stopWriterThread() {
        if (!writer.joinable()) return;
        // Set before the wake-up, so that the pass it causes sees the flag. The join guarantees
        // that everything queued has been handled.
        stopWriter.store(true);
        wakeWriter.release();
        writer.join();
    }

    // ---- reading -------------------------------------------------------------------------------

    // Reads up to `frames` file frames as interleaved floats into bufA.
    size_t readFile(size_t frames) {
        const UInt32 fc = fileChannels();
        bufA.resize(frames * fc);
        sf_count_t got;
        if (intBits) {
            ints.resize(frames * fc);
            got = sf_readf_int(sf, ints.data(), sf_count_t(frames));
            // libsndfile delivers every integer depth scaled to 32 bits, so one factor serves them
            // all: 1073741824 becomes 0.5.
            constexpr double scale = 1.0 / 2147483648.0;
            for (sf_count_t i = 0; i < got * sf_count_t(fc); ++i) bufA[size_t(i)] = ints[size_t(i)] * scale;
        } else {
            got = sf_readf_double(sf, bufA.data(), sf_count_t(frames));
        }
        // An error gives 0 like the end of the file; read asks libsndfile which of the two it was.
        return got > 0 ? size_t(got) : 0;
    }

    // Fills the list step by step until it has the frames asked for or the sound ends. Fewer
    // frames than asked for, down to 0, with noErr is how the end shows.
    OSStatus read(AudioBufferList* list, UInt32* ioFrames) {
        const UInt32 cc = client.channels, fc = fileChannels(), rc = resamplerChannels();
        const size_t wanted = *ioFrames, chunk = chunkFrames();
        size_t produced = 0;
        while (produced < wanted) {
            size_t want = std::min(chunk, wanted - produced);
            // Equal rates need no frames kept between calls: only as many are read as the caller
            // wants.
            if (!resampler) {
                size_t got = readFile(want);
                if (got == 0) break;
                encodePCM(client, mapChannels(bufA.data(), got, fc, cc, bufC), got, list, produced);
                produced += got;
                continue;
            }
            if (drained) break;
            // A whole chunk is read at a time, independent of what is wanted, and what the
            // resampler does not take yet waits in `pending`.
            if (pendingFrames == 0 && !fileEnded) {
                size_t got = readFile(chunk);
                if (got == 0) {
                    fileEnded = true;
                } else {
                    // Narrowed before resampling when the client has fewer channels. The frames
                    // are copied because bufA and bufC are used again before they are all taken.
                    const double* m = mapChannels(bufA.data(), got, fc, rc, bufC);
                    pending.assign(m, m + got * rc);
                    pendingOffset = 0;
                    pendingFrames = got;
                }
            }
            bufB.resize(want * rc);
            size_t idone = 0, odone = 0;
            // Nothing pending at this point means the file has ended, and a null input tells
            // libsoxr to give out its tail.
            const double* in = pendingFrames ? pending.data() + pendingOffset * rc : nullptr;
            soxr_error_t err = soxr_process(resampler, in, pendingFrames, &idone, bufB.data(), want, &odone);
            if (err) return kExtAudioFileError_InvalidDataFormat;
            pendingOffset += idone;
            pendingFrames -= idone;
            // No output alone is not the end: the resampler may just need more input, and the loop
            // then reads on.
            if (odone == 0 && fileEnded && pendingFrames == 0) {
                drained = true;
                break;
            }
            encodePCM(client, mapChannels(bufB.data(), odone, rc, cc, bufC), odone, list, produced);
            produced += odone;
        }
        // An error after some frames were produced does not hide them: they are delivered with
        // noErr, and the error is reported only when a call has nothing to give.
        if (sf_error(sf) != SF_ERR_NO_ERROR && produced == 0)
            return FailWith(kAudioFileInvalidFileError, "cannot read the file", sf_strerror(sf));
        *ioFrames = UInt32(produced);
        clientPosition += SInt64(produced);
        UInt32 buffers = client.nonInterleaved ? client.channels : 1;
        // 100 stereo frames of 16 bits are 400 bytes in one interleaved buffer, or 200 in each of
        // two.
        size_t bytes = produced * (client.nonInterleaved ? client.sampleBytes : client.bytesPerFrame);
        for (UInt32 i = 0; i < buffers; ++i) list->mBuffers[i].mDataByteSize = UInt32(bytes);
        return noErr;
    }

    // Frees the resampler only. The libsndfile handle and the descriptor are closed by the
    // functions that delete the object, and the writer thread must have been joined before.
    ~OpaqueExtAudioFile() {
        if (resampler) soxr_delete(resampler);
    }
};

namespace {

// Asks libsndfile's global error, which is where a failed open leaves its reason because there is
// no handle. `fdErr` is the errno saved for the case of a system error.
OSStatus openStatus(int fdErr) {
    switch (sf_error(nullptr)) {
    case SF_ERR_UNRECOGNISED_FORMAT: return kAudioFileUnsupportedFileTypeError;
    case SF_ERR_SYSTEM: return statusOfErrno(fdErr, ioErr);
    case SF_ERR_UNSUPPORTED_ENCODING: return kAudioFileUnsupportedDataFormatError;
    default: return kAudioFileInvalidFileError;
    }
}

// Process id, counter and random number make a clash unlikely; the exclusive creation in
// ExtAudioFileCreateNew settles it. The leading dot hides the unfinished file from ordinary
// listings.
std::string temporaryName() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    return ".sonarith-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(rd() % 1000000) + ".part";
}

} // namespace

OSStatus ExtAudioFileOpen(const FSRef* ref, ExtAudioFileRef* out) {
    if (!ref || !out) return paramErr;
    *out = nullptr;
    int fd = open(ref->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FailWith(AudioFileStatusForErrno(errno), "cannot open the file", std::strerror(errno));
    struct stat st {};
    // Pipes and devices are turned away here, since reading relies on a length and on seeking.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return FailWith(kAudioFileInvalidFileError, "cannot read the file", "it is not a regular file");
    }
    SF_INFO info{};
    errno = 0;
    // libsndfile takes the descriptor over: it closes it when it fails to open (whatever it is
    // told) and at sf_close, so it is not closed here again.
    SNDFILE* sf = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!sf) return FailWith(openStatus(errno), "cannot read the file", sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(sf);
        return FailWith(kAudioFileInvalidFileError, "cannot read the file",
                        "it has no channels or no sampling rate");
    }
    auto* f = new OpaqueExtAudioFile;
    f->sf = sf;
    f->sfFormat = info.format;
    f->intBits = integerBitsOfSubtype(info.format & SF_FORMAT_SUBMASK);
    // libsndfile says whether the data differs from the host's byte order. On a little-endian host
    // a needed swap means big-endian data, on a big-endian host the reverse; the comparison below
    // covers both.
    bool swap = sf_command(sf, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
    f->fileFormat = describeSndfile(info.format, info.samplerate, info.channels, swap != kHostBigEndian);
    f->fileFrames = info.frames;
    f->fileLayout = layoutForChannels(UInt32(info.channels));
    // A client format is in place from the start, so the caller can read without setting one.
    if (OSStatus s = f->applyClientFormat(f->defaultClientFormat())) {
        sf_close(sf);
        delete f;
        return s;
    }
    *out = f;
    return noErr;
}

// Checks the request before touching the disk, then opens a temporary file in the target's folder.
// The final name is not taken until ExtAudioFileDispose, so an existing file stays intact until
// then.
OSStatus ExtAudioFileCreateNew(const FSRef* parent, const std::string& name, AudioFileTypeID type,
                               const AudioStreamBasicDescription* desc, const AudioChannelLayout* layout,
                               ExtAudioFileRef* out) {
    if (!parent || !desc || !out) return paramErr;
    *out = nullptr;
    // Must be a single name within the folder, so path separators and the two dot names are
    // refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return paramErr;
    struct stat st {};
    if (stat(parent->path.c_str(), &st) != 0)
        return FailWith(AudioFileStatusForErrno(errno), "cannot create the file", std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return FailWith(fnfErr, "cannot create the file", std::strerror(ENOTDIR));

    const CatalogType* t = findCatalogType(type);
    if (!t) return kAudioFileUnsupportedFileTypeError;
    const CatalogFormat* f = matchFormat(*t, *desc);
    if (!f) return kAudioFileUnsupportedDataFormatError;
    if (desc->mFormatFlags & kAudioFormatFlagIsNonInterleaved) return kExtAudioFileError_InvalidDataFormat;
    // Only packed PCM: stereo at 16 bits must have 4 bytes per frame. Fields left at 0 are not
    // checked.
    if (desc->mFormatID == kAudioFormatLinearPCM && desc->mChannelsPerFrame && desc->mBytesPerFrame &&
        desc->mBytesPerFrame != desc->mChannelsPerFrame * (desc->mBitsPerChannel / 8))
        return kExtAudioFileError_InvalidDataFormat;
    // Written as a negation so that a rate that is not a number fails as well. Rate 0 and channel
    // count 0 pass: the first client format decides them.
    if (!(desc->mSampleRate >= 0) || desc->mSampleRate > 1e7 || desc->mChannelsPerFrame > 64)
        return kExtAudioFileError_InvalidDataFormat;
    if (desc->mSampleRate != 0 && !f->rates.empty() &&
        std::find(f->rates.begin(), f->rates.end(), int(desc->mSampleRate)) == f->rates.end())
        return kAudioFileUnsupportedDataFormatError;

    auto* file = new OpaqueExtAudioFile;
    file->writing = true;
    file->sfFormat = t->sfMajor | f->sfSubtype | f->sfEndian;
    file->intBits = integerBitsOfSubtype(f->sfSubtype);
    file->encoderRates = f->rates;
    file->fileFormat = *desc;
    // libsndfile takes whole rates; 0 stays 0 and still means undecided.
    file->fileFormat.mSampleRate = std::round(desc->mSampleRate);
    if (layout) file->fileLayout = *layout;
    // The root folder becomes empty, so that the joined path does not begin with two slashes.
    std::string folder = parent->path == "/" ? "" : parent->path;
    file->finalPath = folder + "/" + name;
    struct stat old {};
    // Does not follow a symbolic link: the rename replaces the link itself, not its target. A
    // link's own mode says nothing useful, so the mode is kept for regular files only.
    if (lstat(file->finalPath.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) {
            delete file;
            return kAudioFilePermissionsError;
        }
        file->replacing = true;
        file->keepMode = S_ISREG(old.st_mode) ? (old.st_mode & 07777) : 0;
    }
    for (int attempt = 0; attempt < 100 && file->fd < 0; ++attempt) {
        file->tempPath = folder + "/" + temporaryName();
        // Opened for reading too, because extendFmtChunk reads the header back. With O_EXCL a name
        // already in use fails with EEXIST, and only that error leads to another attempt.
        file->fd = open(file->tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file->fd < 0 && errno != EEXIST) break;
    }
    if (file->fd < 0) {
        const int err = errno;
        delete file;
        return FailWith(AudioFileStatusForErrno(err), "cannot create the file", std::strerror(err));
    }
    // The mode given to open is cut by the process's umask; this sets the old file's permissions
    // exactly.
    if (file->keepMode) fchmod(file->fd, file->keepMode);
    // With a rate or channel count missing, opening libsndfile waits for the client format.
    if (file->fileFormat.mSampleRate != 0 && file->fileFormat.mChannelsPerFrame != 0) {
        if (OSStatus s = file->openSndfileForWriting()) {
            close(file->fd);
            unlink(file->tempPath.c_str());
            delete file;
            return s;
        }
    }
    // Made now, so that asynchronous writes never allocate or start a thread.
    file->startWriter();
    *out = file;
    return noErr;
}

OSStatus ExtAudioFileDispose(ExtAudioFileRef f) {
    if (!f) return paramErr;
    // First of all: it writes out what is still queued, and afterwards this thread alone uses the
    // file.
    f->stopWriterThread();
    OSStatus status = f->failure;
    // A failure of the writer thread: its words stayed there.
    if (status) FailWith(status, "cannot write to the file", StatusInWords(status));
    if (!f->writing) {
        if (f->sf) sf_close(f->sf);
        delete f;
        return noErr;
    }
    if (!status && !f->sf) {
        // Never given a rate or channel count: an empty file at the first rate the encoder takes.
        if (f->fileFormat.mSampleRate == 0) f->fileFormat.mSampleRate = f->resolveRate(44100);
        if (f->fileFormat.mChannelsPerFrame == 0) f->fileFormat.mChannelsPerFrame = 1;
        status = f->openSndfileForWriting();
    }
    // The resampler's tail belongs to the sound and must be written before libsndfile closes.
    if (!status) status = f->flushResampler();
    // What went wrong last, in the system's words, once the status says something did.
    auto failed = [&status](OSStatus s) {
        status = FailWith(s, "cannot complete the file", std::strerror(errno));
    };
    // Closed after an earlier failure as well, to free it; the first status is kept.
    if (f->sf) {
        errno = 0;
        int rc = sf_close(f->sf);
        f->sf = nullptr;
        if (rc != 0 && !status) failed(statusOfErrno(errno, ioErr));
        // Only after the close, when libsndfile has written the header for the last time. The
        // service's own descriptor is still open for this.
        if (!status && f->needsFmtExtension()) status = f->extendFmtChunk();
    }
    // A file that replaces another reaches the disk before the old one goes.
    if (!status && f->replacing && fsync(f->fd) != 0) failed(statusOfErrno(errno, ioErr));
    // Closing can report a write error that was delayed until now, so it is checked before the
    // rename.
    if (close(f->fd) != 0 && !status) failed(statusOfErrno(errno, ioErr));
    // The rename swaps the names in one step: whoever opens the path gets the old file or the
    // complete new one.
    if (!status && rename(f->tempPath.c_str(), f->finalPath.c_str()) != 0)
        failed(statusOfErrno(errno, ioErr));
    // After any failure the unfinished file goes, and what stood under the final name is still
    // there.
    if (status) unlink(f->tempPath.c_str());
    delete f;
    return status;
}

// Takes no lock: the writer thread is started only for files being written. Opening has already
// set a client format, so the list can be checked right away.
OSStatus ExtAudioFileRead(ExtAudioFileRef f, UInt32* ioFrames, AudioBufferList* list) {
    if (!f || !ioFrames) return paramErr;
    if (f->writing) return kAudioFilePermissionsError;
    if (OSStatus s = checkBufferList(f->client, list, *ioFrames)) return s;
    return f->read(list, ioFrames);
}

// Waits for frames queued earlier, so that direct and asynchronous writes reach the file in the
// order of the calls.
OSStatus ExtAudioFileWrite(ExtAudioFileRef f, UInt32 frames, const AudioBufferList* list) {
    if (!f) return paramErr;
    std::unique_lock<std::mutex> l(f->lock);
    f->settle(l);
    if (OSStatus s = f->prepareWrite(list, frames)) return s;
    return f->writeList(list, frames);
}

// Copies the frames into the ring and returns; noErr means queued, not written. A failure of the
// writer thread shows in a later call or at disposal. One thread at a time may call this, as
// asyncWritten has a single writer.
OSStatus ExtAudioFileWriteAsync(ExtAudioFileRef f, UInt32 frames, const AudioBufferList* list) {
    if (!f) return paramErr;
    if (!f->writing) return kAudioFilePermissionsError;
    if (frames == 0 && !list) return f->failure; // prepares the writer; nothing to write
    if (OSStatus s = f->failure.load()) return s;
    if (!f->clientReady) {
        // Setting up the default client format is not for the audio thread; set one first.
        std::unique_lock<std::mutex> l(f->lock);
        f->settle(l);
        if (OSStatus s = f->prepareWrite(list, frames)) return s;
    }
    // From here on: no allocation, no lock, no wait.
    if (OSStatus s = checkBufferList(f->client, list, frames)) return s;
    const size_t capacity = f->asyncCapacity();
    // Would not fit even in an empty queue, so trying again is of no use, unlike after an
    // overflow.
    if (frames > capacity) return kExtAudioFileError_AsyncWriteTooLarge;
    const uint64_t written = f->asyncWritten.load(std::memory_order_relaxed);
    const uint64_t taken = f->asyncTaken.load(std::memory_order_acquire);
    // All or nothing: with 262000 of 262144 frames waiting, a call with 512 is refused and none of
    // it is queued.
    if (written - taken + frames > capacity) return kExtAudioFileError_AsyncWriteBufferOverflow;
    const size_t at = size_t(written % capacity);
    // The frames may wrap around the end of the ring: at place 262000 of 262144, 512 frames split
    // into 144 there and 368 at the start.
    const size_t first = std::min<size_t>(frames, capacity - at);
    const UInt32 channels = f->client.channels;
    decodePCM(f->client, list, 0, first, f->asyncQueue.get() + at * channels);
    if (first < frames) decodePCM(f->client, list, first, frames - first, f->asyncQueue.get());
    // Published only after both copies; the release makes the samples visible to the writer thread
    // together with the position.
    f->asyncWritten.store(written + frames, std::memory_order_release);
    f->wakeWriter.release();
    return noErr;
}

OSStatus ExtAudioFileSeek(ExtAudioFileRef f, SInt64 frame) {
    if (!f) return paramErr;
    if (f->writing || frame < 0) return kExtAudioFileError_InvalidSeek;
    SInt64 fileFrame = frame;
    // Client frame 48000 at 48 kHz is file frame 44100 at 44.1 kHz. Without a resampler the rates
    // are equal and the frame is used as it is.
    if (f->resampler)
        fileFrame = SInt64(std::llround(double(frame) * f->fileFormat.mSampleRate / f->clientFormat.mSampleRate));
    // The end itself is a valid target; a read from there gives 0 frames.
    if (fileFrame > f->fileFrames) return kExtAudioFileError_InvalidSeek;
    if (sf_seek(f->sf, fileFrame, SEEK_SET) < 0) return kExtAudioFileError_InvalidSeek;
    f->resetReadState();
    // Keeps the frame asked for, not the rounded file position converted back.
    f->clientPosition = frame;
    return noErr;
}

// Counts frames queued before the call as well, since it waits until they are written.
OSStatus ExtAudioFileTell(ExtAudioFileRef f, SInt64* out) {
    if (!f || !out) return paramErr;
    std::unique_lock<std::mutex> l(f->lock);
    f->settle(l);
    *out = f->clientPosition;
    return noErr;
}

namespace {

struct PropertyShape {
    UInt32 size;
    bool writable;
};

// The one table of property sizes. ExtAudioFileGetProperty checks the caller's buffer against it
// but copies the size of the value itself, so the two must agree. `writable` says that a property
// can be set at all, not that it can be set now.
bool shapeOf(ExtAudioFilePropertyID id, PropertyShape* shape) {
    switch (id) {
    case kExtAudioFileProperty_FileDataFormat: *shape = {40, false}; return true;
    case kExtAudioFileProperty_FileChannelLayout: *shape = {32, true}; return true;
    case kExtAudioFileProperty_FileMaxPacketSize: *shape = {4, false}; return true;
    case kExtAudioFileProperty_FileLengthFrames: *shape = {8, true}; return true;
    case kExtAudioFileProperty_ClientDataFormat: *shape = {40, true}; return true;
    case kExtAudioFileProperty_ClientChannelLayout: *shape = {32, true}; return true;
    case kExtAudioFileProperty_ClientMaxPacketSize: *shape = {4, false}; return true;
    case kExtAudioFileProperty_ConverterConfig: *shape = {sizeof(void*), true}; return true;
    case kExtAudioFileProperty_IOBufferSizeBytes: *shape = {4, true}; return true;
    case kExtAudioFileProperty_IOBuffer: *shape = {sizeof(void*), true}; return true;
    case kExtAudioFileProperty_AudioConverter: *shape = {sizeof(void*), false}; return true;
    case kExtAudioFileProperty_EncoderQuality: *shape = {8, true}; return true;
    case kExtAudioFileProperty_CompressionLevel: *shape = {8, true}; return true;
    case kExtAudioFileProperty_Title:
    case kExtAudioFileProperty_Software:
    case kExtAudioFileProperty_Comment: *shape = {sizeof(void*), true}; return true;
    case kExtAudioFileProperty_LoopPoints: *shape = {sizeof(ExtAudioFileLoopPoints), true}; return true;
    case kExtAudioFileProperty_ExtraChunk: *shape = {sizeof(ExtAudioFileChunk), true}; return true;
    default: return false;
    }
}

UInt32 maxPacketSize(const AudioStreamBasicDescription& d) {
    UInt32 ch = std::max<UInt32>(1, d.mChannelsPerFrame);
    // Rounded up to whole bytes, at least one: 20 bits take 3, and formats that state no depth
    // count as 1.
    UInt32 bytes = std::max<UInt32>(1, (d.mBitsPerChannel + 7) / 8);
    switch (d.mFormatID) {
    case kAudioFormatLinearPCM: return d.mBytesPerPacket ? d.mBytesPerPacket : ch * bytes;
    case kAudioFormatULaw: case kAudioFormatALaw: return ch;
    case kAudioFormatFLAC: return 65535 * ch * bytes / 16 + 64;
    case kAudioFormatAppleLossless: return 4096 * ch * bytes + 64;
    case kAudioFormatMPEGLayer3: return 1441;
    case kAudioFormatOpus: return 1275 * 3 + 7;
    default: return 8192 * ch;
    }
}

} // namespace

// Answers from the table alone, so it needs neither the lock nor a wait.
OSStatus ExtAudioFileGetPropertyInfo(ExtAudioFileRef f, ExtAudioFilePropertyID id, UInt32* outSize,
                                     Boolean* outWritable) {
    if (!f) return paramErr;
    PropertyShape shape;
    if (!shapeOf(id, &shape)) return kExtAudioFileError_InvalidProperty;
    if (outSize) *outSize = shape.size;
    if (outWritable) *outWritable = shape.writable;
    return noErr;
}

OSStatus ExtAudioFileGetProperty(ExtAudioFileRef f, ExtAudioFilePropertyID id, UInt32* ioSize, void* out) {
    if (!f || !ioSize || !out) return paramErr;
    PropertyShape shape;
    if (!shapeOf(id, &shape)) return kExtAudioFileError_InvalidProperty;
    // A larger buffer is accepted; ioSize then tells how much of it was filled. Setting, by
    // contrast, requires the exact size.
    if (*ioSize < shape.size) return kExtAudioFileError_InvalidPropertySize;
    std::unique_lock<std::mutex> l(f->lock);
    // Lets queued frames be written first, so that lengths and formats are not read while the
    // writer thread changes them.
    f->settle(l);
    *ioSize = shape.size;
    auto put = [&](const auto& v) { std::memcpy(out, &v, sizeof v); };
    switch (id) {
    case kExtAudioFileProperty_FileDataFormat: put(f->fileFormat); break;
    case kExtAudioFileProperty_FileChannelLayout: put(f->fileLayout); break;
    case kExtAudioFileProperty_FileMaxPacketSize: put(maxPacketSize(f->fileFormat)); break;
    case kExtAudioFileProperty_FileLengthFrames: put(f->fileFrames); break;
    case kExtAudioFileProperty_ClientDataFormat:
        put(f->clientReady ? f->clientFormat : f->fileFormat);
        break;
    case kExtAudioFileProperty_ClientChannelLayout: put(f->clientReady ? f->clientLayout : f->fileLayout); break;
    case kExtAudioFileProperty_ClientMaxPacketSize:
        put(f->clientReady ? f->clientFormat.mBytesPerPacket : maxPacketSize(f->fileFormat));
        break;
    case kExtAudioFileProperty_ConverterConfig: put(f->converterConfig); break;
    case kExtAudioFileProperty_IOBufferSizeBytes: put(f->ioBufferSize); break;
    case kExtAudioFileProperty_IOBuffer: put(f->ioBuffer); break;
    case kExtAudioFileProperty_AudioConverter: {
        // Null when client and file format are identical. Otherwise it points into the file object
        // and is valid until disposal.
        AudioConverterRef c = f->hasConverter ? &f->converter : nullptr;
        put(c);
        break;
    }
    case kExtAudioFileProperty_EncoderQuality: put(f->encoderQuality); break;
    case kExtAudioFileProperty_CompressionLevel: put(f->compressionLevel); break;
    case kExtAudioFileProperty_Title:
    case kExtAudioFileProperty_Software:
    case kExtAudioFileProperty_Comment: {
        const int i = OpaqueExtAudioFile::tagIndex(id);
        // The text stays the file's own; the pointer holds until the tag is set again or the file
        // is disposed of.
        const char* text = f->hasTag[i] ? f->tags[i].c_str() : nullptr;
        put(text);
        break;
    }
    case kExtAudioFileProperty_LoopPoints: put(f->loop); break;
    case kExtAudioFileProperty_ExtraChunk: return kExtAudioFileError_InvalidProperty; // write only
    }
    return noErr;
}

OSStatus ExtAudioFileSetProperty(ExtAudioFileRef f, ExtAudioFilePropertyID id, UInt32 size, const void* in) {
    if (!f || !in) return paramErr;
    PropertyShape shape;
    if (!shapeOf(id, &shape) || !shape.writable) return kExtAudioFileError_InvalidProperty;
    if (size != shape.size) return kExtAudioFileError_InvalidPropertySize;
    std::unique_lock<std::mutex> l(f->lock);
    // Every change waits for the writer thread: frames queued before are written with the old
    // settings, and the queue is empty when its capacity changes with the client's channels.
    f->settle(l);
    switch (id) {
    case kExtAudioFileProperty_FileChannelLayout: std::memcpy(&f->fileLayout, in, size); return noErr;
    case kExtAudioFileProperty_ClientChannelLayout: std::memcpy(&f->clientLayout, in, size); return noErr;
    case kExtAudioFileProperty_ClientDataFormat: {
        if (f->failure) return f->failure;
        AudioStreamBasicDescription d;
        std::memcpy(&d, in, sizeof d);
        OSStatus s = f->applyClientFormat(d);
        // With the file already open, a failure may leave header or resampler half changed, so
        // writing ends here. Before that, the caller may still try another format.
        if (s && f->writing && f->sf) f->failure = s;
        return s;
    }
    case kExtAudioFileProperty_FileLengthFrames: {
        SInt64 frames;
        std::memcpy(&frames, in, sizeof frames);
        if (!f->writing) return kAudioFilePermissionsError;
        if (f->failure) return f->failure;
        // Can only shorten. With a resampler it is refused: frames still inside it would follow
        // the cut, and the positions on the two sides would no longer agree.
        if (!f->sf || frames < 0 || frames > f->fileFrames || f->resampler)
            return kAudioFileOperationNotSupportedError;
        sf_count_t n = frames;
        if (sf_command(f->sf, SFC_FILE_TRUNCATE, &n, sizeof n) != 0) return kAudioFileOperationNotSupportedError;
        f->fileFrames = frames;
        // Both positions are the same number here, because without a resampler the rates are
        // equal.
        f->clientPosition = frames;
        return noErr;
    }
    case kExtAudioFileProperty_ConverterConfig: std::memcpy(&f->converterConfig, in, size); return noErr;
    case kExtAudioFileProperty_IOBufferSizeBytes: {
        UInt32 bytes;
        std::memcpy(&bytes, in, size);
        if (bytes == 0) return kExtAudioFileError_InvalidPropertySize;
        f->ioBufferSize = bytes;
        return noErr;
    }
    case kExtAudioFileProperty_IOBuffer: std::memcpy(&f->ioBuffer, in, size); return noErr;
    case kExtAudioFileProperty_EncoderQuality:
    case kExtAudioFileProperty_CompressionLevel: {
        double value;
        std::memcpy(&value, in, size);
        if (!f->beforeFirstFrame()) return kAudioFileOperationNotSupportedError;
        if (!(value <= 1.0)) return paramErr; // above 1, or not a number
        (id == kExtAudioFileProperty_EncoderQuality ? f->encoderQuality : f->compressionLevel) = value < 0 ? -1.0 : value;
        // Not open yet: the value waits in the object until openSndfileForWriting applies it. The
        // loop and the chunks below work the same way.
        if (f->sf) f->applyEncoderSettings();
        return noErr;
    }
    case kExtAudioFileProperty_Title:
    case kExtAudioFileProperty_Software:
    case kExtAudioFileProperty_Comment: {
        const char* text;
        std::memcpy(&text, in, size);
        if (!f->beforeFirstFrame()) return kAudioFileOperationNotSupportedError;
        const int i = OpaqueExtAudioFile::tagIndex(id);
        f->hasTag[i] = text && *text;
        f->tags[i] = f->hasTag[i] ? text : "";
        if (f->sf && !f->applyTag(i)) {
            // Refused by libsndfile: forgotten here too, so that a later query does not return a
            // tag the file lacks.
            f->hasTag[i] = false;
            f->tags[i].clear();
            return kAudioFileUnsupportedPropertyError;
        }
        if (f->sf) f->rewriteHeader();
        return noErr;
    }
    case kExtAudioFileProperty_LoopPoints: {
        ExtAudioFileLoopPoints loop;
        std::memcpy(&loop, in, size);
        if (!f->beforeFirstFrame()) return kAudioFileOperationNotSupportedError;
        // An end at or before the start means no loop, always stored as 0 and 0, which is what the
        // check for an open file below relies on.
        if (loop.mEndFrame <= loop.mStartFrame) loop = {0, 0};
        else if (loop.mStartFrame < 0 || loop.mEndFrame > SInt64(UINT32_MAX)) return paramErr;
        if (f->sf) {
            if (loop.mEndFrame == 0) return kAudioFileOperationNotSupportedError; // libsndfile keeps a set loop
            // applyLoop reads the loop from the object, so the new one goes in first and the old
            // one returns if libsndfile refuses it.
            const ExtAudioFileLoopPoints before = f->loop;
            f->loop = loop;
            if (!f->applyLoop()) {
                f->loop = before;
                return kAudioFileUnsupportedPropertyError;
            }
            f->rewriteHeader();
        }
        f->loop = loop;
        return noErr;
    }
    case kExtAudioFileProperty_ExtraChunk: {
        ExtAudioFileChunk chunk;
        std::memcpy(&chunk, in, size);
        if (!f->beforeFirstFrame()) return kAudioFileOperationNotSupportedError;
        if (!chunk.mData && chunk.mDataByteSize) return paramErr;
        OpaqueExtAudioFile::Chunk c;
        std::memcpy(c.id, chunk.mID, 4);
        // Copies the bytes, so the caller's memory is not needed after the call.
        c.data.assign(static_cast<const char*>(chunk.mData), chunk.mDataByteSize);
        if (f->sf) {
            if (!f->applyChunk(c)) return kAudioFileUnsupportedPropertyError;
            f->rewriteHeader();
        }
        // Added to the list only after an open file has taken it; for a file not yet open, this is
        // how openSndfileForWriting gets it.
        f->chunks.push_back(std::move(c));
        return noErr;
    }
    }
    return kExtAudioFileError_InvalidProperty;
}

// Only the priming is known. It answers 0 leading and 0 trailing frames, so a caller has nothing
// to compensate for.
OSStatus AudioConverterGetProperty(AudioConverterRef c, AudioConverterPropertyID id, UInt32* ioSize, void* out) {
    if (!c || !ioSize || !out) return paramErr;
    if (id != kAudioConverterPrimeInfo) return kAudioConverterErr_PropertyNotSupported;
    if (*ioSize < sizeof(AudioConverterPrimeInfo)) return kAudioConverterErr_BadPropertySizeError;
    std::memcpy(out, &c->prime, sizeof c->prime);
    *ioSize = sizeof(AudioConverterPrimeInfo);
    return noErr;
}

} // namespace sonarith::detail
