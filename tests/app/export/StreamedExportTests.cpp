// Exports that stream: the sound written a chunk at a time is the sound worked out whole; loudness
// over every sample of a short sound and the gate, judged by a meter of the test's own (ITU-R
// BS.1770-4's filter coefficients for 48 kHz, as the standard tabulates them); the gated loudness
// of longer sounds at every rate, judged by libebur128; tags read back through TagLib.
#include <gtest/gtest.h>

#include <ebur128.h>
#include <soxr.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "export/PTAudioFileTypeNames.h"
#include "export/PTSoundExport.h"
#include "support/ReadAudioFile.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTSampleBuffer.h"

namespace {

std::shared_ptr<PTAudioClip> clipOf(const std::vector<double>& samples, double rate) {
    return PTAudioClip::audioClipeWithSamplingRate(rate, PTSampleBuffer::withSamples(samples));
}

std::shared_ptr<SRAudioFileType> typeFor(const std::string& extension) {
    return fileTypeForExtension(SRAudioFileType::encodableFileTypes(), extension);
}

PTExportOptions float64() {
    PTExportOptions o;
    o.bits = 64;
    o.isFloat = true;
    return o;
}

// Mean K-weighted power of every sample of a 48 kHz sound, as one block, in LUFS (channels
// identical, powers summed).
double oneBlockLoudness48k(const std::vector<double>& x, int channels) {
    // BS.1770-4, Table 1 and Table 2 (48 kHz).
    const double b1[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
    const double a1[2] = {-1.69065929318241, 0.73248077421585};
    const double b2[3] = {1.0, -2.0, 1.0};
    const double a2[2] = {-1.99004745483398, 0.99007225036621};
    double s1[4] = {0, 0, 0, 0}, s2[4] = {0, 0, 0, 0}, sum = 0; // x1 x2 y1 y2
    for (double v : x) {
        const double y = b1[0] * v + b1[1] * s1[0] + b1[2] * s1[1] - a1[0] * s1[2] - a1[1] * s1[3];
        s1[1] = s1[0], s1[0] = v, s1[3] = s1[2], s1[2] = y;
        const double z = b2[0] * y + b2[1] * s2[0] + b2[2] * s2[1] - a2[0] * s2[2] - a2[1] * s2[3];
        s2[1] = s2[0], s2[0] = y, s2[3] = s2[2], s2[2] = z;
        sum += z * z;
    }
    return -0.691 + 10 * std::log10(channels * sum / double(x.size()));
}

// A sound that dies away from its first sample: most of its power is in its attack.
std::vector<double> dyingTone(size_t count, double frequency, double rate) {
    std::vector<double> x(count);
    for (size_t i = 0; i < count; ++i)
        x[i] = 0.8 * std::exp(-6.0 * double(i) / double(count)) *
               std::sin(2 * std::numbers::pi * frequency * double(i) / rate);
    return x;
}

} // namespace

TEST(StreamedExportTest, ShortSoundsAreMeasuredOverEverySample) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        size_t count;
        int channels;
    } cases[] = {
        {"a click of 21 samples", 21, 1},
        {"a 350.9 ms hit", 16843, 1},
        {"a 350.9 ms hit on two channels", 16843, 2},
        {"just under 400 ms", 19199, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> x = dyingTone(c.count, 3000.0, 48000);
        const double own = oneBlockLoudness48k(x, c.channels);
        EXPECT_NEAR(PTExportProcessing::loudness(x, 48000, c.channels), own, 0.005);

        PTExportOptions o = float64();
        o.samplingRate = 48000;
        o.channels = c.channels;
        o.level = PTExportOptions::Level::Loudness;
        o.loudness = -30;
        o.ceiling = 0;
        const std::string path = dir.filePath("short.wav").toStdString();
        const auto result = PTSoundExport::writeAudioClip(*clipOf(x, 48000), path, *typeFor("wav"), o);
        EXPECT_FALSE(result.ceilingWon);
        const ReadBackSound back = readAudioFileAsDoubles(path);
        ASSERT_EQ(back.samples.size(), c.count);
        EXPECT_NEAR(oneBlockLoudness48k(back.samples, c.channels), -30.0, 0.005);
    }
}

