#pragma once

// The plain records that audio units and graphs exchange with their callers: stream
// descriptions, buffer lists, time stamps, component descriptions, render callbacks, parameter
// information and the codes of properties, scopes and unit types. They live in sonarith::detail
// because they keep the C shapes and names of the Mac's audio services (field names and layouts
// follow Core Audio's; references that Core Audio stores in 4 bytes are pointers here); a program
// names them as sonarith::detail::AudioBufferList and so on, or with a using-directive in its
// own source files.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace sonarith::detail {

using OSStatus = int32_t;
using OSType = uint32_t;
using UInt32 = uint32_t;
using SInt32 = int32_t;
using Float32 = float;
using Float64 = double;
using Boolean = uint8_t;

// ---- Stream formats ----------------------------------------------------------------------------

/// One audio stream format, 40 bytes, all fields in the host's byte order.
struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

inline constexpr UInt32 kAudioFormatLinearPCM = 0x6C70636D; // 'lpcm'

inline constexpr UInt32 kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr UInt32 kAudioFormatFlagIsBigEndian = 1u << 1;
inline constexpr UInt32 kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr UInt32 kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr UInt32 kAudioFormatFlagIsAlignedHigh = 1u << 4;
inline constexpr UInt32 kAudioFormatFlagIsNonInterleaved = 1u << 5;
inline constexpr UInt32 kAudioFormatFlagIsNonMixable = 1u << 6;
inline constexpr UInt32 kLinearPCMFormatFlagIsFloat = kAudioFormatFlagIsFloat;
inline constexpr UInt32 kLinearPCMFormatFlagIsBigEndian = kAudioFormatFlagIsBigEndian;
inline constexpr UInt32 kLinearPCMFormatFlagIsSignedInteger = kAudioFormatFlagIsSignedInteger;
inline constexpr UInt32 kLinearPCMFormatFlagIsPacked = kAudioFormatFlagIsPacked;
inline constexpr UInt32 kLinearPCMFormatFlagIsAlignedHigh = kAudioFormatFlagIsAlignedHigh;
inline constexpr UInt32 kLinearPCMFormatFlagIsNonInterleaved = kAudioFormatFlagIsNonInterleaved;
inline constexpr UInt32 kAudioFormatFlagsNativeEndian = 0;
inline constexpr UInt32 kAudioFormatFlagsNativeFloatPacked =
    kAudioFormatFlagIsFloat | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsPacked;

// ---- Buffers and time --------------------------------------------------------------------------

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

/// A variable-length record: mNumberBuffers buffers follow one another. Make lists with more than
/// one buffer with AudioBufferListSize() bytes of storage.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};

/// Bytes needed for a buffer list of n buffers.
constexpr std::size_t AudioBufferListSize(UInt32 n) {
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (n == 0 ? 1 : n);
}

struct SMPTETime {
    int16_t mSubframes;
    int16_t mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    int16_t mHours;
    int16_t mMinutes;
    int16_t mSeconds;
    int16_t mFrames;
};

struct AudioTimeStamp {
    Float64 mSampleTime;
    uint64_t mHostTime;
    Float64 mRateScalar;
    uint64_t mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
};

inline constexpr UInt32 kAudioTimeStampSampleTimeValid = 1u << 0;
inline constexpr UInt32 kAudioTimeStampHostTimeValid = 1u << 1;
inline constexpr UInt32 kAudioTimeStampRateScalarValid = 1u << 2;

// ---- Components ---------------------------------------------------------------------------------

/// What a component is: 0 in type, subtype or manufacturer matches any value in a search, and
/// the flags are compared under the flags mask.
struct ComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};
static_assert(sizeof(ComponentDescription) == 20);
using AudioComponentDescription = ComponentDescription;

// ---- Audio units --------------------------------------------------------------------------------

class AudioUnitInstance;
using AudioUnit = AudioUnitInstance*;
using ComponentInstance = AudioUnitInstance*;

using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitRenderActionFlags = UInt32;

inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PreRender = 1u << 2;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRender = 1u << 3;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_OutputIsSilence = 1u << 4;

using AURenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                      UInt32 inNumberFrames, AudioBufferList* ioData);

struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
};

using AudioUnitPropertyListenerProc = void (*)(void* inRefCon, AudioUnit inUnit,
                                               AudioUnitPropertyID inID, AudioUnitScope inScope,
                                               AudioUnitElement inElement);

/// The description of one parameter. unitName and cfNameString are text pointers owned by the
/// unit (they live as long as it does); name is the fixed, zero-terminated text.
struct AudioUnitParameterInfo {
    char name[52];
    const char* unitName;
    UInt32 clumpID;
    const char* cfNameString;
    UInt32 unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    UInt32 flags;
};

/// Connection of one unit's output bus to another unit's input bus (property 1).
struct AudioUnitConnection {
    AudioUnit sourceAudioUnit;
    UInt32 sourceOutputNumber;
    UInt32 destInputNumber;
};

inline constexpr AudioUnitScope kAudioUnitScope_Global = 0;
inline constexpr AudioUnitScope kAudioUnitScope_Input = 1;
inline constexpr AudioUnitScope kAudioUnitScope_Output = 2;

