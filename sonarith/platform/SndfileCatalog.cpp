/*
 * Finds out by trial which audio formats libsndfile can encode, and translates between its format
 * codes and stream descriptions. A table of candidate file types is filtered by writing a few
 * silent frames of each format into memory, and a second pass over libsndfile's own subtype list
 * gives the encodable and decodable format IDs. Both results are built on first use, kept in
 * function statics and not changed afterwards, so pointers into the catalogue stay valid. Files
 * being described go through the same builders as the catalogue entries, so bit depths and flags
 * agree between the two.
 */
#include "sonarith/platform/SndfileCatalog.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace sonarith::detail {

namespace {

// The flags that tell one PCM encoding from another in matchFormat. Others are ignored, so signed
// 16-bit little-endian matches whether or not the caller sets the packed flag.
constexpr UInt32 kNumberKindFlags =
    kAudioFormatFlagIsFloat | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian;

// Keep the rates ascending: makeCatalog probes with the last one, which is 48000 in both lists.
const std::vector<int> kOpusRates = {8000, 12000, 16000, 24000, 48000};
const std::vector<int> kMPEGRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// Rate, channel count and byte sizes stay zero, because a catalogue entry is not tied to one
// stream.
AudioStreamBasicDescription makeDesc(AudioFormatID id, UInt32 flags, UInt32 framesPerPacket, UInt32 bits) {
    AudioStreamBasicDescription d{};
    d.mFormatID = id;
    d.mFormatFlags = flags;
    d.mFramesPerPacket = framesPerPacket;
    d.mBitsPerChannel = bits;
    return d;
}

// Linear PCM of `bits`: float, or signed (unsigned for 8-bit WAV-family files), in a byte order.
CatalogFormat pcm(int sub, int endian, bool bigEndian) {
    UInt32 bits = 0, flags = kAudioFormatFlagIsPacked;
    switch (sub) {
    case SF_FORMAT_PCM_U8: bits = 8; break;
    case SF_FORMAT_PCM_S8: bits = 8; flags |= kAudioFormatFlagIsSignedInteger; break;
    case SF_FORMAT_PCM_16: bits = 16; flags |= kAudioFormatFlagIsSignedInteger; break;
    case SF_FORMAT_PCM_24: bits = 24; flags |= kAudioFormatFlagIsSignedInteger; break;
    case SF_FORMAT_PCM_32: bits = 32; flags |= kAudioFormatFlagIsSignedInteger; break;
    case SF_FORMAT_FLOAT: bits = 32; flags |= kAudioFormatFlagIsFloat; break;
    case SF_FORMAT_DOUBLE: bits = 64; flags |= kAudioFormatFlagIsFloat; break;
    }
    // The flag comes from the caller and not from `endian`, since SF_ENDIAN_FILE only means the
    // container's usual order; the two arguments must agree. Signed 16-bit big-endian gives packed
    // 8 + signed 4 + big-endian 2 = 14.
    if (bigEndian) flags |= kAudioFormatFlagIsBigEndian;
    return {makeDesc(kAudioFormatLinearPCM, flags, 1, bits), sub, endian, {}};
}

CatalogFormat law(int sub) {
    return {makeDesc(sub == SF_FORMAT_ULAW ? kAudioFormatULaw : kAudioFormatALaw, 0, 1, 8), sub,
            SF_ENDIAN_FILE, {}};
}

CatalogFormat flac(int sub) {
    // Subtypes other than 8 and 16 bits count as 24. The 8-bit form carries no source-depth flag,
    // so its flags are 0, and frames per packet stay 0 in all three.
    UInt32 bits = sub == SF_FORMAT_PCM_S8 ? 8 : sub == SF_FORMAT_PCM_16 ? 16 : 24;
    UInt32 flags = bits == 16 ? kAppleLosslessFormatFlag_16BitSourceData
                 : bits == 24 ? kAppleLosslessFormatFlag_24BitSourceData : 0;
    return {makeDesc(kAudioFormatFLAC, flags, 0, bits), sub, SF_ENDIAN_FILE, {}};
}

CatalogFormat alac(int sub) {
    // The 32-bit case is the fallback. The catalogue offers no such entry, but describeSndfile
    // still needs it for files that already hold 32-bit ALAC.
    UInt32 bits = sub == SF_FORMAT_ALAC_16 ? 16 : sub == SF_FORMAT_ALAC_20 ? 20 : sub == SF_FORMAT_ALAC_24 ? 24 : 32;
    UInt32 flags = bits == 16 ? kAppleLosslessFormatFlag_16BitSourceData
                 : bits == 20 ? kAppleLosslessFormatFlag_20BitSourceData
                 : bits == 24 ? kAppleLosslessFormatFlag_24BitSourceData
                              : kAppleLosslessFormatFlag_32BitSourceData;
    return {makeDesc(kAudioFormatAppleLossless, flags, 4096, bits), sub, SF_ENDIAN_FILE, {}};
}

// Shared by WAVE, Wave64 and RF64, whose samples are little-endian and whose 8-bit PCM is
// unsigned.
std::vector<CatalogFormat> wavFamily() {
    return {pcm(SF_FORMAT_PCM_U8, SF_ENDIAN_FILE, false), pcm(SF_FORMAT_PCM_16, SF_ENDIAN_FILE, false),
            pcm(SF_FORMAT_PCM_24, SF_ENDIAN_FILE, false), pcm(SF_FORMAT_PCM_32, SF_ENDIAN_FILE, false),
            pcm(SF_FORMAT_FLOAT, SF_ENDIAN_FILE, false),  pcm(SF_FORMAT_DOUBLE, SF_ENDIAN_FILE, false),
            law(SF_FORMAT_ULAW),                         law(SF_FORMAT_ALAW)};
}

// The candidates before any trial. Order matters twice: types are listed in this order, and
// matchFormat returns the first format that fits.
std::vector<CatalogType> allTypes() {
    std::vector<CatalogType> types;
    // No 8-bit AIFF: libsndfile counts the pad byte of an odd-sized sound chunk as a frame.
    types.push_back({kAudioFileAIFFType, "AIFF", {"aiff", "aif"}, SF_FORMAT_AIFF,
                     {pcm(SF_FORMAT_PCM_16, SF_ENDIAN_FILE, true),
                      pcm(SF_FORMAT_PCM_24, SF_ENDIAN_FILE, true), pcm(SF_FORMAT_PCM_32, SF_ENDIAN_FILE, true)}});
    // libsndfile writes the AIFC form for everything but big-endian integers.
    types.push_back({kAudioFileAIFCType, "AIFC", {"aifc", "aiff", "aif"}, SF_FORMAT_AIFF,
                     {pcm(SF_FORMAT_PCM_16, SF_ENDIAN_LITTLE, false), pcm(SF_FORMAT_PCM_24, SF_ENDIAN_LITTLE, false),
                      pcm(SF_FORMAT_PCM_32, SF_ENDIAN_LITTLE, false), pcm(SF_FORMAT_FLOAT, SF_ENDIAN_FILE, true),
                      pcm(SF_FORMAT_DOUBLE, SF_ENDIAN_FILE, true), law(SF_FORMAT_ULAW), law(SF_FORMAT_ALAW)}});
    types.push_back({kAudioFileWAVEType, "WAVE", {"wav", "wave"}, SF_FORMAT_WAV, wavFamily()});
    types.push_back({kAudioFileCAFType, "CAF", {"caf"}, SF_FORMAT_CAF,
                     {pcm(SF_FORMAT_PCM_S8, SF_ENDIAN_BIG, true), pcm(SF_FORMAT_PCM_16, SF_ENDIAN_BIG, true),
                      pcm(SF_FORMAT_PCM_24, SF_ENDIAN_BIG, true), pcm(SF_FORMAT_PCM_32, SF_ENDIAN_BIG, true),
                      pcm(SF_FORMAT_FLOAT, SF_ENDIAN_BIG, true), pcm(SF_FORMAT_DOUBLE, SF_ENDIAN_BIG, true),
                      pcm(SF_FORMAT_PCM_16, SF_ENDIAN_LITTLE, false), pcm(SF_FORMAT_PCM_24, SF_ENDIAN_LITTLE, false),
                      pcm(SF_FORMAT_PCM_32, SF_ENDIAN_LITTLE, false), pcm(SF_FORMAT_FLOAT, SF_ENDIAN_LITTLE, false),
                      pcm(SF_FORMAT_DOUBLE, SF_ENDIAN_LITTLE, false), law(SF_FORMAT_ULAW), law(SF_FORMAT_ALAW),
                      // No 32-bit ALAC: libsndfile 1.2 garbles it (samples come back shifted by 8 bits).
                      alac(SF_FORMAT_ALAC_16), alac(SF_FORMAT_ALAC_20), alac(SF_FORMAT_ALAC_24)}});
    types.push_back({kAudioFileFLACType, "FLAC", {"flac"}, SF_FORMAT_FLAC,
                     {flac(SF_FORMAT_PCM_S8), flac(SF_FORMAT_PCM_16), flac(SF_FORMAT_PCM_24)}});
    // Vorbis and Opus share the Ogg major format, so only the subtype separates these two types. A
    // depth of 0 lets matchFormat accept whatever bit depth the caller gives.
    types.push_back({kAudioFileOggVorbisType, "Ogg Vorbis", {"ogg", "oga"}, SF_FORMAT_OGG,
                     {{makeDesc(kAudioFormatVorbis, 0, 0, 0), SF_FORMAT_VORBIS, SF_ENDIAN_FILE, {}}}});
    // 960 frames are 20 ms at 48000 Hz.
    types.push_back({kAudioFileOggOpusType, "Ogg Opus", {"opus"}, SF_FORMAT_OGG,
                     {{makeDesc(kAudioFormatOpus, 0, 960, 0), SF_FORMAT_OPUS, SF_ENDIAN_FILE, kOpusRates}}});
    types.push_back({kAudioFileMP3Type, "MPEG Layer 3", {"mp3"}, SF_FORMAT_MPEG,
                     {{makeDesc(kAudioFormatMPEGLayer3, 0, 1152, 0), SF_FORMAT_MPEG_LAYER_III, SF_ENDIAN_FILE,
                       kMPEGRates}}});
    types.push_back({kAudioFileNextType, "NeXT/Sun", {"au", "snd"}, SF_FORMAT_AU,
                     {pcm(SF_FORMAT_PCM_S8, SF_ENDIAN_FILE, true), pcm(SF_FORMAT_PCM_16, SF_ENDIAN_FILE, true),
                      pcm(SF_FORMAT_PCM_24, SF_ENDIAN_FILE, true), pcm(SF_FORMAT_PCM_32, SF_ENDIAN_FILE, true),
                      pcm(SF_FORMAT_FLOAT, SF_ENDIAN_FILE, true), pcm(SF_FORMAT_DOUBLE, SF_ENDIAN_FILE, true),
                      law(SF_FORMAT_ULAW), law(SF_FORMAT_ALAW)}});
    types.push_back({kAudioFileWave64Type, "Wave64", {"w64"}, SF_FORMAT_W64, wavFamily()});
    types.push_back({kAudioFileRF64Type, "RF64", {"rf64", "wav"}, SF_FORMAT_RF64, wavFamily()});
    return types;
}

// A growing in-memory file, enough for libsndfile to write a header and a few frames.
struct MemorySink {
    std::vector<char> data;
    sf_count_t pos = 0;
};

sf_count_t memLength(void* u) { return sf_count_t(static_cast<MemorySink*>(u)->data.size()); }
sf_count_t memSeek(sf_count_t off, int whence, void* u) {
    auto* m = static_cast<MemorySink*>(u);
    // A seek may land past the end but not before the start. The gap is filled only when something
    // is written there.
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : sf_count_t(m->data.size());
    m->pos = std::max<sf_count_t>(0, base + off);
    return m->pos;
}
sf_count_t memRead(void* ptr, sf_count_t n, void* u) {
    auto* m = static_cast<MemorySink*>(u);
    // At or past the end nothing is available, so the read returns 0 and the position stays put.
    sf_count_t avail = std::max<sf_count_t>(0, sf_count_t(m->data.size()) - m->pos);
    n = std::min(n, avail);
    if (n > 0) std::memcpy(ptr, m->data.data() + m->pos, size_t(n));
    m->pos += n;
    return n;
}
sf_count_t memWrite(const void* ptr, sf_count_t n, void* u) {
    auto* m = static_cast<MemorySink*>(u);
    // Grows only when the write passes the end, so going back to rewrite a header leaves the later
    // bytes intact. With 10 bytes stored, writing 4 at position 20 resizes to 24 and leaves bytes
    // 10 to 19 zero.
    if (m->pos + n > sf_count_t(m->data.size())) m->data.resize(size_t(m->pos + n));
    std::memcpy(m->data.data() + m->pos, ptr, size_t(n));
    m->pos += n;
    return n;
}
sf_count_t memTell(void* u) { return static_cast<MemorySink*>(u)->pos; }

// Whether libsndfile really encodes this combination here (its format check alone accepts
// some encodings that it can only decode).
bool canWrite(int format, int rate) {
    // The cheap format check comes first; a combination that passes must then open, accept 64
    // silent mono frames and close without error.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    if (!sf_format_check(&info)) return false;
    MemorySink sink;
    // The callbacks are matched by position: length, seek, read, write, tell. The sink must
    // outlive the handle, which is closed before this function returns.
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (!sf) return false;
    short frames[64] = {};
    bool ok = sf_writef_short(sf, frames, 64) == 64;
    // The close comes first in the condition so that the handle is released even after a short
    // write. Its result counts too, as an encoder may do its last work there.
    return sf_close(sf) == 0 && ok;
}

// Returns 0 for a subtype with no ID here, which callers take as "skip". FLAC cannot appear,
// because libsndfile treats it as a major format with PCM subtypes.
AudioFormatID formatIDOfSubtype(int sub) {
    switch (sub) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE:
        return kAudioFormatLinearPCM;
    case SF_FORMAT_ULAW: return kAudioFormatULaw;
    case SF_FORMAT_ALAW: return kAudioFormatALaw;
    case SF_FORMAT_VORBIS: return kAudioFormatVorbis;
    case SF_FORMAT_OPUS: return kAudioFormatOpus;
    case SF_FORMAT_MPEG_LAYER_I: return kAudioFormatMPEGLayer1;
    case SF_FORMAT_MPEG_LAYER_II: return kAudioFormatMPEGLayer2;
    case SF_FORMAT_MPEG_LAYER_III: return kAudioFormatMPEGLayer3;
    case SF_FORMAT_ALAC_16: case SF_FORMAT_ALAC_20: case SF_FORMAT_ALAC_24: case SF_FORMAT_ALAC_32:
        return kAudioFormatAppleLossless;
    default: return 0;
    }
}

