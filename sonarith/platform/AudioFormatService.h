#pragma once

// The format service: which stream encodings this machine can encode to and decode from, as
// 32-bit format IDs (Core Audio's codes where one exists, our own otherwise). Answers come from
// what libsndfile was built with. Any thread may call these functions.

#include <cstdint>

#include "sonarith/platform/CoreAudioTypes.h"
#include "sonarith/units/FourCC.h"

namespace sonarith::detail {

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
// Core Audio has no code for Vorbis; this one is ours.
inline constexpr AudioFormatID kAudioFormatVorbis = sonarith::fourcc("vorb");

// Source bit depth of lossless compressed formats, in the flags (Core Audio's values).
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_16BitSourceData = 1;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_20BitSourceData = 2;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_24BitSourceData = 3;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_32BitSourceData = 4;

// Global properties: the list of format IDs that can be encoded to ('acof') or decoded from ('acif').
inline constexpr AudioFormatPropertyID kAudioFormatProperty_EncodeFormatIDs = sonarith::fourcc("acof");
inline constexpr AudioFormatPropertyID kAudioFormatProperty_DecodeFormatIDs = sonarith::fourcc("acif");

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
