#pragma once

// The audio file service: which file types this machine can read and write, their names,
// extensions and the stream formats each can hold; and file-system references. Built over
// libsndfile. Any thread may call these functions; the answers never change while the process runs.

#include <cstdint>
#include <string>

#include "sonarith/platform/AudioFormatService.h"
#include "sonarith/files/AudioFileTypes.h"
#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/FourCC.h"

namespace sonarith::detail {

OSStatus AudioFileGetGlobalInfoSize(AudioFilePropertyID inPropertyID, UInt32 inSpecifierSize,
                                    const void* inSpecifier, UInt32* outDataSize);
// *ioDataSize is the room on entry and the bytes written on return (whole entries only).
OSStatus AudioFileGetGlobalInfo(AudioFilePropertyID inPropertyID, UInt32 inSpecifierSize,
                                const void* inSpecifier, UInt32* ioDataSize, void* outPropertyData);

// fnfErr when nothing exists at the path (or it is empty); isDirectory may be null.
OSStatus FSPathMakeRef(const char* path, FSRef* ref, bool* isDirectory);

// Turns an errno value into the status the file services report for it.
OSStatus AudioFileStatusForErrno(int err);

} // namespace sonarith::detail
