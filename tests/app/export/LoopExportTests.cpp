// Loop-ready files: loop points around the whole sound read back through libsndfile and sox, the
// join measured, and the crossfade that makes the end run on into the start.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

#include "export/PTAudioFileTypeNames.h"
#include "export/PTSoundExport.h"
#include "sonarith/units/SonarithStatus.h"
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
