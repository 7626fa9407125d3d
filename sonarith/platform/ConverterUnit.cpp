// The format converter: any packed linear PCM in, any out. Each buffer is pulled in the input
// format, turned into 64-bit float frames with the output's channel count (so that 32-bit integers
// and 64-bit floats pass unchanged), resampled by libsoxr when the rates differ, and written in
// the output format.
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "sonarith/platform/AudioUnitInstance.h"
#include "sonarith/platform/ComponentRegistry.h"
#include "sonarith/units/ProcessingUnits.h"
#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

namespace {

// The input buffers must hold at least this many frames even when the largest slice is smaller,
// because supply() pulls this much each time.
constexpr UInt32 kInputChunk = 256; // input frames pulled at a time while resampling

// Reads and writes samples of one packed PCM layout.
struct Layout {
    // For non-interleaved formats mBytesPerFrame covers a single channel, so `frameBytes` is the
    // frame size within one buffer, not across all channels.
    explicit Layout(const AudioStreamBasicDescription& f)
        : isFloat(f.mFormatFlags & kAudioFormatFlagIsFloat),
          nonInterleaved(f.mFormatFlags & kAudioFormatFlagIsNonInterleaved),
          sampleBytes(f.mBitsPerChannel / 8), channels(f.mChannelsPerFrame),
          frameBytes(f.mBytesPerFrame) {}

    // Integers are scaled to the range from -1 up to just below 1, so a 16-bit 16384 reads as 0.5.
    // The bytes are copied with memcpy, so `p` needs no particular alignment.
    double read(const unsigned char* p) const {
        if (isFloat) {
            if (sampleBytes == 8) {
                double v;
                std::memcpy(&v, p, 8);
                return v;
            }
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        if (sampleBytes == 2) {
            int16_t v;
            std::memcpy(&v, p, 2);
            return double(v) / 32768.0;
        }
        int32_t v;
        std::memcpy(&v, p, 4);
        return double(v) / 2147483648.0;
    }

    void write(unsigned char* p, double x) const {
        if (isFloat) {
            if (sampleBytes == 8) {
                std::memcpy(p, &x, 8);
            } else {
                const float v = float(x);
                std::memcpy(p, &v, 4);
            }
            return;
        }
        // Clamping the sample first keeps the scaled value within reach of the rounding functions.
        // The second clamp is for the top end: 1.0 scales to 32768, one more than 16 bits can
        // hold, and becomes 32767, while -1.0 fits exactly as -32768. Float output returned above,
        // so it keeps values beyond 1.
        const double clamped = std::clamp(x, -1.0, 1.0);
        if (sampleBytes == 2) {
            const auto v = int16_t(std::clamp(std::lrint(clamped * 32768.0), -32768L, 32767L));
            std::memcpy(p, &v, 2);
        } else {
            const auto v = int32_t(std::clamp<long long>(std::llrint(clamped * 2147483648.0),
                                                         INT32_MIN, INT32_MAX));
            std::memcpy(p, &v, 4);
        }
    }

    // Where sample (frame, channel) lives in a buffer list of this layout.
    unsigned char* at(AudioBufferList* list, UInt32 frame, UInt32 channel) const {
        if (nonInterleaved)
            return static_cast<unsigned char*>(list->mBuffers[channel].mData) +
                   std::size_t(frame) * sampleBytes;
        // In 16-bit interleaved stereo, frame 3 of channel 1 lies at byte 3 * 4 + 2 = 14.
        return static_cast<unsigned char*>(list->mBuffers[0].mData) +
               std::size_t(frame) * frameBytes + std::size_t(channel) * sampleBytes;
    }

    bool isFloat, nonInterleaved;
    UInt32 sampleBytes, channels, frameBytes;
};

// A non-null `_soxr` selects the resampling path, where libsoxr calls back through supply() into
// pull(); otherwise renderOutput() calls pull() itself. Both paths share `_mapped` and the input
// buffers, which initialize() sizes so that rendering need not grow them.
class ConverterUnit : public AudioUnitInstance {
public:
    explicit ConverterUnit(const ComponentDescription& d) : AudioUnitInstance(d, 1, 1) {}
    ~ConverterUnit() override { dropResampler(); }

