#pragma once

// The format service: which stream encodings this machine can encode to and decode from, as
// 32-bit format IDs (Core Audio's codes where one exists, our own otherwise). Answers come from
// what libsndfile was built with. Any thread may call these functions.

#include <cstdint>

#include "sonarith/files/AudioFileTypes.h"
#include "sonarith/units/AudioTypes.h"
#include "sonarith/units/FourCC.h"

namespace sonarith::detail {

// The size in bytes of a property's value. Unknown properties give 'prop'
// (kAudioFormatUnsupportedPropertyError); a specifier where none is taken gives '!spc'.
OSStatus AudioFormatGetPropertyInfo(AudioFormatPropertyID inPropertyID, UInt32 inSpecifierSize,
                                    const void* inSpecifier, UInt32* outPropertyDataSize);

// Copies the value into outPropertyData; *ioPropertyDataSize is the room on entry and the bytes
// written on return (whole entries only).
OSStatus AudioFormatGetProperty(AudioFormatPropertyID inPropertyID, UInt32 inSpecifierSize,
                                const void* inSpecifier, UInt32* ioPropertyDataSize,
                                void* outPropertyData);

} // namespace sonarith::detail