// A container in which to try encoding a subtype.
int probeFormat(int sub, int* rate) {
    *rate = 44100;
    // Opus needs its own rate, as 44100 is not among those it takes. WAV serves the PCM and law
    // subtypes; signed 8-bit fails there, but one other PCM success is enough to list linear PCM.
    switch (formatIDOfSubtype(sub)) {
    case kAudioFormatVorbis: return SF_FORMAT_OGG | sub;
    case kAudioFormatOpus: *rate = 48000; return SF_FORMAT_OGG | sub;
    case kAudioFormatMPEGLayer1: case kAudioFormatMPEGLayer2: case kAudioFormatMPEGLayer3:
        return SF_FORMAT_MPEG | sub;
    case kAudioFormatAppleLossless: return SF_FORMAT_CAF | sub;
    default: return SF_FORMAT_WAV | sub;
    }
}

// Each ID enters decodable before its encoding is tried, so encodable is always a subset of
// decodable.
struct FormatLists {
    std::vector<AudioFormatID> encodable, decodable;
};

void addOnce(std::vector<AudioFormatID>& v, AudioFormatID id) {
    // Several subtypes map to one ID, so repeats are dropped; the order of first appearance is
    // kept.
    if (id && std::find(v.begin(), v.end(), id) == v.end()) v.push_back(id);
}

