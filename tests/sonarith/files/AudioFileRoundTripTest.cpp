// Writing through every writable type and format and reading back; client-format conversions.

#include "sonarith/files/SRAudioFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <random>

#include "FileTestSupport.h"

using namespace sonarith;
using namespace sonarith::detail;

using filetest::BufferList;
using filetest::ScratchFolder;
using sonarith::fourcc;

namespace {

// Writes mono doubles at the given rate and leaves any conversion to the file's own format, rate
// and channel count to SRAudioFile. The samples are taken by value because the buffer list needs
// writable memory. The file object ends with the function, so callers can open the path for
// reading straight afterwards.
void writeMono(const std::string& path, const SRAudioFileType& type, const SRAudioFormat& format, double rate,
               std::vector<double> samples) {
    SRAudioFile file(path, type, format, nullptr, true);
    file.setClientFormat(SRAudioFormat(filetest::monoFloat64(rate)));
    BufferList list({samples.data()}, UInt32(samples.size() * 8));
    file.write(list, UInt32(samples.size()));
}

// Reads in chunks of up to 4096 frames until a read delivers none, so the length need not be known
// beforehand.
std::vector<double> readMono(const std::string& path, double rate) {
    SRAudioFile file(path);
    file.setClientFormat(SRAudioFormat(filetest::monoFloat64(rate)));
    std::vector<double> all, chunk(4096);
    for (;;) {
        // Built anew for each pass, so every read starts with the full byte size, whatever the
        // previous one left in the list.
        BufferList list({chunk.data()}, UInt32(chunk.size() * 8));
        UInt32 n = file.read(list, UInt32(chunk.size()));
        if (n == 0) break;
        all.insert(all.end(), chunk.begin(), chunk.begin() + n);
    }
    return all;
}

// Signal-to-error ratio in dB of `got` against `ref`, at the lag that fits best.
double snrAtBestLag(const std::vector<double>& ref, const std::vector<double>& got, long maxLag) {
    // Leaves out the first and last tenth, so that disturbances at the start and end of the sound
    // do not count. For 44100 samples this compares 4410 up to 39690.
    const long from = long(ref.size() / 10), to = long(ref.size() * 9 / 10);
    double best = -1e9;
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        double sig = 0, err = 0;
        for (long i = from; i < to; ++i) {
            // A positive lag means that the output comes late. Positions outside it count as 0, so
            // a short output raises the error instead of being read past its end.
            long j = i + lag;
            double g = j >= 0 && j < long(got.size()) ? got[size_t(j)] : 0;
            sig += ref[size_t(i)] * ref[size_t(i)];
            err += (g - ref[size_t(i)]) * (g - ref[size_t(i)]);
        }
        // A perfect match would divide by zero and is given 400 dB instead. Otherwise 30 dB, for
        // example, means an error with a thousandth of the signal's energy.
        best = std::max(best, err == 0 ? 400.0 : 10 * std::log10(sig / err));
    }
    return best;
}

// Bits a lossless format keeps exactly, 0 for lossy ones.
UInt32 exactBits(const SRAudioFormat& f) {
    switch (f.formatID()) {
    case kAudioFormatLinearPCM:
    case kAudioFormatFLAC:
    case kAudioFormatAppleLossless: return f.bitsPerChannel();
    default: return 0;
    }
}

} // namespace