    OSStatus initialize() override {
        const auto& in = inputFormat(0);
        const auto& out = outputFormat(0);
        _inChannels = in.mChannelsPerFrame;
        _outChannels = out.mChannelsPerFrame;
        const UInt32 maxFrames = maximumFramesPerSlice();
        // The direct path pulls up to a whole slice and the resampling path pulls kInputChunk, so
        // the larger one counts: a 128-frame slice still gets room for 256.
        const UInt32 inFrames = std::max(maxFrames, kInputChunk);
        const UInt32 inBuffers = (in.mFormatFlags & kAudioFormatFlagIsNonInterleaved) ? _inChannels : 1;
        _inBytes.assign(std::size_t(inFrames) * in.mBytesPerFrame * inBuffers, 0);
        _inList.assign(AudioBufferListSize(inBuffers), 0);
        _mapped.assign(std::size_t(inFrames) * _outChannels, 0.0);
        _converted.assign(std::size_t(maxFrames) * _outChannels, 0.0);
        _inputTime = 0;
        // A resampler left from an earlier initialization has to go even if the rates are now
        // equal, since its presence alone would choose the resampling path.
        dropResampler();
        if (in.mSampleRate != out.mSampleRate) {
            soxr_error_t error = nullptr;
            // Interleaved 64-bit floats on both sides, which is how `_mapped` and `_converted` are
            // laid out.
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            _soxr = soxr_create(in.mSampleRate, out.mSampleRate, _outChannels, &error, &io,
                                &quality, nullptr);
            if (error || !_soxr) return kAudioUnitErr_FailedInitialization;
            prime();
        }
        // The base class comes last, so a resampler that could not be created returns before this
        // call is made.
        return AudioUnitInstance::initialize();
    }

    OSStatus uninitialize() override {
        dropResampler();
        return AudioUnitInstance::uninitialize();
    }

    OSStatus reset(AudioUnitScope scope, AudioUnitElement element) override {
        if (OSStatus s = checkScopeElement(scope, element)) return s;
        if (_soxr) {
            // Clearing discards the signal held in the resampler, so it is primed again, which
            // also works out a fresh `_discard`.
            soxr_clear(_soxr);
            prime();
        }
        return noErr;
    }

protected:
    OSStatus validateFormat(AudioUnitScope scope, AudioUnitElement element,
                            const AudioStreamBasicDescription& format) override {
        // The buffer sizes, channel counts and resampler were derived from the formats in
        // initialize(), so a format must not change until the unit is uninitialized.
        if (isInitialized()) return kAudioUnitErr_Initialized;
        return AudioUnitInstance::validateFormat(scope, element, format);
    }