FormatLists makeFormatLists() {
    FormatLists lists;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO fi{};
        // The field carries the index in and comes back holding the format code.
        fi.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &fi, sizeof fi) != 0) continue;
        AudioFormatID id = formatIDOfSubtype(fi.format);
        if (!id) continue;
        // Being listed by libsndfile is enough to count as decodable; only encoding is tried out.
        addOnce(lists.decodable, id);
        int rate;
        int format = probeFormat(fi.format, &rate);
        if (canWrite(format, rate)) addOnce(lists.encodable, id);
    }
    int majors = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
    for (int i = 0; i < majors; ++i) {
        SF_FORMAT_INFO fi{};
        fi.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &fi, sizeof fi) != 0) continue;
        // The major formats are walked only to learn whether this build of libsndfile has FLAC,
        // which the subtype loop cannot show.
        if (fi.format != SF_FORMAT_FLAC) continue;
        addOnce(lists.decodable, kAudioFormatFLAC);
        if (canWrite(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100)) addOnce(lists.encodable, kAudioFormatFLAC);
    }
    return lists;
}

const FormatLists& formatLists() {
    // The first call runs all the trial encodes, so it is much slower than later ones. The
    // language makes this initialisation happen once even when threads race for it.
    static const FormatLists lists = makeFormatLists();
    return lists;
}

