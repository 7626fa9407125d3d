/*
 * Keeps both sides of an in-place effect in one float format and takes each render call through
 * the same steps. A format set on one side is copied to the other, initialize sizes and clears the
 * subclass's state from the output format, and renderOutput pulls the input into the caller's own
 * buffers before process works on them there. Formats are refused once the unit is initialized,
 * because _channels and the subclass's state were sized for the earlier one.
 */
#include "sonarith/platform/EffectUnit.h"

#include <algorithm>

#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

bool EffectUnit::isCanonical(const AudioStreamBasicDescription& f) {
    return isPlayablePCM(f) && (f.mFormatFlags & kAudioFormatFlagIsFloat) &&
           (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) && f.mBitsPerChannel == 32;
}

OSStatus EffectUnit::validateFormat(AudioUnitScope, AudioUnitElement,
                                    const AudioStreamBasicDescription& format) {
    if (isInitialized()) return kAudioUnitErr_Initialized;
    return isCanonical(format) ? noErr : kAudioUnitErr_FormatNotSupported;
}

void EffectUnit::formatChanged(AudioUnitScope scope, AudioUnitElement element) {
    const AudioUnitScope other =
        scope == kAudioUnitScope_Input ? kAudioUnitScope_Output : kAudioUnitScope_Input;
    storeFormat(other, element,
                scope == kAudioUnitScope_Input ? inputFormat(element) : outputFormat(element));
    notifyPropertyChanged(kAudioUnitProperty_StreamFormat, other, element);
}

OSStatus EffectUnit::initialize() {
    const auto& f = outputFormat(0);
    _rate = f.mSampleRate;
    _channels.assign(f.mChannelsPerFrame, nullptr);
    prepare(f.mChannelsPerFrame, f.mSampleRate, maximumFramesPerSlice());
    clear();
    return AudioUnitInstance::initialize();
}

OSStatus EffectUnit::reset(AudioUnitScope scope, AudioUnitElement element) {
    if (OSStatus s = checkScopeElement(scope, element)) return s;
    // Before initialize the state has no size yet, and initialize clears it anyway.
    if (isInitialized()) clear();
    return noErr;
}

OSStatus EffectUnit::renderOutput(AudioUnitRenderActionFlags* ioActionFlags,
                                  const AudioTimeStamp* inTimeStamp, UInt32, UInt32 frames,
                                  AudioBufferList* ioData) {
    if (!isInitialized()) return kAudioUnitErr_Uninitialized;
    const UInt32 channels = UInt32(_channels.size());
    if (ioData->mNumberBuffers != channels) return kAudioUnitErr_FormatNotSupported;
    for (UInt32 c = 0; c < channels; ++c) {
        // A sample takes 4 bytes, so 512 frames need 2048 bytes in each buffer.
        if (!ioData->mBuffers[c].mData || ioData->mBuffers[c].mDataByteSize < frames * 4)
            return paramErr;
        ioData->mBuffers[c].mDataByteSize = frames * 4;
    }
    if (OSStatus s = pullInput(0, ioActionFlags, inTimeStamp, frames, ioData)) return s;
    for (UInt32 c = 0; c < channels; ++c) {
        auto* p = static_cast<float*>(ioData->mBuffers[c].mData);
        // What the input did not deliver is silence.
        const UInt32 got = std::min(frames, ioData->mBuffers[c].mDataByteSize / 4);
        // The size is read again after the pull: if 1024 bytes came for 512 frames, got is 256 and
        // frames 256 to 511 become zero.
        std::fill(p + got, p + frames, 0.0f);
        ioData->mBuffers[c].mDataByteSize = frames * 4;
        _channels[c] = p;
    }
    process(_channels.data(), channels, frames);
    return noErr;
}

} // namespace sonarith::detail
