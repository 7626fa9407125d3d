#pragma once

// The audio file service: which file types this machine can read and write, their names,
// extensions and the stream formats each can hold; and file-system references. Built over
// libsndfile. Any thread may call these functions; the answers never change while the process runs.

#include <cstdint>
#include <string>

#include "sonarith/platform/AudioFormatService.h"
#include "sonarith/platform/CoreAudioTypes.h"
#include "sonarith/units/FourCC.h"

namespace sonarith::detail {

using AudioFileTypeID = UInt32;
using AudioFilePropertyID = UInt32;

// File types: Core Audio's codes where one exists.
inline constexpr AudioFileTypeID kAudioFileWAVEType = sonarith::fourcc("WAVE");
inline constexpr AudioFileTypeID kAudioFileAIFFType = sonarith::fourcc("AIFF");
inline constexpr AudioFileTypeID kAudioFileAIFCType = sonarith::fourcc("AIFC");
inline constexpr AudioFileTypeID kAudioFileCAFType = sonarith::fourcc("caff");
inline constexpr AudioFileTypeID kAudioFileFLACType = sonarith::fourcc("flac");
inline constexpr AudioFileTypeID kAudioFileMP3Type = sonarith::fourcc("MPG3");
inline constexpr AudioFileTypeID kAudioFileNextType = sonarith::fourcc("NeXT");
inline constexpr AudioFileTypeID kAudioFileWave64Type = sonarith::fourcc("W64f");
inline constexpr AudioFileTypeID kAudioFileRF64Type = sonarith::fourcc("RF64");
// Core Audio has no Ogg types; these two codes are ours.
inline constexpr AudioFileTypeID kAudioFileOggVorbisType = sonarith::fourcc("OggV");
inline constexpr AudioFileTypeID kAudioFileOggOpusType = sonarith::fourcc("Opus");

// Global information. Values that are references (a name, a list of extensions) are pointers
// (8 bytes) to constant data that lives as long as the process; the caller frees nothing.
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_ReadableTypes = sonarith::fourcc("afrf");
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_WritableTypes = sonarith::fourcc("afwf");
// Specifier: the type ID. Value: const std::string*.
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_FileTypeName = sonarith::fourcc("ftnm");
// Specifier: the type ID. Value: const std::vector<std::string>* (extensions without the dot).
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_ExtensionsForType = sonarith::fourcc("fext");
// Specifier: the type ID. Value: a list of 32-bit format IDs.
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_AvailableFormatIDs = sonarith::fourcc("fmid");
// Specifier: AudioFileTypeAndFormatID. Value: a list of 40-byte stream descriptions. A sampling
// rate of 0 means any rate, 0 channels any channel count (a new file takes the client format's).
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_AvailableStreamDescriptionsForFormat =
    sonarith::fourcc("sdid");

struct AudioFileTypeAndFormatID {
    AudioFileTypeID mFileType;
    AudioFormatID mFormatID;
};
static_assert(sizeof(AudioFileTypeAndFormatID) == 8);

OSStatus AudioFileGetGlobalInfoSize(AudioFilePropertyID inPropertyID, UInt32 inSpecifierSize,
                                    const void* inSpecifier, UInt32* outDataSize);
// *ioDataSize is the room on entry and the bytes written on return (whole entries only).
OSStatus AudioFileGetGlobalInfo(AudioFilePropertyID inPropertyID, UInt32 inSpecifierSize,
                                const void* inSpecifier, UInt32* ioDataSize, void* outPropertyData);

// A reference to an existing file or folder: its absolute path with links resolved.
struct FSRef {
    std::string path;
};

// fnfErr when nothing exists at the path (or it is empty); isDirectory may be null.
OSStatus FSPathMakeRef(const char* path, FSRef* ref, bool* isDirectory);

// Turns an errno value into the status the file services report for it.
OSStatus AudioFileStatusForErrno(int err);

} // namespace sonarith::detail