    OSStatus renderOutput(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32,
                          UInt32 frames, AudioBufferList* ioData) override {
        if (!isInitialized()) return kAudioUnitErr_Uninitialized;
        const Layout out(outputFormat(0));
        const UInt32 outBuffers = out.nonInterleaved ? _outChannels : 1;
        if (ioData->mNumberBuffers != outBuffers) return kAudioUnitErr_FormatNotSupported;
        for (UInt32 b = 0; b < outBuffers; ++b) {
            if (!ioData->mBuffers[b].mData ||
                ioData->mBuffers[b].mDataByteSize < frames * out.frameBytes)
                return paramErr;
        }
        _flags = flags;
        _stamp = ts;
        // An input error inside supply() cannot reach this method as a return value, because
        // libsoxr sits in between. pull() leaves it in `_status`, which is cleared here and tested
        // before any output is written.
        _status = noErr;
        const double* samples;
        if (_soxr) {
            // What the priming left in the resampler (silence) goes first, once.
            while (_discard > 0) {
                // `_converted` holds one slice at most, so a longer remainder is dropped in
                // several steps.
                const size_t n = std::min<size_t>(_discard, maximumFramesPerSlice());
                const size_t got = soxr_output(_soxr, _converted.data(), n);
                if (got == 0) break;
                _discard -= got;
            }
            // libsoxr may return fewer frames than asked for. The rest is zeroed so that samples
            // of an earlier slice are not played again.
            const size_t done = soxr_output(_soxr, _converted.data(), frames);
            std::fill(_converted.begin() + std::ptrdiff_t(done) * _outChannels,
                      _converted.begin() + std::ptrdiff_t(frames) * _outChannels, 0.0);
            samples = _converted.data();
        } else {
            pull(frames);
            samples = _mapped.data();
        }
        if (_status != noErr) return _status;
        for (UInt32 f = 0; f < frames; ++f)
            for (UInt32 c = 0; c < _outChannels; ++c)
                out.write(out.at(ioData, f, c), samples[std::size_t(f) * _outChannels + c]);
        // Reports the bytes really written, even if the caller's buffer was larger: 512 frames of
        // interleaved 16-bit stereo give 2048.
        for (UInt32 b = 0; b < outBuffers; ++b) ioData->mBuffers[b].mDataByteSize = frames * out.frameBytes;
        return noErr;
    }

private:
    // Pulls `frames` input frames and maps them into _mapped (interleaved, output channels).
    void pull(UInt32 frames) {
        const auto& format = inputFormat(0);
        const Layout in(format);
        auto* list = reinterpret_cast<AudioBufferList*>(_inList.data());
        const UInt32 buffers = in.nonInterleaved ? _inChannels : 1;
        // Each channel's part of `_inBytes` starts at a fixed distance, whatever number of frames
        // is pulled this time.
        const std::size_t bufferBytes = _inBytes.size() / buffers;
        list->mNumberBuffers = buffers;
        // The list is filled in anew for each pull, because the input may have changed its sizes
        // last time; they are read back below to see how much arrived.
        for (UInt32 b = 0; b < buffers; ++b)
            list->mBuffers[b] = {in.nonInterleaved ? 1 : _inChannels, frames * format.mBytesPerFrame,
                                 _inBytes.data() + b * bufferBytes};
        // The other time fields come from the render call, but the sample time counts input
        // frames, which run at their own rate while resampling. Successive chunks are stamped 0,
        // 256, 512 and so on.
        AudioTimeStamp stamp = _stamp ? *_stamp : AudioTimeStamp{};
        stamp.mSampleTime = _inputTime;
        stamp.mFlags |= kAudioTimeStampSampleTimeValid;
        _inputTime += frames;
        AudioUnitRenderActionFlags inFlags = 0;
        const OSStatus s = pullInput(0, &inFlags, &stamp, frames, list);
        UInt32 got = 0;
        if (s != noErr) {
            _status = s;
        } else if (list->mNumberBuffers == buffers) {
            got = frames;
            // The shortest buffer decides. If 512 frames of 32-bit mono buffers were asked for and
            // one came back with 1600 bytes, 400 frames are used and the last 112 become silence.
            // After an error, or with an unexpected number of buffers, `got` stays 0 and the whole
            // block is silent.
            for (UInt32 b = 0; b < buffers; ++b)
                got = std::min(got, list->mBuffers[b].mDataByteSize / format.mBytesPerFrame);
        }
        for (UInt32 f = 0; f < frames; ++f) {
            double* dst = _mapped.data() + std::size_t(f) * _outChannels;
            if (f >= got) {
                std::fill_n(dst, _outChannels, 0.0);
                continue;
            }
            if (_inChannels == _outChannels) {
                for (UInt32 c = 0; c < _outChannels; ++c) dst[c] = in.read(in.at(list, f, c));
            } else if (_inChannels == 1) {
                std::fill_n(dst, _outChannels, in.read(in.at(list, f, 0)));
            } else if (_outChannels == 1) {
                // The channels are averaged, not just added, so the mix cannot exceed the loudest
                // input: 0.5 and 1.0 give 0.75.
                double sum = 0;
                for (UInt32 c = 0; c < _inChannels; ++c) sum += in.read(in.at(list, f, c));
                dst[0] = sum / double(_inChannels);
            } else {
                // Channels are matched by index: from six to two, the last four are dropped; from
                // two to six, the last four are silent.
                for (UInt32 c = 0; c < _outChannels; ++c)
                    dst[c] = c < _inChannels ? in.read(in.at(list, f, c)) : 0.0;
            }
        }
    }

