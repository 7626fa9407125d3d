// Loop-ready files: loop points around the whole sound read back through libsndfile and sox, the
// join measured, and the crossfade that makes the end run on into the start.
#include <gtest/gtest.h>

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <thread>

#include "export/PTAudioFileTypeNames.h"
#include "export/PTSoundExport.h"
#include "sonarith/units/SonarithStatus.h"
#include "support/PulseTestServer.h"
#include "support/ReadAudioFile.h"
#include "synthesis/PTAudioClip.h"

namespace {

// 0.3 s of a tone whose period does not divide the length: a plain loop of it clicks.
std::shared_ptr<PTAudioClip> toneClip() {
    std::vector<double> samples(13230);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.6 * std::sin(2 * M_PI * 437.3 * double(i) / 44100.0);
    return PTAudioClip::audioClipeWithSamplingRate(44100, PTSampleBuffer::withSamples(samples));
}

// 0.3 s of a 441 Hz tone: 132 whole periods, so the loop runs on without a seam.
std::shared_ptr<PTAudioClip> seamlessClip() {
    std::vector<double> samples(13200);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.6 * std::sin(2 * M_PI * 441.0 * double(i) / 44100.0);
    return PTAudioClip::audioClipeWithSamplingRate(44100, PTSampleBuffer::withSamples(samples));
}

// How far the looped sound (what a sampler plays: the end, then the start again) strays at the join
// from a straight continuation of the two samples before each point, against the largest such
// stray within the sound.
struct Seam {
    double atJoin = 0, within = 0;
};
Seam seamOf(const std::vector<double>& x) {
    const size_t n = x.size();
    auto at = [&](size_t i) { return x[i % n]; };
    Seam seam;
    for (size_t i = 2; i < n; ++i) seam.within = std::max(seam.within, std::fabs(at(i) - (2 * at(i - 1) - at(i - 2))));
    for (size_t i = n; i < n + 2; ++i) seam.atJoin = std::max(seam.atJoin, std::fabs(at(i) - (2 * at(i - 1) - at(i - 2))));
    return seam;
}

std::shared_ptr<SRAudioFileType> typeFor(const std::string& extension) {
    return fileTypeForExtension(SRAudioFileType::encodableFileTypes(), extension);
}

struct ReadLoop {
    int count = 0;
    uint32_t start = 0, end = 0;
    int mode = -1;
    sf_count_t frames = 0;
};

ReadLoop loopOf(const QString& path) {
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    EXPECT_NE(sf, nullptr) << sf_strerror(nullptr);
    ReadLoop loop;
    if (!sf) return loop;
    loop.frames = info.frames;
    SF_INSTRUMENT instrument{};
    if (sf_command(sf, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE && instrument.loop_count > 0) {
        loop.count = instrument.loop_count;
        loop.start = instrument.loops[0].start;
        loop.end = instrument.loops[0].end;
        loop.mode = instrument.loops[0].mode;
    }
    sf_close(sf);
    return loop;
}

} // namespace

TEST(LoopExportTest, LoopPointsCoverTheSoundInWavAndAiff) {
    QTemporaryDir dir;
    const auto clip = toneClip();
    struct Case {
        const char* extension;
        double crossfade;
        int bits;
        bool seamless; // a tone of whole periods
    } cases[] = {{"wav", 0, 0, false}, {"aiff", 0, 0, false}, {"wav", 20, 16, false}, {"aiff", 20, 24, false},
                 {"wav", 0, 0, true},  {"aiff", 0, 32, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " crossfade " + std::to_string(c.crossfade) +
                     (c.seamless ? " seamless" : ""));
        PTExportOptions options;
        options.loop = true;
        options.loopCrossfade = c.crossfade;
        options.bits = c.bits;
        const QString path = dir.filePath(QStringLiteral("loop.%1").arg(QLatin1String(c.extension)));
        const auto result = PTSoundExport::writeAudioClip(c.seamless ? *seamlessClip() : *clip, path.toStdString(),
                                                          *typeFor(c.extension), options);
        const uint32_t expected = (c.seamless ? 13200 : 13230) - (c.crossfade > 0 ? 882 : 0);
        const ReadLoop loop = loopOf(path);
        EXPECT_EQ(loop.frames, expected);
        EXPECT_EQ(loop.count, 1);
        EXPECT_EQ(loop.mode, SF_LOOP_FORWARD);
        EXPECT_EQ(loop.start, 0u);
        EXPECT_EQ(loop.end, expected);

        // The join as reported against the file as a sampler plays it: 0 where the loop runs on as
        // smoothly as the sound itself, and only there.
        const ReadBackSound sound = readAudioFileAsDoubles(path.toStdString());
        ASSERT_EQ(sound.samples.size(), expected);
        const Seam seam = seamOf(sound.samples);
        const double lsb = c.bits == 16 ? 2.0 / 32768 : 1e-6;
        if (c.seamless) {
            EXPECT_EQ(result.loopJoin.excess(), 0.0);
            EXPECT_LE(seam.atJoin, seam.within + lsb);
        } else if (c.crossfade > 0) {
            EXPECT_LT(result.loopJoin.excess(), 0.002);
            EXPECT_LE(seam.atJoin, seam.within + lsb);
        } else {
            EXPECT_GT(result.loopJoin.excess(), 0.1);
            EXPECT_GT(seam.atJoin, 10 * seam.within);
        }
    }
}

// sox reads AIFF loops (markers and instrument chunk) and tells them; of WAV it notes the sampler
// chunk without showing its loops.
TEST(LoopExportTest, SoxReadsTheLoops) {
    QTemporaryDir dir;
    PTExportOptions options;
    options.loop = true;
    for (const char* extension : {"aiff", "wav"}) {
        const QString path = dir.filePath(QStringLiteral("loop.%1").arg(QLatin1String(extension)));
        PTSoundExport::writeAudioClip(*toneClip(), path.toStdString(), *typeFor(extension), options);
        QProcess sox;
        sox.start(QStringLiteral("sox"), {QStringLiteral("-V4"), path, QStringLiteral("-n")});
        ASSERT_TRUE(sox.waitForFinished(30000));
        EXPECT_EQ(sox.exitCode(), 0);
        const QString said = QString::fromLocal8Bit(sox.readAllStandardError()).simplified();
        EXPECT_TRUE(said.contains(QLatin1String("13230 samples"))) << qPrintable(said);
        if (QLatin1String(extension) == QLatin1String("aiff")) {
            EXPECT_TRUE(said.contains(QLatin1String("Loop 0: start: 0"))) << qPrintable(said);
            EXPECT_TRUE(said.contains(QLatin1String("end: 13230"))) << qPrintable(said);
            EXPECT_TRUE(said.contains(QLatin1String("forward"))) << qPrintable(said);
        } else {
            EXPECT_TRUE(said.contains(QLatin1String("WAV Chunk smpl"))) << qPrintable(said);
        }
    }
}

TEST(LoopExportTest, TypesWithoutLoopsAreRefusedAndTheCrossfadeIsChecked) {
    QTemporaryDir dir;
    PTExportOptions options;
    options.loop = true;
    // W64 has no loop that readers know (libsndfile would take one and write nothing).
    for (const char* extension : {"flac", "w64", "caf"}) {
        const QString path = dir.filePath(QStringLiteral("loop.%1").arg(QLatin1String(extension)));
        EXPECT_THROW(PTSoundExport::writeAudioClip(*toneClip(), path.toStdString(), *typeFor(extension), options),
                     SonarithException)
            << extension;
        EXPECT_FALSE(QFile::exists(path)) << extension;
    }
    options.loopCrossfade = 501;
    EXPECT_FALSE(options.check().isEmpty());
    options.loopCrossfade = -1;
    EXPECT_FALSE(options.check().isEmpty());
}

// A sampler's looped playback, here through the private sound server: the loop as written, played
// three times over, is recorded at the null sink; the step where the end runs into the start is
// the file's last-to-first step (and, with the crossfade, no larger than the sound's own steps),
// and the export reported a rough join exactly when there was one.
TEST(LoopExportTest, LoopedPlaybackShowsNoStepBeyondTheReportedOne) {
    ASSERT_EQ(pt_test::requirePulseServer(), "");
    QTemporaryDir dir;
    for (double crossfade : {0.0, 20.0}) {
        SCOPED_TRACE(crossfade);
        PTExportOptions options;
        options.loop = true;
        options.loopCrossfade = crossfade;
        options.bits = 32;
        options.isFloat = true;
        const QString path = dir.filePath(QStringLiteral("loop%1.wav").arg(crossfade));
        const auto result = PTSoundExport::writeAudioClip(*toneClip(), path.toStdString(), *typeFor("wav"), options);
        const ReadLoop loop = loopOf(path);
        const ReadBackSound sound = readAudioFileAsDoubles(path.toStdString());
        ASSERT_EQ(loop.end, sound.samples.size());
        EXPECT_EQ(result.loopJoin.excess() > 0, crossfade == 0);
        const double fileJoin = std::fabs(sound.samples.back() - sound.samples.front());
        double largestStep = 0;
        for (size_t i = 1; i < sound.samples.size(); ++i)
            largestStep = std::max(largestStep, std::fabs(sound.samples[i] - sound.samples[i - 1]));

        // The loop region three times, stereo float at the sink's rate.
        const size_t length = loop.end - loop.start;
        std::vector<float> played;
        for (int pass = 0; pass < 3; ++pass)
            for (size_t i = loop.start; i < loop.end; ++i) played.insert(played.end(), 2, float(sound.samples[i]));
        pt_test::SinkRecorder recorder;
        ASSERT_EQ(recorder.error(), "");
        pa_sample_spec format{PA_SAMPLE_FLOAT32LE, pt_test::kSinkRate, pt_test::kSinkChannels};
        int error = 0;
        pa_simple* player = pa_simple_new(nullptr, "pt-test-sampler", PA_STREAM_PLAYBACK, "pt_null", "loop", &format,
                                          nullptr, nullptr, &error);
        ASSERT_NE(player, nullptr) << pa_strerror(error);
        ASSERT_EQ(pa_simple_write(player, played.data(), played.size() * sizeof(float), &error), 0);
        ASSERT_EQ(pa_simple_drain(player, &error), 0);
        pa_simple_free(player);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        recorder.stop();
        const std::vector<float> heard = recorder.channel(0);

        // Each join found in the recording by the samples around it (a loaded machine may let the
        // server run dry for a moment, which shifts what follows).
        const size_t first = pt_test::firstSound(heard, 1e-3f);
        ASSERT_LT(first, heard.size());
        for (int join = 1; join < 3; ++join) {
            const size_t at = size_t(join) * length; // index in the played (mono) sequence
            size_t found = 0;
            double best = 1e9;
            const size_t guess = first + at;
            for (size_t o = guess > 4000 ? guess - 4000 : 40; o < guess + 4000 && o + 40 < heard.size(); ++o) {
                double error = 0;
                for (size_t k = 0; k < 64 && error < best; ++k) error += std::fabs(heard[o - 32 + k] - played[2 * (at - 32 + k)]);
                if (error < best) best = error, found = o;
            }
            ASSERT_LT(best, 1e-3) << "join " << join << " not found in the recording";
            const double step = std::fabs(double(heard[found]) - double(heard[found - 1]));
            EXPECT_NEAR(step, fileJoin, 1e-5) << "join " << join;
            if (crossfade > 0) EXPECT_LE(step, largestStep + 1e-5);
        }
    }
}
