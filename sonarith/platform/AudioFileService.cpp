/*
 * Answers questions about audio file types from the catalog built over libsndfile, and turns paths
 * and errno values into file references and status codes. Both property calls go through valueOf,
 * which builds the whole answer as bytes in a Value; the size call reports the byte count, and the
 * data call copies as many complete entries as the caller's room allows. Path lookups resolve the
 * path first and then stat the result, with failures mapped through AudioFileStatusForErrno.
 */
#include "sonarith/platform/AudioFileService.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sonarith/platform/SndfileCatalog.h"
#include "sonarith/units/FailureDetail.h"
#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

using detail::CatalogType;
using detail::catalogTypes;
using detail::findCatalogType;

namespace {

// The value of one global property, as bytes to copy and the size of one entry.
struct Value {
    std::vector<unsigned char> bytes;
    size_t entrySize = 1;
};

// Appends the object's raw bytes, so T must be trivially copyable. One Value holds entries of a
// single type, because entrySize keeps only the size of the last one added.
template <typename T>
void append(Value& v, const T& item) {
    const auto* p = reinterpret_cast<const unsigned char*>(&item);
    v.bytes.insert(v.bytes.end(), p, p + sizeof(T));
    v.entrySize = sizeof(T);
}

OSStatus typeFromSpecifier(UInt32 size, const void* specifier, const CatalogType** type) {
    if (size != sizeof(AudioFileTypeID) || !specifier) return kAudioFileBadPropertySizeError;
    AudioFileTypeID id;
    // Copied out rather than read through a cast, since the caller's pointer need not be aligned
    // for the type.
    std::memcpy(&id, specifier, sizeof id);
    *type = findCatalogType(id);
    return *type ? noErr : kAudioFileUnsupportedFileTypeError;
}

OSStatus valueOf(AudioFilePropertyID prop, UInt32 specSize, const void* specifier, Value* v) {
    switch (prop) {
    case kAudioFileGlobalInfo_ReadableTypes:
    case kAudioFileGlobalInfo_WritableTypes:
        // libsndfile reads every type that it writes.
        if (specSize != 0) return kAudioFileBadPropertySizeError;
        v->entrySize = sizeof(AudioFileTypeID);
        for (const CatalogType& t : catalogTypes()) append(*v, t.id);
        return noErr;
    case kAudioFileGlobalInfo_FileTypeName:
    case kAudioFileGlobalInfo_ExtensionsForType:
    case kAudioFileGlobalInfo_AvailableFormatIDs: {
        const CatalogType* t = nullptr;
        if (OSStatus s = typeFromSpecifier(specSize, specifier, &t)) return s;
        if (prop == kAudioFileGlobalInfo_FileTypeName) {
            // The entry is the address of the name held in the catalog, not its text, so the
            // caller receives one pointer to storage it does not own.
            append(*v, &t->name);
        } else if (prop == kAudioFileGlobalInfo_ExtensionsForType) {
            append(*v, &t->extensions);
        } else {
            v->entrySize = sizeof(AudioFormatID);
            std::vector<AudioFormatID> ids;
            // Several descriptions of a type may share a format ID, so repeats are dropped: IDs 1,
            // 1, 2 give 1, 2 in first-seen order.
            for (const auto& f : t->formats) {
                bool seen = false;
                for (AudioFormatID id : ids) seen = seen || id == f.desc.mFormatID;
                if (!seen) {
                    ids.push_back(f.desc.mFormatID);
                    append(*v, f.desc.mFormatID);
                }
            }
        }
        return noErr;
    }
    case kAudioFileGlobalInfo_AvailableStreamDescriptionsForFormat: {
        if (specSize != sizeof(AudioFileTypeAndFormatID) || !specifier) return kAudioFileBadPropertySizeError;
        AudioFileTypeAndFormatID tf;
        std::memcpy(&tf, specifier, sizeof tf);
        const CatalogType* t = findCatalogType(tf.mFileType);
        if (!t) return kAudioFileUnsupportedFileTypeError;
        v->entrySize = sizeof(AudioStreamBasicDescription);
        // Separates a known file type that cannot hold this format, which is an error, from one
        // with at least one matching description.
        bool any = false;
        for (const auto& f : t->formats)
            if (f.desc.mFormatID == tf.mFormatID) {
                append(*v, f.desc);
                any = true;
            }
        return any ? noErr : kAudioFileUnsupportedDataFormatError;
    }
    default:
        return kAudioFileUnsupportedPropertyError;
    }
}

} // namespace

OSStatus AudioFileGetGlobalInfoSize(AudioFilePropertyID prop, UInt32 specSize, const void* specifier,
                                    UInt32* outSize) {
    if (!outSize) return paramErr;
    Value v;
    if (OSStatus s = valueOf(prop, specSize, specifier, &v)) return s;
    *outSize = UInt32(v.bytes.size());
    return noErr;
}

OSStatus AudioFileGetGlobalInfo(AudioFilePropertyID prop, UInt32 specSize, const void* specifier,
                                UInt32* ioSize, void* out) {
    // A null destination is accepted only together with zero room.
    if (!ioSize || (!out && *ioSize != 0)) return paramErr;
    Value v;
    if (OSStatus s = valueOf(prop, specSize, specifier, &v)) return s;
    // A single reference must be fetched whole; lists may be fetched in part.
    if (v.bytes.size() == v.entrySize && v.entrySize == sizeof(void*) &&
        (prop == kAudioFileGlobalInfo_FileTypeName || prop == kAudioFileGlobalInfo_ExtensionsForType) &&
        *ioSize < sizeof(void*))
        return kAudioFileBadPropertySizeError;
    // Rounds the room down to complete entries: with 4-byte entries and room for 10 bytes, 10 / 4
    // * 4 gives 8, so at most two entries are copied.
    size_t n = std::min<size_t>(*ioSize / v.entrySize * v.entrySize, v.bytes.size());
    if (n) std::memcpy(out, v.bytes.data(), n);
    *ioSize = UInt32(n);
    return noErr;
}

OSStatus AudioFileStatusForErrno(int err) {
    switch (err) {
    case 0: return noErr;
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP: return fnfErr;
    case EACCES: case EPERM: case EROFS: case ETXTBSY: return kAudioFilePermissionsError;
    case ENOSPC: case EDQUOT: case EFBIG: return dskFulErr;
    case ENOMEM: return memFullErr;
    case EISDIR: return kAudioFileInvalidFileError;
    default: return ioErr;
    }
}

OSStatus FSPathMakeRef(const char* path, FSRef* ref, bool* isDirectory) {
    if (!path || !*path || !ref) return fnfErr;
    // With a null buffer realpath allocates the result, which has to be freed here. It also
    // resolves symbolic links, so the reference holds an absolute path.
    char* resolved = realpath(path, nullptr);
    if (!resolved)
        return FailWith(AudioFileStatusForErrno(errno), "cannot find the file or folder", std::strerror(errno));
    struct stat st {};
    int rc = stat(resolved, &st);
    // Saved before the string assignment and the free below, which may change errno.
    const int err = errno;
    ref->path = resolved;
    std::free(resolved);
    if (rc != 0)
        return FailWith(AudioFileStatusForErrno(err), "cannot find the file or folder", std::strerror(err));
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return noErr;
}

} // namespace sonarith::detail