    // libsoxr's input function: one chunk of mapped input.
    static size_t supply(void* self, soxr_in_t* data, size_t) {
        auto* unit = static_cast<ConverterUnit*>(self);
        // The full chunk is handed over even after a failed or short pull, with silence in the
        // gaps. Returning 0 would tell libsoxr that the input has ended for good.
        unit->pull(kInputChunk);
        *data = unit->_mapped.data();
        return kInputChunk;
    }

    // libsoxr allocates its stages and queues as it first runs. Running it here, on silence, for
    // the largest buffer moves those allocations off the audio thread; the output that silence
    // still owes is dropped before the first real frame, so the input stays aligned with the
    // output.
    void prime() {
        // Silence is written once here; supplySilence() hands out the same buffer again and again
        // without touching it.
        std::fill(_mapped.begin(), _mapped.end(), 0.0);
        _primedInput = 0;
        soxr_set_input_fn(_soxr, &ConverterUnit::supplySilence, this, kInputChunk);
        // Requests of many sizes, until its queues have grown as far as buffers up to the largest
        // will take them.
        const UInt32 maxFrames = maximumFramesPerSlice();
        // Sizes above the largest slice are cut to it in the loop. The computed entry always lies
        // between 1 and `maxFrames`: a limit of 1000 gives 4096 % 1000 + 1 = 97.
        const UInt32 sizes[] = {maxFrames, 512, 1, 4096 % maxFrames + 1, 441, 256, 1024, 2048};
        size_t produced = 0;
        for (int round = 0; round < 8; ++round)
            for (UInt32 n : sizes) produced += soxr_output(_soxr, _converted.data(), std::min(n, maxFrames));
        const double ratio = outputFormat(0).mSampleRate / inputFormat(0).mSampleRate;
        // The silence fed in, converted to output frames, minus what already came out is still
        // inside the resampler. With a ratio of 2, 2560 frames in and 5000 out leave 120 to drop.
        const long long owed = std::llround(double(_primedInput) * ratio) - (long long)produced;
        _discard = owed > 0 ? size_t(owed) : 0;
        // The real input goes in only after the priming; until then no upstream data is pulled.
        soxr_set_input_fn(_soxr, &ConverterUnit::supply, this, kInputChunk);
    }

    static size_t supplySilence(void* self, soxr_in_t* data, size_t) {
        auto* unit = static_cast<ConverterUnit*>(self);
        unit->_primedInput += kInputChunk;
        *data = unit->_mapped.data();
        return kInputChunk;
    }

    // Clearing the pointer makes a repeated call harmless, as when the destructor follows
    // uninitialize().
    void dropResampler() {
        if (_soxr) soxr_delete(_soxr);
        _soxr = nullptr;
    }

    UInt32 _inChannels = 2, _outChannels = 2;
    std::vector<unsigned char> _inBytes;
    // Raw storage for an AudioBufferList, whose length depends on its number of buffers.
    std::vector<unsigned char> _inList;
    // Frames at the input rate but already with the output's channel count; `_converted` holds the
    // same layout at the output rate.
    std::vector<double> _mapped;
    std::vector<double> _converted;
    soxr_t _soxr = nullptr;
    Float64 _inputTime = 0;
    AudioUnitRenderActionFlags* _flags = nullptr;
    // Borrowed from the caller of renderOutput() and set anew on each render, so it must not be
    // used outside one.
    const AudioTimeStamp* _stamp = nullptr;
    OSStatus _status = noErr;
    std::size_t _primedInput = 0;
    // Output frames of priming silence that renderOutput() has yet to throw away.
    std::size_t _discard = 0;
};

// The buffers and the resampler wait for initialize(), when the formats are settled, so making the
// unit needs only its description.
OSStatus makeConverter(const ComponentDescription& d, std::unique_ptr<AudioUnitInstance>& unit) {
    unit = std::make_unique<ConverterUnit>(d);
    return noErr;
}

const ComponentRegistration kConverter(
    {kAudioUnitType_FormatConverter, kAudioUnitSubType_AUConverter, kAudioUnitManufacturer_Apple,
     0, 0},
    "Sonarith: Format Converter",
    "Converts sample type, channel count and rate between its input and output", makeConverter);

} // namespace

} // namespace sonarith::detail
