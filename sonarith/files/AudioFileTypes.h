#pragma once

/// @file
/// The records and codes of audio files and formats: format and file-type IDs, global-information
/// properties, file references, channel layouts and the properties of a file being read or
/// written. Like the records of sonarith/units/AudioTypes.h they keep the C shapes and names of
/// the Mac's audio services, in sonarith::detail.

#include <cstdint>
#include <string>

#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/FourCC.h"

namespace sonarith::detail {

// ---- Formats -----------------------------------------------------------------------------------

using AudioFormatID = UInt32;         ///< A format's code, as in AudioStreamBasicDescription::mFormatID.
using AudioFormatFlags = UInt32;      ///< A format's flags, as in AudioStreamBasicDescription::mFormatFlags.
using AudioFormatPropertyID = UInt32; ///< A property of the audio format service.

inline constexpr AudioFormatID kAudioFormatULaw = sonarith::fourcc("ulaw");          ///< mu-law, 8 bits a sample
inline constexpr AudioFormatID kAudioFormatALaw = sonarith::fourcc("alaw");          ///< A-law, 8 bits a sample
inline constexpr AudioFormatID kAudioFormatFLAC = sonarith::fourcc("flac");          ///< FLAC, lossless
inline constexpr AudioFormatID kAudioFormatAppleLossless = sonarith::fourcc("alac"); ///< Apple Lossless
inline constexpr AudioFormatID kAudioFormatOpus = sonarith::fourcc("opus");          ///< Opus
inline constexpr AudioFormatID kAudioFormatMPEGLayer1 = sonarith::fourcc(".mp1");    ///< MPEG audio layer I
inline constexpr AudioFormatID kAudioFormatMPEGLayer2 = sonarith::fourcc(".mp2");    ///< MPEG audio layer II
inline constexpr AudioFormatID kAudioFormatMPEGLayer3 = sonarith::fourcc(".mp3");    ///< MP3
/// Core Audio has no code for Vorbis; this one is ours.
inline constexpr AudioFormatID kAudioFormatVorbis = sonarith::fourcc("vorb");

///@{

/// Source bit depth of lossless compressed formats, in the flags (Core Audio's values).
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_16BitSourceData = 1;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_20BitSourceData = 2;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_24BitSourceData = 3;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_32BitSourceData = 4;
///@}

///@{

/// Global properties: the list of format IDs that can be encoded to ('acof') or decoded from ('acif').
inline constexpr AudioFormatPropertyID kAudioFormatProperty_EncodeFormatIDs = sonarith::fourcc("acof");
inline constexpr AudioFormatPropertyID kAudioFormatProperty_DecodeFormatIDs = sonarith::fourcc("acif");
///@}

// ---- File types --------------------------------------------------------------------------------

using AudioFileTypeID = UInt32;     ///< A file type's code (see SRAudioFileType).
using AudioFilePropertyID = UInt32; ///< A property of the audio file service.

/// @name File types
/// Core Audio's codes where one exists.
///@{
inline constexpr AudioFileTypeID kAudioFileWAVEType = sonarith::fourcc("WAVE");   ///< WAV
inline constexpr AudioFileTypeID kAudioFileAIFFType = sonarith::fourcc("AIFF");   ///< AIFF
inline constexpr AudioFileTypeID kAudioFileAIFCType = sonarith::fourcc("AIFC");   ///< AIFF-C
inline constexpr AudioFileTypeID kAudioFileCAFType = sonarith::fourcc("caff");    ///< Core Audio Format
inline constexpr AudioFileTypeID kAudioFileFLACType = sonarith::fourcc("flac");   ///< FLAC
inline constexpr AudioFileTypeID kAudioFileMP3Type = sonarith::fourcc("MPG3");    ///< MP3
inline constexpr AudioFileTypeID kAudioFileNextType = sonarith::fourcc("NeXT");   ///< NeXT/Sun (.au, .snd)
inline constexpr AudioFileTypeID kAudioFileWave64Type = sonarith::fourcc("W64f"); ///< Sony Wave64
inline constexpr AudioFileTypeID kAudioFileRF64Type = sonarith::fourcc("RF64");   ///< RF64, WAV beyond 4 GB
/// Ogg Vorbis; Core Audio has no Ogg types, this code is ours.
inline constexpr AudioFileTypeID kAudioFileOggVorbisType = sonarith::fourcc("OggV");
/// Ogg Opus; Core Audio has no Ogg types, this code is ours.
inline constexpr AudioFileTypeID kAudioFileOggOpusType = sonarith::fourcc("Opus");
///@}

/// @name Global information
/// Values that are references (a name, a list of extensions) are pointers (8 bytes) to constant
/// data that lives as long as the process; the caller frees nothing.
///@{

/// Value: a list of the 32-bit type IDs that can be read.
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_ReadableTypes = sonarith::fourcc("afrf");
/// Value: a list of the 32-bit type IDs that can be written.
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
///@}

/// The specifier of kAudioFileGlobalInfo_AvailableStreamDescriptionsForFormat.
struct AudioFileTypeAndFormatID {
    AudioFileTypeID mFileType; ///< The file type.
    AudioFormatID mFormatID;   ///< A format it can hold.
};
static_assert(sizeof(AudioFileTypeAndFormatID) == 8);

/// A reference to an existing file or folder: its absolute path with links resolved.
struct FSRef {
    std::string path; ///< The absolute path.
};

// ---- Files being read or written ---------------------------------------------------------------

struct OpaqueExtAudioFile;
/// A file open in the extended audio file service, as SRAudioFile::coreExtendedAudioFile() gives
/// it: a handle to pass back to the library, never to look into.
using ExtAudioFileRef = OpaqueExtAudioFile*;
struct OpaqueAudioConverter;
/// The converter of a file being read or written: a handle, never to look into.
using AudioConverterRef = OpaqueAudioConverter*;
using ExtAudioFilePropertyID = UInt32;   ///< A property of a file being read or written.
using AudioConverterPropertyID = UInt32; ///< A property of a file's converter.
using SInt64 = int64_t;                  ///< Signed 64-bit integer.
/// A property-list object; the service keeps the reference it is given and hands it back.
using CFPropertyListRef = const void*;

/// A channel layout's kind: its upper 16 bits name the layout, its lower 16 the channel count.
using AudioChannelLayoutTag = UInt32;
/// Where one channel of a layout goes.
struct AudioChannelDescription {
    UInt32 mChannelLabel;    ///< The channel's role (left, right, ...).
    UInt32 mChannelFlags;    ///< How mCoordinates are meant.
    Float32 mCoordinates[3]; ///< The speaker's position, where the label does not say it.
};
/// Channel layouts, with room for exactly one channel description (32 bytes).
struct AudioChannelLayout {
    AudioChannelLayoutTag mChannelLayoutTag;         ///< The layout, a kAudioChannelLayoutTag_ code.
    UInt32 mChannelBitmap;                           ///< The channels as bits, for ..._UseChannelBitmap.
    UInt32 mNumberChannelDescriptions;               ///< Descriptions that follow.
    AudioChannelDescription mChannelDescriptions[1]; ///< The first of them.
};
static_assert(sizeof(AudioChannelLayout) == 32);

/// The channels are given by the descriptions.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_UseChannelDescriptions = 0;
/// The channels are given by the bitmap.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_UseChannelBitmap = 1u << 16;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Mono = (100u << 16) | 1;   ///< One channel.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Stereo = (101u << 16) | 2; ///< Left and right.
/// Channels without roles, in order; the count in the lower 16 bits.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DiscreteInOrder = 147u << 16;

/// The frames a converter adds in front of and after the audio (kAudioConverterPrimeInfo).
struct AudioConverterPrimeInfo {
    UInt32 leadingFrames;  ///< Frames before the first frame of audio.
    UInt32 trailingFrames; ///< Frames after the last.
};


/// The file's AudioStreamBasicDescription.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileDataFormat = sonarith::fourcc("ffmt");
/// The file's AudioChannelLayout.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileChannelLayout = sonarith::fourcc("fclo");
/// The largest packet of the file's format, in bytes (UInt32).
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileMaxPacketSize = sonarith::fourcc("fmps");
/// The file's length in file frames (SInt64); set on a file being written, it cuts the file.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileLengthFrames = sonarith::fourcc("#frm");
/// The AudioStreamBasicDescription the caller reads or writes in; the file converts.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ClientDataFormat = sonarith::fourcc("cfmt");
/// The AudioChannelLayout of the client format.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ClientChannelLayout = sonarith::fourcc("cclo");
/// The largest packet of the client format, in bytes (UInt32).
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ClientMaxPacketSize = sonarith::fourcc("cmps");
/// The converter's settings (a CFPropertyListRef the file keeps and hands back).
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ConverterConfig = sonarith::fourcc("accf");
/// The size of the file's input/output buffer, in bytes (UInt32).
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_IOBufferSizeBytes = sonarith::fourcc("iobs");
/// A buffer of the caller's (a pointer) that the file keeps and hands back; the caller owns it.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_IOBuffer = sonarith::fourcc("iobf");
/// The file's converter (AudioConverterRef), owned by the file.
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
///@{

/// Tags of a file being written, before its first frame: a const char* to UTF-8 text, which the
/// file copies; null or "" sets none. libsndfile writes them where the type has a place for
/// them (FLAC and Ogg comments, MP3's ID3 tag where it carries that field, WAV's INFO list,
/// AIFF's text chunks) and leaves them out elsewhere; a tag it refuses answers
/// kAudioFileUnsupportedPropertyError and the file stays usable. Reading answers the text set (a
/// pointer valid until the next set or disposal), or null.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_Title = sonarith::fourcc("titl");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_Software = sonarith::fourcc("sftw");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_Comment = sonarith::fourcc("cmnt");
///@}
/// A loop of a file being written, before its first frame: an ExtAudioFileLoopPoints, in file
/// frames, the end exclusive. Written where the type has a place for it (WAV and W64's sampler
/// chunk, AIFF's markers and instrument chunk); other types answer
/// kAudioFileUnsupportedPropertyError. A loop whose end is not after its start removes it.
/// Reading answers the loop set, or an empty one.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_LoopPoints = sonarith::fourcc("loop");
/// A loop: kExtAudioFileProperty_LoopPoints.
struct ExtAudioFileLoopPoints {
    SInt64 mStartFrame; ///< The loop's first frame.
    SInt64 mEndFrame;   ///< The frame after its last.
};
/// A chunk of the caller's for a file being written, before its first frame: an
/// ExtAudioFileChunk, whose bytes the file copies. Chunk-based types (WAV, AIFF, W64, RF64,
/// CAF) take it; others answer kAudioFileUnsupportedPropertyError. Write only.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ExtraChunk = sonarith::fourcc("chnk");
/// A chunk of the caller's: kExtAudioFileProperty_ExtraChunk.
struct ExtAudioFileChunk {
    char mID[4];          ///< The chunk's four-character ID.
    const void* mData;    ///< Its bytes, copied by the file.
    UInt32 mDataByteSize; ///< How many.
};
/// The converter's AudioConverterPrimeInfo (read-only).
inline constexpr AudioConverterPropertyID kAudioConverterPrimeInfo = sonarith::fourcc("prim");

} // namespace sonarith::detail
