#pragma once

/// @file
/// The plain records that audio units and graphs exchange with their callers: stream
/// descriptions, buffer lists, time stamps, component descriptions, render callbacks, parameter
/// information and the codes of properties, scopes and unit types.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

/// The plain records, codes and statuses that units, graphs and files exchange with their
/// callers. They keep the C shapes and names of the Mac's audio services (field names and layouts
/// follow Core Audio's; references that Core Audio stores in 4 bytes are pointers here), so they
/// live apart from the library's classes; a program names them as
/// sonarith::detail::AudioBufferList and so on, or with a using-directive in its own source files.
/// The records are plain data: whoever makes one owns it.
namespace sonarith::detail {

using OSStatus = int32_t; ///< A status: 0 (noErr) for success, otherwise a code of SonarithStatus.h.
using OSType = uint32_t;  ///< A four-character code (see sonarith::fourcc()).
using UInt32 = uint32_t;  ///< Unsigned 32-bit integer.
using SInt32 = int32_t;   ///< Signed 32-bit integer.
using Float32 = float;    ///< 32-bit float.
using Float64 = double;   ///< 64-bit float.
using Boolean = uint8_t;  ///< A one-byte truth value: 0 is false, anything else true.

// ---- Stream formats ----------------------------------------------------------------------------

/// One audio stream format, 40 bytes, all fields in the host's byte order.
struct AudioStreamBasicDescription {
    Float64 mSampleRate;      ///< Frames per second.
    UInt32 mFormatID;         ///< The kind of data: kAudioFormatLinearPCM, or a codec's code.
    UInt32 mFormatFlags;      ///< kAudioFormatFlag bits: sample type, byte order, interleaving.
    UInt32 mBytesPerPacket;   ///< Bytes of one packet; 0 when packets vary in size.
    UInt32 mFramesPerPacket;  ///< Frames in one packet: 1 for linear PCM.
    UInt32 mBytesPerFrame;    ///< Bytes of one frame in one buffer (one channel's when not interleaved).
    UInt32 mChannelsPerFrame; ///< Channels.
    UInt32 mBitsPerChannel;   ///< Bits of one sample.
    UInt32 mReserved;         ///< Always 0.
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

inline constexpr UInt32 kAudioFormatLinearPCM = 0x6C70636D; ///< 'lpcm': uncompressed samples.

inline constexpr UInt32 kAudioFormatFlagIsFloat = 1u << 0;          ///< Samples are floats, else integers.
inline constexpr UInt32 kAudioFormatFlagIsBigEndian = 1u << 1;      ///< Samples are big-endian.
inline constexpr UInt32 kAudioFormatFlagIsSignedInteger = 1u << 2;  ///< Integer samples are signed.
inline constexpr UInt32 kAudioFormatFlagIsPacked = 1u << 3;         ///< Samples fill their bytes.
inline constexpr UInt32 kAudioFormatFlagIsAlignedHigh = 1u << 4;    ///< Unpacked samples use the high bits.
inline constexpr UInt32 kAudioFormatFlagIsNonInterleaved = 1u << 5; ///< One buffer per channel.
inline constexpr UInt32 kAudioFormatFlagIsNonMixable = 1u << 6;     ///< The stream must not be mixed.
///@{

/// The kAudioFormatFlag bit of the same name.
inline constexpr UInt32 kLinearPCMFormatFlagIsFloat = kAudioFormatFlagIsFloat;
inline constexpr UInt32 kLinearPCMFormatFlagIsBigEndian = kAudioFormatFlagIsBigEndian;
inline constexpr UInt32 kLinearPCMFormatFlagIsSignedInteger = kAudioFormatFlagIsSignedInteger;
inline constexpr UInt32 kLinearPCMFormatFlagIsPacked = kAudioFormatFlagIsPacked;
inline constexpr UInt32 kLinearPCMFormatFlagIsAlignedHigh = kAudioFormatFlagIsAlignedHigh;
inline constexpr UInt32 kLinearPCMFormatFlagIsNonInterleaved = kAudioFormatFlagIsNonInterleaved;
///@}
/// The host's byte order: no flag (the hosts Sonarith runs on are little-endian).
inline constexpr UInt32 kAudioFormatFlagsNativeEndian = 0;
/// Packed floats in the host's byte order, the sample type of the units' canonical format.
inline constexpr UInt32 kAudioFormatFlagsNativeFloatPacked =
    kAudioFormatFlagIsFloat | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsPacked;

// ---- Buffers and time --------------------------------------------------------------------------

/// One buffer of samples; the caller owns the memory mData points to.
struct AudioBuffer {
    UInt32 mNumberChannels; ///< Interleaved channels in the buffer (1 when not interleaved).
    UInt32 mDataByteSize;   ///< Bytes the buffer holds: its room when asked to fill, then what was filled.
    void* mData;            ///< The samples.
};

/// A variable-length record: mNumberBuffers buffers follow one another. Make lists with more than
/// one buffer with AudioBufferListSize() bytes of storage.
struct AudioBufferList {
    UInt32 mNumberBuffers;  ///< Buffers that follow.
    AudioBuffer mBuffers[1]; ///< The first of them; the others follow it in memory.
};

/// Bytes needed for a buffer list of n buffers.
constexpr std::size_t AudioBufferListSize(UInt32 n) {
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (n == 0 ? 1 : n);
}

/// A SMPTE time, carried in time stamps; Sonarith neither sets nor reads it.
struct SMPTETime {
    int16_t mSubframes;       ///< Subframes into the frame.
    int16_t mSubframeDivisor; ///< Subframes per frame.
    UInt32 mCounter;          ///< Frames counted.
    UInt32 mType;             ///< The SMPTE kind (frame rate).
    UInt32 mFlags;            ///< Which fields are valid.
    int16_t mHours;           ///< Hours.
    int16_t mMinutes;         ///< Minutes.
    int16_t mSeconds;         ///< Seconds.
    int16_t mFrames;          ///< Frames.
};

/// When a render request's audio is; mFlags says which fields hold a time.
struct AudioTimeStamp {
    Float64 mSampleTime;      ///< The first frame's position, in frames.
    uint64_t mHostTime;       ///< The host's clock at the first frame.
    Float64 mRateScalar;      ///< The device's rate against its nominal rate.
    uint64_t mWordClockTime;  ///< A word clock's time.
    SMPTETime mSMPTETime;     ///< A SMPTE time.
    UInt32 mFlags;            ///< kAudioTimeStamp...Valid bits.
    UInt32 mReserved;         ///< Always 0.
};

inline constexpr UInt32 kAudioTimeStampSampleTimeValid = 1u << 0; ///< mSampleTime holds a time.
inline constexpr UInt32 kAudioTimeStampHostTimeValid = 1u << 1;   ///< mHostTime holds a time.
inline constexpr UInt32 kAudioTimeStampRateScalarValid = 1u << 2; ///< mRateScalar holds a value.

// ---- Components ---------------------------------------------------------------------------------

/// What a component is: 0 in type, subtype or manufacturer matches any value in a search, and
/// the flags are compared under the flags mask.
struct ComponentDescription {
    OSType componentType;         ///< The kind of unit, a kAudioUnitType_ code.
    OSType componentSubType;      ///< Which unit of its kind, e.g. kAudioUnitSubType_Delay.
    OSType componentManufacturer; ///< Who makes it: kAudioUnitManufacturer_Apple for the built-in units.
    UInt32 componentFlags;        ///< Flags, compared under a search's mask.
    UInt32 componentFlagsMask;    ///< In a search: the flag bits to compare; 0 in a component's own.
};
static_assert(sizeof(ComponentDescription) == 20);
using AudioComponentDescription = ComponentDescription; ///< The newer name of the same record.

// ---- Audio units --------------------------------------------------------------------------------

class AudioUnitInstance;
/// An open unit of the audio unit services, as Sonarith::coreAudioUnit() gives it: a handle to
/// pass back to the library, never to look into.
using AudioUnit = AudioUnitInstance*;
using ComponentInstance = AudioUnitInstance*; ///< The same handle, as the component services name it.

using AudioUnitPropertyID = UInt32;        ///< A property's ID, a kAudioUnitProperty_ code.
using AudioUnitScope = UInt32;             ///< A scope: kAudioUnitScope_Global, _Input or _Output.
using AudioUnitElement = UInt32;           ///< An element (a bus) within a scope.
using AudioUnitParameterID = UInt32;       ///< A parameter's ID, unique within its unit.
using AudioUnitParameterValue = Float32;   ///< A parameter's value.
using AudioUnitRenderActionFlags = UInt32; ///< kAudioUnitRenderAction_ bits of a render request.

/// The call comes before the unit renders.
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PreRender = 1u << 2;
/// The call comes after the unit rendered.
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRender = 1u << 3;
/// The rendered buffers hold silence only.
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_OutputIsSilence = 1u << 4;

/// A function that renders a unit's input: called with the reference registered with it, the
/// request's flags, time stamp, bus and frame count, and the buffers to fill; returns a status.
using AURenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                      UInt32 inNumberFrames, AudioBufferList* ioData);

/// A render callback and its reference, as kAudioUnitProperty_SetRenderCallback takes them.
struct AURenderCallbackStruct {
    AURenderCallback inputProc; ///< The callback; null takes the input's callback away.
    void* inputProcRefCon;      ///< Handed back to the callback with every request.
};

/// A function told of a property change: its reference, the unit, and the property's ID, scope
/// and element.
using AudioUnitPropertyListenerProc = void (*)(void* inRefCon, AudioUnit inUnit,
                                               AudioUnitPropertyID inID, AudioUnitScope inScope,
                                               AudioUnitElement inElement);

/// The description of one parameter. unitName and cfNameString are text pointers owned by the
/// unit (they live as long as it does); name is the fixed, zero-terminated text.
struct AudioUnitParameterInfo {
    char name[52];                        ///< The name, cut to 51 bytes and zero-terminated.
    const char* unitName;                 ///< A name for the unit of measure, or null.
    UInt32 clumpID;                       ///< A group of related parameters; 0 when none.
    const char* cfNameString;             ///< The whole name.
    UInt32 unit;                          ///< A kAudioUnitParameterUnit_ code.
    AudioUnitParameterValue minValue;     ///< The smallest value.
    AudioUnitParameterValue maxValue;     ///< The largest value.
    AudioUnitParameterValue defaultValue; ///< The value of a new unit.
    UInt32 flags;                         ///< kAudioUnitParameterFlag_ bits.
};

/// Connection of one unit's output bus to another unit's input bus (property 1).
struct AudioUnitConnection {
    AudioUnit sourceAudioUnit; ///< The unit whose output feeds the input; null ends the connection.
    UInt32 sourceOutputNumber; ///< Its output bus.
    UInt32 destInputNumber;    ///< The input bus fed.
};

inline constexpr AudioUnitScope kAudioUnitScope_Global = 0; ///< What belongs to the unit as a whole.
inline constexpr AudioUnitScope kAudioUnitScope_Input = 1;  ///< The unit's input buses.
inline constexpr AudioUnitScope kAudioUnitScope_Output = 2; ///< The unit's output buses.

/// An AudioUnitConnection that feeds an input bus (input scope).
inline constexpr AudioUnitPropertyID kAudioUnitProperty_MakeConnection = 1;
/// A bus's rate (Float64; input or output scope).
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SampleRate = 2;
/// The IDs of the parameters of a scope and element (UInt32 each; read-only).
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterList = 3;
/// A parameter's AudioUnitParameterInfo (global scope, the parameter's ID as element; read-only).
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterInfo = 4;
/// A bus's AudioStreamBasicDescription (input or output scope).
inline constexpr AudioUnitPropertyID kAudioUnitProperty_StreamFormat = 8;
/// The number of buses of a scope (UInt32; writable where a unit's bus count can change).
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ElementCount = 11;
/// The delay the unit adds, in seconds (Float64; global scope, read-only).
inline constexpr AudioUnitPropertyID kAudioUnitProperty_Latency = 12;
/// The most frames one render asks for (UInt32; global scope; set before initializing).
inline constexpr AudioUnitPropertyID kAudioUnitProperty_MaximumFramesPerSlice = 14;
/// An AURenderCallbackStruct that feeds an input bus (input scope).
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SetRenderCallback = 23;
/// The device an output unit plays through (UInt32 device ID; global scope; see
/// SROutputUnit::outputDevices()).
inline constexpr AudioUnitPropertyID kAudioOutputUnitProperty_CurrentDevice = 2000;
/// Whether an output unit runs (UInt32, 1 or 0; global scope, read-only).
inline constexpr AudioUnitPropertyID kAudioOutputUnitProperty_IsRunning = 2001;
/// The frames of one device buffer (UInt32, 16 to 8192; global scope).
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

/// An output unit's volume, a linear gain from 0 to 1 (global scope).
inline constexpr AudioUnitParameterID kHALOutputParam_Volume = 14;

/// @name Parameter units and flags
/// The subset our units use.
///@{
inline constexpr UInt32 kAudioUnitParameterUnit_Generic = 0;      ///< A plain number.
inline constexpr UInt32 kAudioUnitParameterUnit_Indexed = 1;      ///< One of a list of choices.
inline constexpr UInt32 kAudioUnitParameterUnit_Boolean = 2;      ///< 0 or 1.
inline constexpr UInt32 kAudioUnitParameterUnit_Percent = 3;      ///< Percent.
inline constexpr UInt32 kAudioUnitParameterUnit_Seconds = 4;      ///< Seconds.
inline constexpr UInt32 kAudioUnitParameterUnit_SampleFrames = 5; ///< Frames.
inline constexpr UInt32 kAudioUnitParameterUnit_Hertz = 8;        ///< Hertz.
inline constexpr UInt32 kAudioUnitParameterUnit_Decibels = 13;    ///< Decibels.
inline constexpr UInt32 kAudioUnitParameterUnit_LinearGain = 14;  ///< A factor the samples are multiplied by.
inline constexpr UInt32 kAudioUnitParameterUnit_Milliseconds = 24; ///< Milliseconds.
inline constexpr UInt32 kAudioUnitParameterUnit_Ratio = 25;       ///< A ratio.

inline constexpr UInt32 kAudioUnitParameterFlag_IsReadable = 1u << 30; ///< The value can be read.
inline constexpr UInt32 kAudioUnitParameterFlag_IsWritable = 1u << 31; ///< The value can be set.
///@}

/// @name Component types, subtypes and the manufacturer of the built-in units
///@{
inline constexpr OSType kAudioUnitType_Output = 0x61756F75;          ///< 'auou': output units
inline constexpr OSType kAudioUnitType_MusicDevice = 0x61756D75;     ///< 'aumu': instruments
inline constexpr OSType kAudioUnitType_MusicEffect = 0x61756D66;     ///< 'aumf': effects with note input
inline constexpr OSType kAudioUnitType_FormatConverter = 0x61756663; ///< 'aufc': format converters
inline constexpr OSType kAudioUnitType_Effect = 0x61756678;          ///< 'aufx': effects
inline constexpr OSType kAudioUnitType_Mixer = 0x61756D78;           ///< 'aumx': mixers
inline constexpr OSType kAudioUnitType_Panner = 0x6175706E;          ///< 'aupn': panners
inline constexpr OSType kAudioUnitType_OfflineEffect = 0x61756F6C;   ///< 'auol': offline effects
inline constexpr OSType kAudioUnitType_Generator = 0x6175676E;       ///< 'augn': generators

inline constexpr OSType kAudioUnitSubType_HALOutput = 0x6168616C;     ///< 'ahal': a chosen output device
inline constexpr OSType kAudioUnitSubType_DefaultOutput = 0x64656620; ///< 'def ': the default output device
inline constexpr OSType kAudioUnitSubType_SystemOutput = 0x73797320;  ///< 'sys ': the system's output device
inline constexpr OSType kAudioUnitSubType_GenericOutput = 0x67656E72; ///< 'genr': renders without a device
/// 'ainp': Sonarith's device input unit (type kAudioUnitType_Generator), which records from an
/// input device; SRInputUnit (Sonarith.h) says how it is used.
inline constexpr OSType kAudioUnitSubType_DeviceInput = 0x61696E70;

inline constexpr OSType kAudioUnitManufacturer_Apple = 0x6170706C; ///< 'appl': the built-in units
///@}

// ---- Graphs ----------------------------------------------------------------------------------

class AudioGraph;
/// A graph of the graph service, as SonarithGraph::coreAudioGraph() gives it: a handle to pass
/// back to the library, never to look into.
using AUGraph = AudioGraph*;
using AUNode = SInt32; ///< A node's number within its graph.

/// One connection as the service reports it.
struct AudioUnitNodeConnection {
    AUNode sourceNode;         ///< The node whose output is connected.
    UInt32 sourceOutputNumber; ///< Its output bus.
    AUNode destNode;           ///< The node whose input it feeds.
    UInt32 destInputNumber;    ///< That input bus.
};
static_assert(sizeof(AudioUnitNodeConnection) == 16);

// ---- Components --------------------------------------------------------------------------------

struct ComponentRecord;
/// An installed component, as SonarithComponent::component() gives it: valid for the life of
/// the process, a handle to pass back to the library, never to look into.
using Component = const ComponentRecord*;

/// Relocatable blocks of bytes, as component information fills them.
using Handle = char**;

} // namespace sonarith::detail