std::vector<CatalogType> makeCatalog() {
    std::vector<CatalogType> result;
    for (CatalogType& type : allTypes()) {
        std::vector<CatalogFormat> writable;
        for (CatalogFormat& f : type.formats) {
            // Each format is tried at a single rate: 48000 for Opus and MP3, 44100 where any rate
            // is allowed. The rates list itself is passed on unfiltered.
            int rate = f.rates.empty() ? 44100 : f.rates.back();
            if (canWrite(type.sfMajor | f.sfSubtype | f.sfEndian, rate)) writable.push_back(f);
        }
        if (writable.empty()) continue;
        // The temporary from allTypes() lives until the loop ends, so its entries can be moved
        // from.
        type.formats = std::move(writable);
        result.push_back(std::move(type));
    }
    return result;
}

} // namespace

const std::vector<CatalogType>& catalogTypes() {
    static const std::vector<CatalogType> types = makeCatalog();
    return types;
}

const CatalogType* findCatalogType(AudioFileTypeID id) {
    for (const CatalogType& t : catalogTypes())
        if (t.id == id) return &t;
    return nullptr;
}

const std::vector<AudioFormatID>& encodableFormatIDs() { return formatLists().encodable; }
const std::vector<AudioFormatID>& decodableFormatIDs() { return formatLists().decodable; }