TEST(AudioFileRoundTripTest, EveryWritableTypeAndFormat) {
    ScratchFolder dir;
    std::mt19937 rng(7);
    for (double rate : {44100.0, 48000.0}) {
        for (const auto& type : SRAudioFileType::encodableFileTypes()) {
            // Numbers the files of one type, so that formats sharing an extension do not share a
            // path.
            int index = 0;
            for (const auto& format : type->encodableFormats()) {
                std::string label = type->name() + " " + format->description() + " at " + std::to_string(int(rate));
                std::string path = dir.file("rt" + std::to_string(index++) + "." + type->extensions()[0]);
                UInt32 bits = exactBits(*format);
                bool isFloat = format->formatID() == kAudioFormatLinearPCM && (format->flags() & kAudioFormatFlagIsFloat);
                std::vector<double> input;
                if (bits) {
                    // Random samples that the format holds exactly, full scale included.
                    input.resize(size_t(rate / 4));
                    // The cap keeps the shifts below within long long when a 64-bit float format
                    // comes by. For 16 bits the integers run from -32768 to 32767 and are divided
                    // by 32768, giving -1.0 up to just under 1.
                    const int intBits = int(std::min<UInt32>(bits, 32)); // floats use real values
                    double scale = std::ldexp(1.0, intBits - 1);
                    std::uniform_int_distribution<long long> any(-(1LL << (intBits - 1)), (1LL << (intBits - 1)) - 1);
                    std::uniform_real_distribution<double> real(-1, 1);
                    for (auto& v : input) {
                        // Values up to 1.5 show that float formats do not clip at full scale. For
                        // 32-bit floats the value is first rounded to float, since the file could
                        // not return the extra digits of a double.
                        if (isFloat && bits == 64) v = real(rng) * 1.5;
                        else if (isFloat) v = double(float(real(rng) * 1.5));
                        else v = double(any(rng)) / scale;
                    }
                    // Makes sure that an extreme is present: the lowest integer value, or a float
                    // far beyond full scale that both float widths hold exactly.
                    input[0] = isFloat ? 2.5 : -1.0;
                } else {
                    input = filetest::sine(440, rate, size_t(rate));
                }
                ASSERT_NO_THROW(writeMono(path, *type, *format, rate, input)) << label;
                {
                    // In a scope of its own, so that this reader is closed before readMono opens
                    // the same path.
                    SRAudioFile check(path);
                    EXPECT_EQ(check.format()->channelsPerFrame(), 1u) << label;
                }
                std::vector<double> output = readMono(path, rate);
                if (bits) {
                    EXPECT_EQ(output.size(), input.size()) << label;
                    size_t differing = 0;
                    // Counts the differences, so that a broken format gives one failure and not
                    // thousands. The shorter length limits the loop, because a size mismatch above
                    // does not end the test.
                    for (size_t i = 0; i < std::min(input.size(), output.size()); ++i) differing += output[i] != input[i];
                    EXPECT_EQ(differing, 0u) << label;
                } else {
                    // Lossy formats may shift the sound by some frames, so the ratio is taken at
                    // the best lag within 64 frames either way.
                    double snr = snrAtBestLag(input, output, 64);
                    long extra = long(output.size()) - long(input.size());
                    std::cout << "[ lossy    ] " << label << ": " << snr << " dB, " << extra << " extra frames\n";
                    EXPECT_GT(snr, 30.0) << label;
                    // The length may differ by up to 2048 frames, longer or shorter.
                    EXPECT_LE(std::labs(extra), 2048) << label;
                }
            }
        }
    }
}

