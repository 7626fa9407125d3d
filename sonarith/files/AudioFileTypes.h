#pragma once

// The records and codes of audio files and formats: format and file-type IDs, global-information
// properties, file references, channel layouts and the properties of a file being read or
// written. Like the records of sonarith/units/AudioTypes.h they keep the C shapes and names of
// the Mac's audio services, in sonarith::detail.

#include <cstdint>
#include <string>

#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/FourCC.h"

namespace sonarith::detail {

// ---- Formats -----------------------------------------------------------------------------------

using AudioFormatID = UInt32;
using AudioFormatFlags = UInt32;
using AudioFormatPropertyID = UInt32;

inline constexpr AudioFormatID kAudioFormatULaw = sonarith::fourcc("ulaw");
inline constexpr AudioFormatID kAudioFormatALaw = sonarith::fourcc("alaw");
inline constexpr AudioFormatID kAudioFormatFLAC = sonarith::fourcc("flac");
inline constexpr AudioFormatID kAudioFormatAppleLossless = sonarith::fourcc("alac");
inline constexpr AudioFormatID kAudioFormatOpus = sonarith::fourcc("opus");
inline constexpr AudioFormatID kAudioFormatMPEGLayer1 = sonarith::fourcc(".mp1");
inline constexpr AudioFormatID kAudioFormatMPEGLayer2 = sonarith::fourcc(".mp2");
inline constexpr AudioFormatID kAudioFormatMPEGLayer3 = sonarith::fourcc(".mp3");
/// Core Audio has no code for Vorbis; this one is ours.
inline constexpr AudioFormatID kAudioFormatVorbis = sonarith::fourcc("vorb");

/// Source bit depth of lossless compressed formats, in the flags (Core Audio's values).
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_16BitSourceData = 1;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_20BitSourceData = 2;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_24BitSourceData = 3;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_32BitSourceData = 4;

/// Global properties: the list of format IDs that can be encoded to ('acof') or decoded from ('acif').
inline constexpr AudioFormatPropertyID kAudioFormatProperty_EncodeFormatIDs = sonarith::fourcc("acof");
inline constexpr AudioFormatPropertyID kAudioFormatProperty_DecodeFormatIDs = sonarith::fourcc("acif");

// ---- File types --------------------------------------------------------------------------------

using AudioFileTypeID = UInt32;
using AudioFilePropertyID = UInt32;

/// File types: Core Audio's codes where one exists.
inline constexpr AudioFileTypeID kAudioFileWAVEType = sonarith::fourcc("WAVE");
inline constexpr AudioFileTypeID kAudioFileAIFFType = sonarith::fourcc("AIFF");
inline constexpr AudioFileTypeID kAudioFileAIFCType = sonarith::fourcc("AIFC");
inline constexpr AudioFileTypeID kAudioFileCAFType = sonarith::fourcc("caff");
inline constexpr AudioFileTypeID kAudioFileFLACType = sonarith::fourcc("flac");
inline constexpr AudioFileTypeID kAudioFileMP3Type = sonarith::fourcc("MPG3");
inline constexpr AudioFileTypeID kAudioFileNextType = sonarith::fourcc("NeXT");
inline constexpr AudioFileTypeID kAudioFileWave64Type = sonarith::fourcc("W64f");
inline constexpr AudioFileTypeID kAudioFileRF64Type = sonarith::fourcc("RF64");
/// Core Audio has no Ogg types; these two codes are ours.
inline constexpr AudioFileTypeID kAudioFileOggVorbisType = sonarith::fourcc("OggV");
inline constexpr AudioFileTypeID kAudioFileOggOpusType = sonarith::fourcc("Opus");

/// Global information. Values that are references (a name, a list of extensions) are pointers
/// (8 bytes) to constant data that lives as long as the process; the caller frees nothing.
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_ReadableTypes = sonarith::fourcc("afrf");
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_WritableTypes = sonarith::fourcc("afwf");
/// Specifier: the type ID. Value: const std::string*.
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_FileTypeName = sonarith::fourcc("ftnm");
/// Specifier: the type ID. Value: const std::vector<std::string>* (extensions without the dot).
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_ExtensionsForType = sonarith::fourcc("fext");
/// Specifier: the type ID. Value: a list of 32-bit format IDs.
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_AvailableFormatIDs = sonarith::fourcc("fmid");
/// Specifier: AudioFileTypeAndFormatID. Value: a list of 40-byte stream descriptions. A sampling
/// rate of 0 means any rate, 0 channels any channel count (a new file takes the client format's).
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_AvailableStreamDescriptionsForFormat =
    sonarith::fourcc("sdid");

struct AudioFileTypeAndFormatID {
    AudioFileTypeID mFileType;
    AudioFormatID mFormatID;
};
static_assert(sizeof(AudioFileTypeAndFormatID) == 8);

/// A reference to an existing file or folder: its absolute path with links resolved.
struct FSRef {
    std::string path;
};

// ---- Files being read or written ---------------------------------------------------------------

struct OpaqueExtAudioFile;
using ExtAudioFileRef = OpaqueExtAudioFile*;
struct OpaqueAudioConverter;
using AudioConverterRef = OpaqueAudioConverter*;
using ExtAudioFilePropertyID = UInt32;
using AudioConverterPropertyID = UInt32;
using SInt64 = int64_t;
/// A property-list object; the service keeps the reference it is given and hands it back.
using CFPropertyListRef = const void*;

/// Channel layouts, with room for exactly one channel description (32 bytes).
using AudioChannelLayoutTag = UInt32;
struct AudioChannelDescription {
    UInt32 mChannelLabel;
    UInt32 mChannelFlags;
    Float32 mCoordinates[3];
};
struct AudioChannelLayout {
    AudioChannelLayoutTag mChannelLayoutTag;
    UInt32 mChannelBitmap;
    UInt32 mNumberChannelDescriptions;
    AudioChannelDescription mChannelDescriptions[1];
};
static_assert(sizeof(AudioChannelLayout) == 32);

inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_UseChannelDescriptions = 0;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_UseChannelBitmap = 1u << 16;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Mono = (100u << 16) | 1;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Stereo = (101u << 16) | 2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DiscreteInOrder = 147u << 16;

struct AudioConverterPrimeInfo {
    UInt32 leadingFrames;
    UInt32 trailingFrames;
};

inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileDataFormat = sonarith::fourcc("ffmt");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileChannelLayout = sonarith::fourcc("fclo");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileMaxPacketSize = sonarith::fourcc("fmps");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileLengthFrames = sonarith::fourcc("#frm");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ClientDataFormat = sonarith::fourcc("cfmt");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ClientChannelLayout = sonarith::fourcc("cclo");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ClientMaxPacketSize = sonarith::fourcc("cmps");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ConverterConfig = sonarith::fourcc("accf");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_IOBufferSizeBytes = sonarith::fourcc("iobs");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_IOBuffer = sonarith::fourcc("iobf");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_AudioConverter = sonarith::fourcc("acnv");
/// Encoder settings of a file being written, set before the first frame is written (afterwards
/// they answer kAudioFileOperationNotSupportedError). Each is a Float64 from 0 to 1; a negative
/// value (the default) leaves the service's choice. Reading a file, or a type without such an
/// encoder, ignores them.
/// The quality of lossy codecs (MP3, Ogg Vorbis, Opus) at a variable bit rate, 1 the best (MP3:
/// LAME's VBR setting V = 10 × (1 − value): V0 at 1, V1 at 0.9). Set, MP3 is written at a
/// variable bit rate. Unset: 0.7 in the encoder's own bit-rate mode.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_EncoderQuality = sonarith::fourcc("encq");
/// The effort of lossless codecs (FLAC: level = round(8 × value)), 1 the smallest file; the
/// samples are the same at every level. Unset: 0.5 (FLAC level 4).
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_CompressionLevel = sonarith::fourcc("cmpl");
/// Tags of a file being written, before its first frame: a const char* to UTF-8 text, which the
/// file copies; null or "" sets none. libsndfile writes them where the type has a place for
/// them (FLAC and Ogg comments, MP3's ID3 tag where it carries that field, WAV's INFO list,
/// AIFF's text chunks) and leaves them out elsewhere; a tag it refuses answers
/// kAudioFileUnsupportedPropertyError and the file stays usable. Reading answers the text set (a
/// pointer valid until the next set or disposal), or null.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_Title = sonarith::fourcc("titl");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_Software = sonarith::fourcc("sftw");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_Comment = sonarith::fourcc("cmnt");
/// A loop of a file being written, before its first frame: an ExtAudioFileLoopPoints, in file
/// frames, the end exclusive. Written where the type has a place for it (WAV and W64's sampler
/// chunk, AIFF's markers and instrument chunk); other types answer
/// kAudioFileUnsupportedPropertyError. A loop whose end is not after its start removes it.
/// Reading answers the loop set, or an empty one.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_LoopPoints = sonarith::fourcc("loop");
struct ExtAudioFileLoopPoints {
    SInt64 mStartFrame;
    SInt64 mEndFrame;
};
/// A chunk of the caller's for a file being written, before its first frame: an
/// ExtAudioFileChunk, whose bytes the file copies. Chunk-based types (WAV, AIFF, W64, RF64,
/// CAF) take it; others answer kAudioFileUnsupportedPropertyError. Write only.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ExtraChunk = sonarith::fourcc("chnk");
struct ExtAudioFileChunk {
    char mID[4];
    const void* mData;
    UInt32 mDataByteSize;
};
inline constexpr AudioConverterPropertyID kAudioConverterPrimeInfo = sonarith::fourcc("prim");

} // namespace sonarith::detail