int integerBitsOfSubtype(int sub) {
    switch (sub) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: case SF_FORMAT_ALAC_16: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: return 16;
    case SF_FORMAT_ALAC_20: return 20;
    case SF_FORMAT_PCM_24: case SF_FORMAT_ALAC_24: return 24;
    case SF_FORMAT_PCM_32: case SF_FORMAT_ALAC_32: return 32;
    default: return 0;
    }
}

const CatalogFormat* matchFormat(const CatalogType& type, const AudioStreamBasicDescription& d) {
    for (const CatalogFormat& f : type.formats) {
        const AudioStreamBasicDescription& c = f.desc;
        // Sample rate and channel count are not compared, so a match does not show that the wanted
        // rate is in the entry's rates.
        if (c.mFormatID != d.mFormatID) continue;
        if (c.mFormatID == kAudioFormatLinearPCM) {
            if (c.mBitsPerChannel == d.mBitsPerChannel &&
                (c.mFormatFlags & kNumberKindFlags) == (d.mFormatFlags & kNumberKindFlags))
                return &f;
        } else if (c.mFormatID == kAudioFormatULaw || c.mFormatID == kAudioFormatALaw) {
            // The depth is ignored here, as both laws have a single 8-bit form.
            return &f;
        } else if (c.mBitsPerChannel == 0 || d.mBitsPerChannel == c.mBitsPerChannel ||
                   (d.mBitsPerChannel == 0 && d.mFormatFlags == c.mFormatFlags)) {
            // Reached when the entry has no depth, when the depths are equal, or when the caller
            // gives only flags: depth 0 with the 24-bit source flag finds 24-bit ALAC.
            return &f;
        }
    }
    // A lossless format given with neither depth nor flags: the first depth the type offers.
    if (d.mBitsPerChannel == 0 && d.mFormatFlags == 0)
        for (const CatalogFormat& f : type.formats)
            if (f.desc.mFormatID == d.mFormatID) return &f;
    return nullptr;
}

