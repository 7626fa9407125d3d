// The multichannel mixer: sums any number of inputs, each with its volume, into one output with
// an output volume. Inputs without a source, switched off, or failing to render add nothing.
#include <algorithm>
#include <cstring>
#include <vector>

#include "sonarith/platform/AudioUnitInstance.h"
#include "sonarith/platform/ComponentRegistry.h"
#include "sonarith/platform/EffectUnit.h"
#include "sonarith/units/ProcessingUnits.h"
#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

namespace {

constexpr UInt32 kDefaultInputs = 8;

// initialize() caches the addresses of the volume and enable atomics and sizes the buffers, so
// that renderOutput() itself needs no parameter lookup and no allocation.
class MixerUnit : public AudioUnitInstance {
public:
    explicit MixerUnit(const ComponentDescription& d) : AudioUnitInstance(d, kDefaultInputs, 1) {
        addParameter(kAudioUnitScope_Output, 0, kMultiChannelMixerParam_Volume, "Volume",
                     kAudioUnitParameterUnit_LinearGain, 0, 1, 1);
        addInputParameters();
    }

    OSStatus getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32* outSize, Boolean* outWritable) override {
        // The base class checks and answers first; its answer is changed just for the input
        // element count, which setProperty() below accepts.
        OSStatus s = AudioUnitInstance::getPropertyInfo(id, scope, element, outSize, outWritable);
        if (s == noErr && id == kAudioUnitProperty_ElementCount && scope == kAudioUnitScope_Input &&
            outWritable)
            *outWritable = 1;
        return s;
    }

    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size) override {
        if (id != kAudioUnitProperty_ElementCount || scope != kAudioUnitScope_Input)
            return AudioUnitInstance::setProperty(id, scope, element, data, size);
        if (!data || size != sizeof(UInt32)) return kAudioUnitErr_InvalidPropertyValue;
        // renderOutput() indexes _volumes and _enables by bus, and both are filled in
        // initialize(). A bus added later would read past their ends.
        if (isInitialized()) return kAudioUnitErr_Initialized;
        UInt32 count;
        std::memcpy(&count, data, sizeof count);
        // 1 to 4096 buses are accepted; 0 is refused.
        if (count == 0 || count > 4096) return kAudioUnitErr_InvalidPropertyValue;
        setInputBusCount(count);
        addInputParameters();
        notifyPropertyChanged(id, scope, element);
        return noErr;
    }

    OSStatus initialize() override {
        const auto& out = outputFormat(0);
        UInt32 widest = out.mChannelsPerFrame;
        // Samples are added without conversion, so the rates must be equal, and an input must be
        // mono or as wide as the output. With a stereo output, 1 and 2 channels pass and 3 fail.
        for (UInt32 b = 0; b < inputBusCount(); ++b) {
            const auto& in = inputFormat(b);
            if (in.mSampleRate != out.mSampleRate ||
                (in.mChannelsPerFrame != 1 && in.mChannelsPerFrame != out.mChannelsPerFrame))
                return kAudioUnitErr_FormatNotSupported;
            widest = std::max(widest, in.mChannelsPerFrame);
        }
        const UInt32 frames = maximumFramesPerSlice();
        // One run of maximumFramesPerSlice() floats for each channel of the widest bus: 2 channels
        // at 512 frames take 1024 floats, and channel 1 starts at float 512. The inputs use it one
        // after another.
        _scratch.assign(std::size_t(widest) * frames, 0.0f);
        _list.assign(AudioBufferListSize(widest), 0);
        // Emptied first, so that after a second initialize() entry b still belongs to bus b.
        _volumes.clear();
        _enables.clear();
        for (UInt32 b = 0; b < inputBusCount(); ++b) {
            _volumes.push_back(parameterStorage(kAudioUnitScope_Input, b, kMultiChannelMixerParam_Volume));
            _enables.push_back(parameterStorage(kAudioUnitScope_Input, b, kMultiChannelMixerParam_Enable));
        }
        _outputVolume = parameterStorage(kAudioUnitScope_Output, 0, kMultiChannelMixerParam_Volume);
        return AudioUnitInstance::initialize();
    }