TEST(AudioFileRoundTripTest, MonoFloatClientIntoStereo16BitFileAtAnotherRate) {
    ScratchFolder dir;
    std::string path = dir.file("tone.wav");
    AudioStreamBasicDescription fileDesc = filetest::pcmFormat(
        48000, 2, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
    writeMono(path, SRAudioFileType(fourcc("WAVE")), SRAudioFormat(fileDesc), 44100,
              filetest::sine(1000, 44100, 44100));

    SRAudioFile file(path);
    auto format = file.format();
    EXPECT_EQ(format->samplingRate(), 48000);
    EXPECT_EQ(format->channelsPerFrame(), 2u);
    EXPECT_EQ(format->bitsPerChannel(), 16u);
    // One second of sound, 44100 frames from the writer, becomes 48000 at the file's rate.
    // Resampling may round the length by a frame or two.
    EXPECT_NEAR(double(file.frameLength()), 48000, 2);

    // Read back as it is stored, one buffer per channel.
    file.setClientFormat(SRAudioFormat(filetest::pcmFormat(
        48000, 2, 64, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved)));
    // Larger than the expected 48000 frames, so that a single read can take the whole sound.
    std::vector<double> left(60000), right(60000);
    BufferList list({left.data(), right.data()}, 60000 * 8);
    UInt32 n = file.read(list, 60000);
    EXPECT_NEAR(double(n), 48000, 2);
    left.resize(n);
    right.resize(n);
    // The one client channel has to reach both file channels identically, so the comparison is
    // exact even after resampling.
    EXPECT_EQ(left, right);
    EXPECT_NEAR(filetest::measuredFrequency(left, 48000), 1000, 0.5);
    double peak = 0;
    for (double v : left) peak = std::max(peak, std::fabs(v));
    // A change of level while one channel is spread over two, or while resampling, would show
    // here.
    EXPECT_NEAR(peak, 0.5, 0.01);

    // And converted back to the writer's rate and channel count.
    std::vector<double> mono = readMono(path, 44100);
    EXPECT_NEAR(double(mono.size()), 44100, 2);
    EXPECT_NEAR(filetest::measuredFrequency(mono, 44100), 1000, 0.5);
}

TEST(AudioFileRoundTripTest, ExactPathsAreBitIdentical) {
    ScratchFolder dir;
    std::mt19937_64 rng(3);
    // 64-bit float mono through a 64-bit float mono file, denormals and extremes included.
    std::vector<double> input(10000);
    for (auto& v : input) {
        uint64_t bits = rng();
        // Random bit patterns reach every exponent, denormals and negative zero, which evenly
        // spread numbers would hardly touch. Patterns that are infinite or not a number are
        // replaced by 0.25.
        std::memcpy(&v, &bits, 8);
        if (!std::isfinite(v)) v = 0.25;
    }
    // The smallest positive denormal, lost if any step flushes denormals to zero. The next value,
    // far beyond full scale, would be lost to clipping.
    input[1] = 4.9e-324;
    input[2] = -1e300;
    AudioStreamBasicDescription f64 = filetest::pcmFormat(44100, 1, 64, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
    writeMono(dir.file("a.caf"), SRAudioFileType(fourcc("caff")), SRAudioFormat(f64), 44100, input);
    std::vector<double> output = readMono(dir.file("a.caf"), 44100);
    // Stops the test on a mismatch, because the memory comparison below reads the input's length
    // from both vectors.
    ASSERT_EQ(output.size(), input.size());
    // Compares bytes, since == would accept 0.0 in place of -0.0.
    EXPECT_EQ(std::memcmp(output.data(), input.data(), input.size() * 8), 0);

    // 16-bit samples through a 16-bit file and a 16-bit client.
    std::vector<int16_t> pcm(20000);
    for (auto& v : pcm) v = int16_t(rng());
    pcm[0] = -32768;
    pcm[1] = 32767;
    AudioStreamBasicDescription s16 = filetest::pcmFormat(22050, 2, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
    {
        // No client format is set, so the frames are passed in the file's own layout: two 16-bit
        // channels make 4 bytes a frame, and 20000 values make 10000 frames.
        SRAudioFile file(dir.file("b.wav"), SRAudioFileType(fourcc("WAVE")), SRAudioFormat(s16), nullptr, true);
        BufferList list({pcm.data()}, UInt32(pcm.size() * 2));
        file.write(list, 10000);
    }
    SRAudioFile file(dir.file("b.wav"));
    std::vector<int16_t> back(20000);
    BufferList list({back.data()}, UInt32(back.size() * 2));
    EXPECT_EQ(file.read(list, 10000), 10000u);
    EXPECT_EQ(back, pcm);
}

namespace {

// One memory layout on the client's side, with two values given as the exact bytes expected there.
// bits counts the significant bits and sampleBytes the space a sample takes, so 24 bits may sit in
// 4 bytes.
struct ClientCase {
    const char* name;
    UInt32 flags;
    UInt32 bits, sampleBytes;
    std::vector<uint8_t> half;         // 0.5 as stored
    std::vector<uint8_t> minusQuarter; // -0.25 as stored
};

constexpr UInt32 S = kAudioFormatFlagIsSignedInteger, F = kAudioFormatFlagIsFloat, B = kAudioFormatFlagIsBigEndian,
                 P = kAudioFormatFlagIsPacked, H = kAudioFormatFlagIsAlignedHigh, N = kAudioFormatFlagIsNonInterleaved;

// Integer samples are scaled by half their range: 0.5 in 16 bits is 0.5 * 32768 = 16384 or 0x4000,
// with the low byte first in little-endian order. Unsigned 8-bit samples are centred on 128, so
// -0.25 becomes 128 - 32 = 96 or 0x60.
const ClientCase kClientCases[] = {
    {"int16 little", S | P, 16, 2, {0x00, 0x40}, {0x00, 0xE0}},
    {"int16 big", S | P | B, 16, 2, {0x40, 0x00}, {0xE0, 0x00}},
    {"uint8", P, 8, 1, {0xC0}, {0x60}},
    {"int8", S | P, 8, 1, {0x40}, {0xE0}},
    {"int24 little", S | P, 24, 3, {0x00, 0x00, 0x40}, {0x00, 0x00, 0xE0}},
    {"int32 big non-interleaved", S | P | B | N, 32, 4, {0x40, 0, 0, 0}, {0xE0, 0, 0, 0}},
    {"int24 high in 32", S | H, 24, 4, {0, 0, 0, 0x40}, {0, 0, 0, 0xE0}},
    {"int24 low in 32", S, 24, 4, {0, 0, 0x40, 0}, {0, 0, 0xE0, 0xFF}},
    {"float32 big", F | P | B, 32, 4, {0x3F, 0, 0, 0}, {0xBE, 0x80, 0, 0}},
    {"float64 non-interleaved", F | P | N, 64, 8, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, {0, 0, 0, 0, 0, 0, 0xD0, 0xBF}},
};

} // namespace

TEST(AudioFileRoundTripTest, ClientLayoutsConvertBothWays) {
    ScratchFolder dir;
    std::mt19937 rng(11);
    const size_t frames = 5000;
    // Both test values are exact in 64-bit floats, so the file itself adds no rounding to any
    // layout.
    AudioStreamBasicDescription fileDesc = filetest::pcmFormat(44100, 2, 64, F | P);
    for (const ClientCase& c : kClientCases) {
        AudioStreamBasicDescription client = filetest::pcmFormat(44100, 2, c.bits, c.flags, c.sampleBytes);
        bool split = c.flags & N;
        // Two channels: interleaved in one buffer, or one buffer each.
        std::vector<uint8_t> data(frames * 2 * c.sampleBytes);
        // Finds a sample's first byte. Interleaved 16-bit data has frame 3 of channel 1 at (3 * 2
        // + 1) * 2 = 14; with split 32-bit data it is at (5000 + 3) * 4 = 20012, as the second
        // channel follows the whole first one.
        auto sample = [&](size_t frame, int ch) {
            return data.data() + (split ? (ch * frames + frame) * c.sampleBytes : (frame * 2 + ch) * c.sampleBytes);
        };
        for (size_t i = 1; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                // Copies of the two known samples, so every stored value is valid for the layout.
                const auto& v = rng() & 1 ? c.half : c.minusQuarter;
                std::memcpy(sample(i, ch), v.data(), c.sampleBytes);
            }
        // The first frame is fixed, with a different value in each channel, so that swapped
        // channels are noticed.
        std::memcpy(sample(0, 0), c.half.data(), c.sampleBytes);
        std::memcpy(sample(0, 1), c.minusQuarter.data(), c.sampleBytes);
        std::vector<void*> pointers = split ? std::vector<void*>{data.data(), data.data() + frames * c.sampleBytes}
                                            : std::vector<void*>{data.data()};
        // Size of each buffer: 4-byte samples take 40000 bytes in all, so split channels get 20000
        // each.
        UInt32 bytesEach = UInt32(data.size() / pointers.size());
        std::string path = dir.file(std::string("c") + std::to_string(&c - kClientCases) + ".wav");
        {
            SRAudioFile file(path, SRAudioFileType(fourcc("WAVE")), SRAudioFormat(fileDesc), nullptr, true);
            file.setClientFormat(SRAudioFormat(client));
            BufferList list(pointers, bytesEach);
            file.write(list, frames);
        }
        SRAudioFile file(path);
        // Read without a client format, so these are the file's own interleaved doubles and show
        // the writing direction alone.
        std::vector<double> stored(frames * 2);
        BufferList storedList({stored.data()}, UInt32(stored.size() * 8));
        ASSERT_EQ(file.read(storedList, frames), frames) << c.name;
        EXPECT_EQ(stored[0], 0.5) << c.name;
        EXPECT_EQ(stored[1], -0.25) << c.name;

        // The read above used up all the frames, so the second pass has to go back to the start.
        file.setFramePosition(0);
        file.setClientFormat(SRAudioFormat(client));
        std::vector<uint8_t> back(data.size());
        std::vector<void*> backPointers = split ? std::vector<void*>{back.data(), back.data() + frames * c.sampleBytes}
                                                : std::vector<void*>{back.data()};
        BufferList backList(backPointers, bytesEach);
        ASSERT_EQ(file.read(backList, frames), frames) << c.name;
        // Comparing bytes covers the padding too: the zero byte below 24 bits aligned high, and
        // the sign extension above 24 bits aligned low.
        EXPECT_EQ(back, data) << c.name;
        EXPECT_EQ(backList.list()->mBuffers[0].mDataByteSize, bytesEach) << c.name;
    }
}

TEST(AudioFileRoundTripTest, AnyRateFormatTakesTheClientRate) {
    ScratchFolder dir;
    struct Case {
        AudioFileTypeID type;
        double clientRate, fileRate;
    };
    // Opus encodes at a few rates only: the next one up is taken.
    const Case cases[] = {{fourcc("flac"), 22050, 22050}, {fourcc("WAVE"), 96000, 96000}, {fourcc("Opus"), 44100, 48000}};
    for (const Case& c : cases) {
        SRAudioFileType type(c.type);
        auto format = type.encodableFormats().front();
        std::string path = dir.file("any." + type.extensions()[0]);
        writeMono(path, type, *format, c.clientRate, filetest::sine(500, c.clientRate, size_t(c.clientRate / 2)));
        SRAudioFile file(path);
        EXPECT_EQ(file.format()->samplingRate(), c.fileRate) << type.name();
        EXPECT_EQ(file.format()->channelsPerFrame(), 1u);
        // Half a second of sound at the file's rate: 11025 frames for FLAC and 48000 for WAVE,
        // both exact. Opus should give about 24000 and is allowed 1000 either way.
        EXPECT_NEAR(double(file.frameLength()), c.fileRate / 2, c.type == fourcc("Opus") ? 1000 : 0) << type.name();
    }
}
