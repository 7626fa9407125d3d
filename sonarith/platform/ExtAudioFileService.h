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
#include "sonarith/files/AudioFileTypes.h"
#include "sonarith/units/AudioTypes.h"

namespace sonarith::detail {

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