// libebur128's integrated loudness of a mono sound written in `channels` identical channels.
double ebur128Loudness(const std::vector<double>& x, unsigned long rate, int channels) {
    ebur128_state* state = ebur128_init(1, rate, EBUR128_MODE_I);
    if (channels == 2) ebur128_set_channel(state, 0, EBUR128_DUAL_MONO);
    ebur128_add_frames_double(state, x.data(), x.size());
    double out = -HUGE_VAL;
    ebur128_loudness_global(state, &out);
    ebur128_destroy(&state);
    return out;
}

TEST(StreamedExportTest, GatedLoudnessAgreesWithLibebur128AtEveryRate) {
    struct Case {
        const char* what;
        unsigned long rate;
        int channels;
        double seconds;
        bool quietStretches; // a third of every 2.3 s at -40 dB: below the relative gate
    } cases[] = {
        {"a rising sweep at 44.1 kHz", 44100, 1, 7.3, false},
        {"on two channels at 48 kHz", 48000, 2, 5.05, false},
        {"with quiet stretches at 22.05 kHz", 22050, 1, 9.0, true},
        {"at 11.025 kHz, whose 100 ms is no whole number of samples", 11025, 1, 3.33, true},
        {"at 96 kHz, just over 400 ms", 96000, 1, 0.41, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t n = size_t(c.seconds * double(c.rate));
        std::vector<double> x(n);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / double(c.rate);
            const double level =
                c.quietStretches && std::fmod(t, 2.3) < 0.77 ? 0.01 : 0.2 + 0.7 * t / c.seconds;
            x[i] = level * std::sin(2 * std::numbers::pi * (60 + 900 * t) * t);
        }
        // Fed in pieces that cut the 100 ms quarters anywhere.
        PTExportProcessing::LoudnessMeter meter(double(c.rate), c.channels, n);
        for (size_t at = 0, piece = 1; at < n; at += piece, piece = piece * 7 % 5003 + 1)
            meter.add(x.data() + at, std::min(piece, n - at));
        const double expected = ebur128Loudness(x, c.rate, c.channels);
        EXPECT_NEAR(meter.finish(), expected, 1e-9);
        // An export measures it in parts on several threads, each part's filter started early.
        PTExportOptions o;
        o.samplingRate = double(c.rate);
        o.channels = c.channels;
        o.level = PTExportOptions::Level::Loudness;
        o.ceiling = 0;
        EXPECT_NEAR(PTExportProcessing::process(*clipOf(x, double(c.rate)), o, {}).result.measuredLoudness,
                    expected, 1e-9);
    }
}

// An export measures the true peak only where it can matter: where the oversampled signal may
// exceed the loudest sample, or (levelling the loudness) where the gain would lift it above the
// ceiling. The level must be the one the whole sound measured in order gives. The sound: a quiet
// tone, with a stretch at a quarter of the sampling rate whose samples fall between its crests
// (its true peak is the sound's, its samples are not) and later a stretch with the loudest
// samples.
TEST(StreamedExportTest, TheLevelOfASoundMeasuredInPartsIsThatOfTheWholeSound) {
    const double rate = 44100;
    std::vector<double> x(size_t(6 * rate));
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / rate;
        x[i] = 0.05 * std::sin(2 * std::numbers::pi * 300 * t);
        if (t >= 1.0 && t < 1.2)
            x[i] += 0.6 * std::sin(std::numbers::pi / 2 * double(i) + std::numbers::pi / 4);
        if (t >= 4.0 && t < 4.2) x[i] += 0.5 * std::sin(2 * std::numbers::pi * 200 * t);
    }
    const double truePeakDb = 20 * std::log10(PTExportProcessing::truePeak(x, rate));
    const double loudness = PTExportProcessing::loudness(x, rate, 1);
    double largestSample = 0;
    for (double v : x)
        largestSample = std::max(largestSample, std::fabs(v));
    ASSERT_GT(truePeakDb, 20 * std::log10(largestSample) + 1.0); // the case this is about
    // A meter started again measures as a new one (the threads keep theirs from part to part).
    PTExportProcessing::TruePeakMeter meter(rate, 1);
    meter.add(x.data() + x.size() / 2, x.size() / 2);
    meter.finish();
    meter.restart();
    meter.add(x.data(), x.size());
    EXPECT_NEAR(20 * std::log10(meter.finish()), truePeakDb, 1e-9);

    struct Case {
        const char* what;
        PTExportOptions::Level level;
        double target, ceiling;
        double gain;
        bool ceilingWon;
    } cases[] = {
        {"a peak level", PTExportOptions::Level::Peak, 0, -3, -3 - truePeakDb, false},
        {"loudness the ceiling holds back", PTExportOptions::Level::Loudness, -2, -3, -3 - truePeakDb, true},
        {"loudness below the ceiling", PTExportOptions::Level::Loudness, -30, -1, -30 - loudness, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PTExportOptions o;
        o.samplingRate = rate;
        o.level = c.level;
        o.loudness = c.target;
        o.ceiling = c.ceiling;
        const auto result = PTExportProcessing::process(*clipOf(x, rate), o, {}).result;
        // The oversampler works in 32-bit floats, and its rounding depends on where it starts.
        EXPECT_NEAR(result.gainDb, c.gain, 1e-4);
        EXPECT_EQ(result.ceilingWon, c.ceilingWon);
    }
    PTExportOptions o;
    o.samplingRate = rate;
    o.level = PTExportOptions::Level::Peak;
    EXPECT_EQ(
        PTExportProcessing::process(*clipOf(std::vector<double>(x.size(), 0.0), rate), o, {}).result.gainDb,
        0.0);
}