protected:
    OSStatus validateFormat(AudioUnitScope scope, AudioUnitElement element,
                            const AudioStreamBasicDescription& format) override {
        // The buffers and the checks in initialize() hold for the formats seen there, so these
        // stay fixed until the unit is uninitialized.
        if (isInitialized()) return kAudioUnitErr_Initialized;
        if (OSStatus s = AudioUnitInstance::validateFormat(scope, element, format)) return s;
        // renderOutput() treats each buffer as one channel of 32-bit floats, so other layouts are
        // turned away here.
        return (format.mFormatFlags & kAudioFormatFlagIsFloat) &&
                       (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) &&
                       format.mBitsPerChannel == 32
                   ? noErr
                   : kAudioUnitErr_FormatNotSupported;
    }

    OSStatus renderOutput(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32,
                          UInt32 frames, AudioBufferList* ioData) override {
        if (!isInitialized()) return kAudioUnitErr_Uninitialized;
        const UInt32 channels = outputFormat(0).mChannelsPerFrame;
        if (ioData->mNumberBuffers != channels) return kAudioUnitErr_FormatNotSupported;
        // The inputs are added onto the output, so it must start at zero; without an active input
        // it stays silent. A buffer of 512 frames needs at least 2048 bytes.
        for (UInt32 c = 0; c < channels; ++c) {
            if (!ioData->mBuffers[c].mData || ioData->mBuffers[c].mDataByteSize < frames * 4)
                return paramErr;
            std::fill_n(static_cast<float*>(ioData->mBuffers[c].mData), frames, 0.0f);
            ioData->mBuffers[c].mDataByteSize = frames * 4;
        }
        auto* list = reinterpret_cast<AudioBufferList*>(_list.data());
        // Channels lie this far apart in _scratch even for shorter slices, so frames must not
        // exceed it.
        const UInt32 stride = maximumFramesPerSlice();
        for (UInt32 b = 0; b < inputBusCount(); ++b) {
            // The switch is stored as a float, with 0.5 and above meaning on. A bus that is off is
            // skipped before the pull, so its source is not asked for this slice.
            if (_enables[b]->load(std::memory_order_relaxed) < 0.5f || !inputHasSource(b)) continue;
            const float volume = _volumes[b]->load(std::memory_order_relaxed);
            const UInt32 inChannels = inputFormat(b).mChannelsPerFrame;
            list->mNumberBuffers = inChannels;
            // Filled in again for each bus, because the previous pull may have changed the sizes
            // or pointers.
            for (UInt32 c = 0; c < inChannels; ++c)
                list->mBuffers[c] = {1, frames * 4, _scratch.data() + std::size_t(c) * stride};
            AudioUnitRenderActionFlags inFlags = 0;
            // A failed pull, or one that changes the number of buffers, drops this bus for the
            // slice; the others are still mixed and the render still succeeds.
            if (pullInput(b, &inFlags, ts, frames, list) != noErr || list->mNumberBuffers != inChannels)
                continue;
            for (UInt32 c = 0; c < channels; ++c) {
                // A mono input feeds every output channel at the same volume.
                const AudioBuffer& src = list->mBuffers[inChannels == 1 ? 0 : c];
                if (!src.mData) continue;
                // The byte size tells how much was delivered: 1024 bytes add 256 frames, even if
                // 512 were asked for.
                const UInt32 n = std::min(frames, src.mDataByteSize / 4);
                const auto* in = static_cast<const float*>(src.mData);
                auto* out = static_cast<float*>(ioData->mBuffers[c].mData);
                for (UInt32 i = 0; i < n; ++i) out[i] += volume * in[i];
            }
        }
        (void)flags;
        // Read once, so that one value scales the whole slice on all channels.
        const float outVolume = _outputVolume->load(std::memory_order_relaxed);
        if (outVolume != 1.0f)
            for (UInt32 c = 0; c < channels; ++c) {
                auto* out = static_cast<float*>(ioData->mBuffers[c].mData);
                for (UInt32 i = 0; i < frames; ++i) out[i] *= outVolume;
            }
        return noErr;
    }

private:
    // Goes over all buses, the existing ones included, so it serves both the constructor and a
    // changed bus count.
    void addInputParameters() {
        for (UInt32 b = 0; b < inputBusCount(); ++b) {
            addParameter(kAudioUnitScope_Input, b, kMultiChannelMixerParam_Volume, "Volume",
                         kAudioUnitParameterUnit_LinearGain, 0, 1, 1);
            addParameter(kAudioUnitScope_Input, b, kMultiChannelMixerParam_Enable, "Enable",
                         kAudioUnitParameterUnit_Boolean, 0, 1, 1);
        }
    }

    std::vector<float> _scratch;
    std::vector<unsigned char> _list;
    // Indexed by input bus. The pointers are not owned here, and initialize() fetches them anew.
    std::vector<std::atomic<float>*> _volumes, _enables;
    std::atomic<float>* _outputVolume = nullptr;
};

OSStatus makeMixer(const ComponentDescription& d, std::unique_ptr<AudioUnitInstance>& unit) {
    unit = std::make_unique<MixerUnit>(d);
    return noErr;
}

const ComponentRegistration kMixer(
    {kAudioUnitType_Mixer, kAudioUnitSubType_MultiChannelMixer, kAudioUnitManufacturer_Apple, 0, 0},
    "Sonarith: Multichannel Mixer", "Sums any number of inputs, each with its volume", makeMixer);

} // namespace

} // namespace sonarith::detail
