#pragma once

// The extended audio file service: reads and writes one audio file, converting between the
// format stored in the file and the client format in which the caller hands over or receives
// samples: sample type (8 to 64 bits, integer or float), byte order, interleaving, channel count
// and sampling rate (libsoxr). Built over libsndfile.
//
// A file being written is written beside its final path and moved into place by
// ExtAudioFileDispose, so a failed write never replaces or leaves a file there.
//
// Threading: one thread at a time uses a handle. ExtAudioFileWriteAsync copies the frames into a
// queue made with the handle, which a writer thread of the handle empties; once the client
// format is set, it allocates nothing, takes no lock and never waits, so an audio thread may call
// it. A full queue answers kExtAudioFileError_AsyncWriteBufferOverflow (nothing is written), a
// call larger than the queue kExtAudioFileError_AsyncWriteTooLarge. Every other call first waits
// until the writer has written what it was given, and reports its first failure.

#include <cstdint>
#include <string>

#include "sonarith/platform/AudioFileService.h"
#include "sonarith/platform/CoreAudioTypes.h"

namespace sonarith::detail {

struct OpaqueExtAudioFile;
using ExtAudioFileRef = OpaqueExtAudioFile*;
struct OpaqueAudioConverter;
using AudioConverterRef = OpaqueAudioConverter*;
using ExtAudioFilePropertyID = UInt32;
using AudioConverterPropertyID = UInt32;
using SInt64 = int64_t;
// A property-list object; the service keeps the reference it is given and hands it back.
using CFPropertyListRef = const void*;

// Channel layouts, with room for exactly one channel description (32 bytes).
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
// Encoder settings of a file being written, set before the first frame is written (afterwards
// they answer kAudioFileOperationNotSupportedError). Each is a Float64 from 0 to 1; a negative
// value (the default) leaves the service's choice. Reading a file, or a type without such an
// encoder, ignores them.
// The quality of lossy codecs (MP3, Ogg Vorbis, Opus) at a variable bit rate, 1 the best (MP3:
// LAME's VBR setting V = 10 × (1 − value): V0 at 1, V1 at 0.9). Set, MP3 is written at a
// variable bit rate. Unset: 0.7 in the encoder's own bit-rate mode.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_EncoderQuality = sonarith::fourcc("encq");
// The effort of lossless codecs (FLAC: level = round(8 × value)), 1 the smallest file; the
// samples are the same at every level. Unset: 0.5 (FLAC level 4).
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_CompressionLevel = sonarith::fourcc("cmpl");
// Tags of a file being written, before its first frame: a const char* to UTF-8 text, which the
// file copies; null or "" sets none. libsndfile writes them where the type has a place for
// them (FLAC and Ogg comments, MP3's ID3 tag where it carries that field, WAV's INFO list,
// AIFF's text chunks) and leaves them out elsewhere; a tag it refuses answers
// kAudioFileUnsupportedPropertyError and the file stays usable. Reading answers the text set (a
// pointer valid until the next set or disposal), or null.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_Title = sonarith::fourcc("titl");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_Software = sonarith::fourcc("sftw");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_Comment = sonarith::fourcc("cmnt");
inline constexpr AudioConverterPropertyID kAudioConverterPrimeInfo = sonarith::fourcc("prim");

// Opens an existing file for reading. The client format starts as the file format for linear
// PCM, and as interleaved linear PCM of the decoded depth (32-bit float for lossy codecs) otherwise.
OSStatus ExtAudioFileOpen(const FSRef* inFSRef, ExtAudioFileRef* outExtAudioFile);

// Creates `name` in the folder for writing: the type must hold the format ('typ?', 'fmt?'
// otherwise). A rate of 0 or 0 channels in the format are taken from the client format when
// it is set (the rate moved to the nearest one the encoder takes).
OSStatus ExtAudioFileCreateNew(const FSRef* inParentDir, const std::string& inFileName,
                               AudioFileTypeID inFileType, const AudioStreamBasicDescription* inStreamDesc,
                               const AudioChannelLayout* inChannelLayout, ExtAudioFileRef* outExtAudioFile);

// Closes the file and frees the handle, whatever the result. A written file is completed and
// moved to its path; if anything failed the file is removed and a file it was to replace stays.
OSStatus ExtAudioFileDispose(ExtAudioFileRef inExtAudioFile);

// Reads up to *ioNumberFrames client frames; on return the number read, 0 at the end. Each
// buffer's mDataByteSize is set to the bytes delivered.
OSStatus ExtAudioFileRead(ExtAudioFileRef inExtAudioFile, UInt32* ioNumberFrames, AudioBufferList* ioData);
OSStatus ExtAudioFileWrite(ExtAudioFileRef inExtAudioFile, UInt32 inNumberFrames, const AudioBufferList* ioData);
// Copies the frames and returns; a writer thread writes them. Failures come back from a later call.
OSStatus ExtAudioFileWriteAsync(ExtAudioFileRef inExtAudioFile, UInt32 inNumberFrames,
                                const AudioBufferList* ioData);
// Positions in client frames.
OSStatus ExtAudioFileSeek(ExtAudioFileRef inExtAudioFile, SInt64 inFrameOffset);
OSStatus ExtAudioFileTell(ExtAudioFileRef inExtAudioFile, SInt64* outFrameOffset);

OSStatus ExtAudioFileGetPropertyInfo(ExtAudioFileRef inExtAudioFile, ExtAudioFilePropertyID inPropertyID,
                                     UInt32* outSize, Boolean* outWritable);
OSStatus ExtAudioFileGetProperty(ExtAudioFileRef inExtAudioFile, ExtAudioFilePropertyID inPropertyID,
                                 UInt32* ioPropertyDataSize, void* outPropertyData);
OSStatus ExtAudioFileSetProperty(ExtAudioFileRef inExtAudioFile, ExtAudioFilePropertyID inPropertyID,
                                 UInt32 inPropertyDataSize, const void* inPropertyData);

// The converter of a handle (property 'acnv'); it lives as long as the handle.
OSStatus AudioConverterGetProperty(AudioConverterRef inAudioConverter, AudioConverterPropertyID inPropertyID,
                                   UInt32* ioPropertyDataSize, void* outPropertyData);

} // namespace sonarith::detail