inline constexpr AudioUnitPropertyID kAudioUnitProperty_MakeConnection = 1;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SampleRate = 2;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterList = 3;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterInfo = 4;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_StreamFormat = 8;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ElementCount = 11;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_Latency = 12;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_MaximumFramesPerSlice = 14;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SetRenderCallback = 23;
inline constexpr AudioUnitPropertyID kAudioOutputUnitProperty_CurrentDevice = 2000;
inline constexpr AudioUnitPropertyID kAudioOutputUnitProperty_IsRunning = 2001;
inline constexpr AudioUnitPropertyID kAudioDevicePropertyBufferFrameSize = 0x6673697A; // 'fsiz'
/// An output unit's device is there and takes sound (UInt32, 1 or 0; global scope, read-only).
/// It turns 0 when the device is lost while the unit plays (the sound server went away): the
/// unit has stopped then, and the property's listeners are told on a thread of the unit's own.
/// It turns 1 again at the next start that succeeds.
inline constexpr AudioUnitPropertyID kAudioDevicePropertyDeviceIsAlive = 0x6C69766E; // 'livn'
/// A device unit's latency (UInt32 frames at the device's rate; global scope, read-only): for an
/// output unit the time from its renderer's producing a sample to the device's playing it, for an
/// input unit from the device's recording a sample to the unit's having it, as the sound system
/// counts them at the moment of the read. 0 while the device is not open. Read it on the
/// controlling thread: it asks the sound server.
inline constexpr AudioUnitPropertyID kAudioDevicePropertyLatency = 0x6C746E63; // 'ltnc'
/// An input unit's recorded frames that nobody has rendered yet (UInt32; global scope, read-only).
inline constexpr AudioUnitPropertyID kAudioInputUnitProperty_FramesAvailable = 0x61766C62; // 'avlb'
/// An input unit's recorded frames lost since its start because nobody rendered them in time
/// (UInt32; global scope, read-only).
inline constexpr AudioUnitPropertyID kAudioInputUnitProperty_FramesDropped = 0x64726F70; // 'drop'

inline constexpr AudioUnitParameterID kHALOutputParam_Volume = 14;

/// Parameter units and flags (the subset our units use).
inline constexpr UInt32 kAudioUnitParameterUnit_Generic = 0;
inline constexpr UInt32 kAudioUnitParameterUnit_Indexed = 1;
inline constexpr UInt32 kAudioUnitParameterUnit_Boolean = 2;
inline constexpr UInt32 kAudioUnitParameterUnit_Percent = 3;
inline constexpr UInt32 kAudioUnitParameterUnit_Seconds = 4;
inline constexpr UInt32 kAudioUnitParameterUnit_SampleFrames = 5;
inline constexpr UInt32 kAudioUnitParameterUnit_Hertz = 8;
inline constexpr UInt32 kAudioUnitParameterUnit_Decibels = 13;
inline constexpr UInt32 kAudioUnitParameterUnit_LinearGain = 14;
inline constexpr UInt32 kAudioUnitParameterUnit_Milliseconds = 24;
inline constexpr UInt32 kAudioUnitParameterUnit_Ratio = 25;

inline constexpr UInt32 kAudioUnitParameterFlag_IsReadable = 1u << 30;
inline constexpr UInt32 kAudioUnitParameterFlag_IsWritable = 1u << 31;

/// Component types, subtypes and the manufacturer of the built-in units.
inline constexpr OSType kAudioUnitType_Output = 0x61756F75;         // 'auou'
inline constexpr OSType kAudioUnitType_MusicDevice = 0x61756D75;    // 'aumu'
inline constexpr OSType kAudioUnitType_MusicEffect = 0x61756D66;    // 'aumf'
inline constexpr OSType kAudioUnitType_FormatConverter = 0x61756663; // 'aufc'
inline constexpr OSType kAudioUnitType_Effect = 0x61756678;         // 'aufx'
inline constexpr OSType kAudioUnitType_Mixer = 0x61756D78;          // 'aumx'
inline constexpr OSType kAudioUnitType_Panner = 0x6175706E;         // 'aupn'
inline constexpr OSType kAudioUnitType_OfflineEffect = 0x61756F6C;  // 'auol'
inline constexpr OSType kAudioUnitType_Generator = 0x6175676E;      // 'augn'

inline constexpr OSType kAudioUnitSubType_HALOutput = 0x6168616C;     // 'ahal'
inline constexpr OSType kAudioUnitSubType_DefaultOutput = 0x64656620; // 'def '
inline constexpr OSType kAudioUnitSubType_SystemOutput = 0x73797320;  // 'sys '
inline constexpr OSType kAudioUnitSubType_GenericOutput = 0x67656E72; // 'genr'
/// Sonarith's device input unit (type kAudioUnitType_Generator): records from an input device;
/// SRInputUnit (Sonarith.h) says how it is used.
inline constexpr OSType kAudioUnitSubType_DeviceInput = 0x61696E70; // 'ainp'

inline constexpr OSType kAudioUnitManufacturer_Apple = 0x6170706C; // 'appl'

// ---- Graphs ----------------------------------------------------------------------------------

class AudioGraph;
using AUGraph = AudioGraph*;
using AUNode = SInt32;

/// One connection as the service reports it.
struct AudioUnitNodeConnection {
    AUNode sourceNode;
    UInt32 sourceOutputNumber;
    AUNode destNode;
    UInt32 destInputNumber;
};
static_assert(sizeof(AudioUnitNodeConnection) == 16);

// ---- Components --------------------------------------------------------------------------------

struct ComponentRecord;
using Component = const ComponentRecord*;

/// Relocatable blocks of bytes, as component information fills them.
using Handle = char**;

} // namespace sonarith::detail
