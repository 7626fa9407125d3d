#pragma once

/// @file
/// The built-in processing units, under Core Audio's codes (manufacturer 'appl'), and the IDs of
/// their parameters. Every unit processes 32-bit float samples, one buffer per channel (the
/// canonical format), except the converter, which takes any packed linear PCM on either side.
///
/// @verbatim
///   mixer      'aumx' 'mcmx'  any number of inputs (kAudioUnitProperty_ElementCount at input
///                             scope, 8 by default); a volume and an on/off switch per input, an
///                             output volume. Mono inputs feed every output channel.
///   converter  'aufc' 'conv'  sample type, channel count and rate between its input and output
///                             formats (rates through libsoxr). 1 to n channels copies, n to 1
///                             averages, otherwise channels map in order.
///   low-pass   'aufx' 'lpas'  second-order low-pass: cutoff, resonance
///   high-pass  'aufx' 'hpas'  second-order high-pass: cutoff, resonance
///   delay      'aufx' 'dely'  wet/dry mix, delay time, feedback
///   limiter    'aufx' 'lmtr'  look-ahead peak limiter: attack, decay, pre-gain, ceiling
/// @endverbatim
///
/// Effects keep one format on both sides: setting either sets both. Formats are set before the
/// unit is initialized. Parameters may change at any time, from any thread; values outside a
/// parameter's range are clamped to it. Rendering allocates nothing and takes no lock.

#include "sonarith/units/AudioTypes.h"

namespace sonarith::detail {

inline constexpr OSType kAudioUnitSubType_MultiChannelMixer = 0x6D636D78; ///< 'mcmx': the mixer
inline constexpr OSType kAudioUnitSubType_AUConverter = 0x636F6E76;       ///< 'conv': the format converter
inline constexpr OSType kAudioUnitSubType_LowPassFilter = 0x6C706173;     ///< 'lpas': the low-pass filter
inline constexpr OSType kAudioUnitSubType_HighPassFilter = 0x68706173;    ///< 'hpas': the high-pass filter
inline constexpr OSType kAudioUnitSubType_Delay = 0x64656C79;             ///< 'dely': the delay
inline constexpr OSType kAudioUnitSubType_PeakLimiter = 0x6C6D7472;       ///< 'lmtr': the peak limiter

///@{

/// Mixer: volume (linear gain 0 to 1) at input scope per bus and at output scope, bus 0; enable
/// (boolean) at input scope per bus.
inline constexpr AudioUnitParameterID kMultiChannelMixerParam_Volume = 0;
inline constexpr AudioUnitParameterID kMultiChannelMixerParam_Enable = 1;
///@}

///@{

/// Low-pass and high-pass: cutoff in Hz (10 to 20000, default 6900); resonance in dB (-20 to 40,
/// default 0) is the gain at the cutoff above that of the flat (Butterworth) response, which
/// is 3 dB down there.
inline constexpr AudioUnitParameterID kLowPassParam_CutoffFrequency = 0;
inline constexpr AudioUnitParameterID kLowPassParam_Resonance = 1;
inline constexpr AudioUnitParameterID kHipassParam_CutoffFrequency = 0;
inline constexpr AudioUnitParameterID kHipassParam_Resonance = 1;
///@}

///@{

/// Delay: wet/dry mix in percent (0 to 100, default 50), delay time in seconds (0 to 2,
/// default 1), feedback in percent (-99.9 to 99.9, default 50).
inline constexpr AudioUnitParameterID kDelayParam_WetDryMix = 0;
inline constexpr AudioUnitParameterID kDelayParam_DelayTime = 1;
inline constexpr AudioUnitParameterID kDelayParam_Feedback = 2;
///@}

///@{

/// Peak limiter: attack (look-ahead) in seconds (0.001 to 0.03, default 0.012), decay in seconds
/// (0.001 to 0.06, default 0.024), pre-gain in dB (-40 to 40, default 0), ceiling in dB (-40 to 0,
/// default 0). The output never exceeds the ceiling; it lags the input by the attack time.
inline constexpr AudioUnitParameterID kLimiterParam_AttackTime = 0;
inline constexpr AudioUnitParameterID kLimiterParam_DecayTime = 1;
inline constexpr AudioUnitParameterID kLimiterParam_PreGain = 2;
inline constexpr AudioUnitParameterID kLimiterParam_Ceiling = 3;
///@}

} // namespace sonarith::detail