AudioStreamBasicDescription describeSndfile(int sfFormat, int rate, int channels, bool bigEndian) {
    int major = sfFormat & SF_FORMAT_TYPEMASK, sub = sfFormat & SF_FORMAT_SUBMASK;
    AudioStreamBasicDescription d{};
    d.mSampleRate = rate;
    d.mChannelsPerFrame = UInt32(channels);
    AudioFormatID id = formatIDOfSubtype(sub);
    // FLAC must be tested before the ID, because its subtypes are PCM codes and would be described
    // as linear PCM.
    if (major == SF_FORMAT_FLAC) {
        CatalogFormat f = flac(sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_16 ? sub : SF_FORMAT_PCM_24);
        d.mFormatID = kAudioFormatFLAC;
        d.mFormatFlags = f.desc.mFormatFlags;
        d.mBitsPerChannel = f.desc.mBitsPerChannel;
    } else if (id == kAudioFormatLinearPCM) {
        CatalogFormat f = pcm(sub, SF_ENDIAN_FILE, bigEndian);
        d.mFormatID = id;
        d.mFormatFlags = f.desc.mFormatFlags;
        d.mBitsPerChannel = f.desc.mBitsPerChannel;
        // Stereo 16-bit gives 2 * (16 / 8) = 4 bytes per frame, and a packet is one frame.
        d.mBytesPerFrame = d.mBytesPerPacket = UInt32(channels) * (d.mBitsPerChannel / 8);
        d.mFramesPerPacket = 1;
    } else if (id == kAudioFormatULaw || id == kAudioFormatALaw) {
        d.mFormatID = id;
        d.mBitsPerChannel = 8;
        d.mBytesPerFrame = d.mBytesPerPacket = UInt32(channels);
        d.mFramesPerPacket = 1;
    } else if (id == kAudioFormatAppleLossless) {
        // This replaces the whole record, so the rate and channels set above are lost and must be
        // set again.
        d = alac(sub).desc;
        d.mSampleRate = rate;
        d.mChannelsPerFrame = UInt32(channels);
    } else {
        // An unknown subtype ends up here with format ID 0. Frames per packet stay 0 for Vorbis
        // and for MPEG layers 1 and 2.
        d.mFormatID = id;
        d.mFramesPerPacket = id == kAudioFormatOpus ? 960 : id == kAudioFormatMPEGLayer3 ? 1152 : 0;
    }
    return d;
}

} // namespace sonarith::detail
