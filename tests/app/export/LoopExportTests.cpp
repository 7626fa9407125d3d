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
    } cases[] = {{"wav", 0, 0}, {"aiff", 0, 0}, {"wav", 20, 16}, {"aiff", 20, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " crossfade " + std::to_string(c.crossfade));
        PTExportOptions options;
        options.loop = true;
        options.loopCrossfade = c.crossfade;
        options.bits = c.bits;
        const QString path = dir.filePath(QStringLiteral("loop.%1").arg(QLatin1String(c.extension)));
        const auto result = PTSoundExport::writeAudioClip(*clip, path.toStdString(), *typeFor(c.extension), options);
        const uint32_t expected = 13230 - (c.crossfade > 0 ? 882 : 0);
        const ReadLoop loop = loopOf(path);
        EXPECT_EQ(loop.frames, expected);
        EXPECT_EQ(loop.count, 1);
        EXPECT_EQ(loop.mode, SF_LOOP_FORWARD);
        EXPECT_EQ(loop.start, 0u);
        EXPECT_EQ(loop.end, expected);

        // The join as reported is the join in the file.
        const ReadBackSound sound = readAudioFileAsDoubles(path.toStdString());
        ASSERT_EQ(sound.samples.size(), expected);
        const double fileJoin = std::fabs(sound.samples.back() - sound.samples.front());
        EXPECT_NEAR(result.loopJoin.joinStep, fileJoin, c.bits == 16 ? 1e-4 : 1e-6);
        if (c.crossfade > 0)
            EXPECT_LE(result.loopJoin.joinStep, result.loopJoin.largestStep);
        else
            EXPECT_GT(result.loopJoin.joinStep, 3 * result.loopJoin.largestStep);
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
    const QString path = dir.filePath(QStringLiteral("loop.flac"));
    EXPECT_THROW(PTSoundExport::writeAudioClip(*toneClip(), path.toStdString(), *typeFor("flac"), options),
                 SonarithException);
    EXPECT_FALSE(QFile::exists(path));
    options.loopCrossfade = 501;
    EXPECT_FALSE(options.check().isEmpty());
    options.loopCrossfade = -1;
    EXPECT_FALSE(options.check().isEmpty());
}

// A sampler's looped playback, here through the private sound server: the loop as written, played
// three times over, is recorded at the null sink; the step where the end runs into the start is
// the step the export reported (and, with the crossfade, no larger than the sound's own steps).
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

        // The loop region three times, stereo float at the sink's rate.
        const size_t length = loop.end - loop.start;
        std::vector<float> played;
        for (int pass = 0; pass < 3; ++pass)
            for (size_t i = loop.start; i < loop.end; ++i) played.insert(played.end(), 2, float(sound.samples[i]));
        pt_test::SinkRecorder recorder;
        ASSERT_EQ(recorder.error(), "");
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, pt_test::kSinkRate, pt_test::kSinkChannels};
        int error = 0;
        pa_simple* player = pa_simple_new(nullptr, "pt-test-sampler", PA_STREAM_PLAYBACK, "pt_null", "loop", &spec,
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
            EXPECT_LE(step, result.loopJoin.joinStep + 1e-5) << "join " << join;
            EXPECT_NEAR(step, result.loopJoin.joinStep, 1e-5) << "join " << join;
            if (crossfade > 0) EXPECT_LE(step, result.loopJoin.largestStep + 1e-5);
        }
    }
}
