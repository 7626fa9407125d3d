// Wavetables: the wave form canvas written as one cycle read back sample for sample against the
// engine's period, with the cycle length marked for wavetable synthesizers and samplers.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "app/model/ProjectFixtures.h"
#include "export/PTWavetableExport.h"
#include "sonarith/units/SonarithStatus.h"
#include "support/ReadAudioFile.h"
#include "synthesis/PTSynthesizerArray.h"

namespace {

// The chunk of that id in a RIFF file, or nothing.
QByteArray riffChunk(const QString& path, const char* id) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray d = f.readAll();
    for (qsizetype pos = 12; pos + 8 <= d.size();) {
        uint32_t size;
        std::memcpy(&size, d.constData() + pos + 4, 4);
        if (d.mid(pos, 4) == id) return d.mid(pos + 8, size);
        pos += 8 + size + (size & 1);
    }
    return {};
}

} // namespace

TEST(WavetableExportTest, TheFileHoldsTheEnginesPeriodAsOneMarkedCycle) {
    QTemporaryDir dir;
    // Sines, a line below the middle, a loop block and a random block: the rich project's wave form.
    const PTProjectModel project = makeRichProject(1.0, 2.0);
    const PTSynthesizableArray waveForm(project.waveFormBlocks);
    for (uint32_t length : {256u, 2048u, 4096u}) {
        SCOPED_TRACE(length);
        const QString path = dir.filePath(QStringLiteral("table%1.wav").arg(length));
        PTWavetableExport::write(waveForm, length, path.toStdString());

        // The engine's period: the wave form's samples over the length.
        auto synthesizer = waveForm.synthesizerWithSampleCount(length);
        std::vector<double> expected(length);
        for (double& v : expected) v = synthesizer->nextSample();
        EXPECT_EQ(PTWavetableExport::period(waveForm, length), expected);

        SRAudioFile file(path.toStdString());
        EXPECT_EQ(file.format()->formatID(), kAudioFormatLinearPCM);
        EXPECT_TRUE(file.format()->flags() & kAudioFormatFlagIsFloat);
        EXPECT_EQ(file.format()->bitsPerChannel(), 32u);
        EXPECT_EQ(file.format()->channelsPerFrame(), 1u);
        const ReadBackSound back = readAudioFileAsDoubles(path.toStdString());
        ASSERT_EQ(back.samples.size(), length);
        for (uint32_t i = 0; i < length; ++i) ASSERT_EQ(back.samples[i], double(float(expected[i]))) << i;

        // The cycle length where wavetable synthesizers look for it, and a loop over the cycle.
        const QByteArray clm = riffChunk(path, "clm ");
        EXPECT_TRUE(clm.startsWith(QStringLiteral("<!>%1 ").arg(length).toLatin1())) << clm.toStdString();
        // No chunk with the time of writing (libsndfile's PEAK): the same table, the same bytes.
        EXPECT_TRUE(riffChunk(path, "PEAK").isEmpty());
        SF_INFO info{};
        SNDFILE* sf = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr);
        SF_INSTRUMENT instrument{};
        EXPECT_EQ(sf_command(sf, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
        EXPECT_EQ(instrument.loop_count, 1);
        EXPECT_EQ(instrument.loops[0].start, 0u);
        EXPECT_EQ(instrument.loops[0].end, length);
        sf_close(sf);
    }
}

TEST(WavetableExportTest, OnlyPowersOfTwoFrom256To4096) {
    QTemporaryDir dir;
    const PTProjectModel project = makeRichProject(1.0, 2.0);
    const PTSynthesizableArray waveForm(project.waveFormBlocks);
    for (uint32_t length : {0u, 128u, 1000u, 3000u, 8192u}) {
        EXPECT_FALSE(PTWavetableExport::checkLength(length).isEmpty()) << length;
        const QString path = dir.filePath(QStringLiteral("bad.wav"));
        EXPECT_THROW(PTWavetableExport::write(waveForm, length, path.toStdString()), SonarithException);
        EXPECT_FALSE(QFile::exists(path));
    }
}