TEST(StreamedExportTest, SoundsBelowTheGateKeepTheirLevelAndSaySo) {
    // A 1 s tone at -77 LUFS: no 400 ms block reaches the gate's -70 LUFS.
    std::vector<double> x(48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.0002 * std::sin(2 * std::numbers::pi * 452.0 * double(i) / 48000);
    PTExportOptions o;
    o.samplingRate = 48000;
    o.level = PTExportOptions::Level::Loudness;
    const auto p = PTExportProcessing::process(*clipOf(x, 48000), o, {});
    EXPECT_TRUE(p.result.belowGate);
    EXPECT_EQ(p.result.gainDb, 0.0);
    EXPECT_EQ(p.samples, x);
    // Four times louder it is measured, and levelled.
    for (double& v : x)
        v *= 4;
    const auto q = PTExportProcessing::process(*clipOf(x, 48000), o, {});
    EXPECT_FALSE(q.result.belowGate);
    EXPECT_NEAR(q.result.measuredLoudness + q.result.gainDb, -16.0, 1e-9);
}

// The file written a chunk at a time against the sound worked out whole here: across chunk
// boundaries the conversion, the loop's crossfade (whose end comes from the far end of the sound),
// the fades and the gain are what they are on the whole sound.
TEST(StreamedExportTest, ChunksGiveTheSoundWorkedOutWhole) {
    QTemporaryDir dir;
    const size_t count = 145530; // 3.3 s at 44100 Hz: over two chunks
    std::vector<double> x(count);
    for (size_t i = 0; i < count; ++i)
        x[i] = 0.4 * std::sin(2 * std::numbers::pi * 437.3 * double(i) / 44100) +
               0.1 * std::sin(double(i) * 0.0007);
    for (int rate : {44100, 22050}) {
        SCOPED_TRACE(rate);
        std::vector<double> y = x;
        if (rate != 44100) {
            std::vector<double> out(count / 2 + 64);
            size_t done = 0;
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
            const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
            ASSERT_EQ(soxr_oneshot(44100, rate, 1, x.data(), count, nullptr, out.data(), out.size(), &done,
                                   &io, &q, nullptr),
                      nullptr);
            out.resize(count / 2);
            y = out;
        }
        // Loop crossfade of 300 ms, then 1 s fades, then -6 dB.
        const size_t c = size_t(0.3 * rate), kept = y.size() - c;
        for (size_t k = 0; k < c; ++k) {
            const double t = (double(k) + 0.5) / double(c);
            y[k] =
                y[kept + k] * std::cos(t * std::numbers::pi / 2) + y[k] * std::sin(t * std::numbers::pi / 2);
        }
        y.resize(kept);
        const size_t fade = size_t(rate);
        for (size_t i = 0; i < fade; ++i) {
            const double s = std::sin(0.5 * std::numbers::pi * (double(i) + 0.5) / double(fade));
            y[i] *= s * s;
            y[kept - 1 - i] *= s * s;
        }

        PTExportOptions o = float64();
        o.samplingRate = rate;
        o.loop = true;
        o.loopCrossfade = 300;
        o.fadeIn = o.fadeOut = 1000;
        o.level = PTExportOptions::Level::Peak;
        o.ceiling = -6;
        const std::string path = dir.filePath("chunks.wav").toStdString();
        const auto result = PTSoundExport::writeAudioClip(*clipOf(x, 44100), path, *typeFor("wav"), o);
        const ReadBackSound back = readAudioFileAsDoubles(path);
        ASSERT_EQ(back.samples.size(), kept);
        const double gain = std::pow(10.0, result.gainDb / 20);
        double worst = 0;
        for (size_t i = 0; i < kept; ++i)
            worst = std::max(worst, std::fabs(back.samples[i] - y[i] * gain));
        EXPECT_LT(worst, 1e-9);
        // The true peak, measured in two parts on two threads, is that of the whole.
        EXPECT_NEAR(20 * std::log10(PTExportProcessing::truePeak(back.samples, rate)), -6.0, 1e-6);
    }
}

TEST(StreamedExportTest, TagsReadBackThroughTagLibInUtf8) {
    QTemporaryDir dir;
    const std::string title = "Lava Lamp \u00e9\u00fc \u6f22\u5b57", comment = "seed 42 \u2013 \u00e5";
    const std::string software = std::string("Pebbletone ") + PT_TEST_VERSION;
    std::vector<double> x(48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3 * std::sin(double(i) * 0.06);
    struct Case {
        const char* extension;
        const char* softwareKey; // the Vorbis comment of the software
        bool everyType;
    } cases[] = {{"mp3", "", false},
                 {"flac", "ENCODER", false},
                 {"ogg", "ENCODER", false},
                 {"opus", "ENCODER", false},
                 {"wav", "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        PTExportOptions o;
        o.samplingRate = 48000;
        o.title = QString::fromStdString(title);
        o.comment = QString::fromStdString(comment);
        o.tagsInEveryType = c.everyType;
        const std::string path = dir.filePath(QStringLiteral("tagged.%1").arg(c.extension)).toStdString();
        PTSoundExport::writeAudioClip(*clipOf(x, 48000), path, *typeFor(c.extension), o);
        // Nothing is left beside the file.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

        if (std::string(c.extension) == "wav") {
            // INFO text has no declared encoding; read as UTF-8.
            struct Utf8 : TagLib::RIFF::Info::StringHandler {
                TagLib::String parse(const TagLib::ByteVector& d) const override {
                    return TagLib::String(d, TagLib::String::UTF8);
                }
            } utf8;
            TagLib::RIFF::Info::Tag::setStringHandler(&utf8);
            TagLib::RIFF::WAV::File wav(path.c_str());
            ASSERT_TRUE(wav.isValid() && wav.hasInfoTag());
            EXPECT_EQ(wav.InfoTag()->title().to8Bit(true), title);
            EXPECT_EQ(wav.InfoTag()->comment().to8Bit(true), comment);
            EXPECT_EQ(wav.InfoTag()->fieldText("ISFT").to8Bit(true), software);
            TagLib::RIFF::Info::Tag::setStringHandler(nullptr);
        } else {
            TagLib::FileRef file(path.c_str());
            ASSERT_FALSE(file.isNull());
            EXPECT_EQ(file.tag()->title().to8Bit(true), title);
            EXPECT_EQ(file.tag()->comment().to8Bit(true), comment);
            // MP3's software frame (TSSE) is looked at below.
            const TagLib::PropertyMap properties = file.file()->properties();
            if (*c.softwareKey) {
                ASSERT_TRUE(properties.contains(c.softwareKey)) << properties.toString().to8Bit(true);
                EXPECT_EQ(properties[c.softwareKey].front().to8Bit(true), software);
            }
        }
        if (std::string(c.extension) == "mp3") {
            TagLib::MPEG::File mp3(path.c_str());
            EXPECT_FALSE(mp3.hasID3v1Tag());
            ASSERT_TRUE(mp3.hasID3v2Tag());
            EXPECT_EQ(mp3.ID3v2Tag()->header()->majorVersion(), 4u);
            const auto frames = mp3.ID3v2Tag()->frameListMap()["TSSE"];
            ASSERT_FALSE(frames.isEmpty());
            EXPECT_EQ(frames.front()->toString().to8Bit(true), software);
        }
        QFile::remove(QString::fromStdString(path));
    }
}
