// pebbletone-render --variations: a seed makes the same files every time, the seed in a file's
// comment makes that file again, and the set shares one loudness. --wavetable and --loop.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/model/ProjectFixtures.h"
#include "app/render/RenderCommand.h"
#include "export/PTExportProcessing.h"
#include "export/PTWavetableExport.h"
#include "synthesis/PTSynthesizerArray.h"
#include "support/ReadAudioFile.h"
#include "variations/PTVariations.h"

namespace {


// The result is empty both for a file that cannot be opened and for one without content, so
// comparing two results proves something only once one of them is known to hold bytes.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the comment with libsndfile. A file that does not open and a file without a comment both
// give an empty string.
QString commentOf(const QString& path) {
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!sf) return {};
    const char* text = sf_get_string(sf, SF_STR_COMMENT);
    // The text belongs to the open handle, so it is copied into the QString before sf_close.
    const QString comment = text ? QString::fromUtf8(text) : QString();
    sf_close(sf);
    return comment;
}

// Gives each test a fresh folder with one project file in it. The tests work from that file alone;
// the model it was written from is not kept.
class VariationsCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        PTProjectModel project = makeRichProject(1.0, 2.0);
        // Set before the file is written, since the command sees only what is in the file.
        project.waveFormBlocks[0]->setLocked(true);
        writeProjectFile(project, path("rich.pebbletone"));
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QString folder(const QString& name) const {
        // mkpath also succeeds when the folder is already there, so a name can be asked for more
        // than once.
        QDir(dir.path()).mkpath(name);
        return path(name);
    }
    QTemporaryDir dir;
};

} // namespace

// Runs the same request into two folders and compares the files pairwise, then checks within the
// first set that the files differ from each other but share the loudness asked for.
TEST_F(VariationsCommandTest, ASeedGivesTheSameFilesEachTimeAtOneLoudness) {
    const QStringList common = {"--variations", "20", "--seed", "7", "--lufs", "-16", path("rich.pebbletone")};
    const CommandResult first = render(QStringList{"--out-dir", folder("a")} + common);
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    const CommandResult second = render(QStringList{"--out-dir", folder("b")} + common);
    ASSERT_EQ(second.status, 0) << second.err.toStdString();

    // One progress line per file, in order.
    const QStringList lines = first.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Fatal, because lines[19] is read below.
    ASSERT_EQ(lines.size(), 20);
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("[1/20] "))) << lines[0].toStdString();
    // The seed goes up by one per file from the one given: file 1 has 7, so file 20 has 7 + 19 =
    // 26.
    EXPECT_TRUE(lines[19].contains(QLatin1String("rich_20.wav (seed 26)"))) << lines[19].toStdString();

    QSet<QByteArray> distinct;
    for (int i = 1; i <= 20; ++i) {
        // The number is padded with zeros to two digits, giving rich_01.wav to rich_20.wav.
        const QString name = QStringLiteral("rich_%1.wav").arg(i, 2, 10, QLatin1Char('0'));
        const QByteArray a = bytesOf(QDir(path("a")).filePath(name));
        // Without this, a file missing from both folders would compare as equal.
        ASSERT_FALSE(a.isEmpty()) << name.toStdString();
        EXPECT_EQ(a, bytesOf(QDir(path("b")).filePath(name))) << name.toStdString();
        distinct.insert(a);
        const ReadBackSound sound = readAudioFileAsDoubles(QDir(path("a")).filePath(name).toStdString());
        EXPECT_NEAR(PTExportProcessing::loudness(sound.samples, sound.samplingRate, 1), -16.0, 0.05) << name.toStdString();
    }
    // The set holds whole file contents and drops duplicates, so 20 entries mean that no two
    // variations came out the same.
    EXPECT_EQ(distinct.size(), 20);
}

// Takes one file out of the middle of a set, reads its seed from its comment and renders a set of
// one from that seed. The bytes must match although the file's number differs, so a variation may
// depend on its seed but not on its place in the set.
TEST_F(VariationsCommandTest, TheSeedInAFilesCommentMakesItAgain) {
    const CommandResult set = render({"--variations", "5", "--seed", "18446744073709551614", "--pattern", "step-{n}",
                            "--out-dir", folder("set"), "--bits", "16", path("rich.pebbletone")});
    ASSERT_EQ(set.status, 0) << set.err.toStdString();
    // The seeds wrap past 2^64 - 1.
    const QString fourth = QDir(path("set")).filePath("step-04.wav");
    const std::optional<uint64_t> seed = PTVariations::seedInComment(commentOf(fourth));
    ASSERT_TRUE(seed.has_value()) << commentOf(fourth).toStdString();
    // The first seed is 2^64 - 2, so the five files have 2^64 - 2, 2^64 - 1, 0, 1 and 2, and the
    // fourth has 1.
    EXPECT_EQ(*seed, 1u);

    const CommandResult again = render({"--variations", "1", "--seed", QString::number(*seed), "--pattern", "step-{n}",
                              "--out-dir", folder("again"), "--bits", "16", path("rich.pebbletone")});
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    // The fourth file is known to have content, as its comment was read above, so this cannot be a
    // match of two empty results.
    EXPECT_EQ(bytesOf(QDir(path("again")).filePath("step-01.wav")), bytesOf(fourth));
}

// The rows cover counts and values out of range, a seed without --variations, a pattern with a
// folder in it, two projects at once, and a loop in a type refused for it.
TEST_F(VariationsCommandTest, BadRequestsWriteNothing) {
    // The folder is made first, so that a missing --out-dir cannot be the reason for a refusal.
    const QString out = folder("out");
    const QString project = path("rich.pebbletone");
    const QStringList cases[] = {
        {"--variations", "0", "--out-dir", out, project},
        {"--variations", "1000", "--out-dir", out, project},
        {"--variations", "2.5", "--out-dir", out, project},
        {"--variations", "3", "--seed", "-1", "--out-dir", out, project},
        {"--seed", "3", "--out-dir", out, project},
        {"--variations", "3", "--pattern", "a/b_{n}", "--out-dir", out, project},
        {"--variations", "3", "--out-dir", out, project, project},
        {"--variations", "3", "--mutation", "101", "--out-dir", out, project},
        {"--variations", "3", "--loop", "--type", "flac", "--out-dir", out, project},
    };
    for (const QStringList& arguments : cases) {
        const CommandResult run = render(arguments);
        EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
    // Checked once after the whole loop: the project lies in the parent folder, so any entry here
    // was left by one of the refused runs.
    EXPECT_TRUE(QDir(out).isEmpty());
}

TEST_F(VariationsCommandTest, WavetablesAndLoopsFromTheCommandLine) {
    const QString project = path("rich.pebbletone");
    const CommandResult table = render({"--wavetable", "--cycle", "512", project, path("table.wav")});
    ASSERT_EQ(table.status, 0) << table.err.toStdString();
    const PTProjectModel read = PTProjectModel::fromFile(project);
    // The expected cycle is computed from the project as read back from the file, the same input
    // the command gets.
    const std::vector<double> period = PTWavetableExport::period(PTSynthesizableArray(read.waveFormBlocks), 512);
    const ReadBackSound sound = readAudioFileAsDoubles(path("table.wav").toStdString());
    ASSERT_EQ(sound.samples.size(), 512u);
    // The period is in doubles while the samples have been through 32-bit float, so the expected
    // value is rounded the same way; after that the match has to be exact.
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(sound.samples[i], double(float(period[i]))) << i;

    const CommandResult loop = render({"--loop", "--loop-crossfade", "10", project, path("loop.aiff")});
    ASSERT_EQ(loop.status, 0) << loop.err.toStdString();
    // The crossfaded join of this rich sound is no rougher than the sound itself.
    EXPECT_TRUE(loop.out.contains(QLatin1String("loop.aiff: loop join 0 (0 is seamless"))) << loop.out.toStdString();

    // A wavetable is one WAV cycle as it is; loops need a type that holds them.
    const QStringList refused[] = {
        {"--wavetable", project, path("t.flac")},
        {"--wavetable", "--lufs", "-16", project, path("t.wav")},
        {"--wavetable", "--cycle", "1000", project, path("t.wav")},
        {"--loop", project, path("t.ogg")},
        {"--loop", project, path("t.w64")},
        {"--loop-crossfade", "900", "--loop", project, path("t.wav")},
    };
    for (const QStringList& arguments : refused) {
        const CommandResult run = render(arguments);
        EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
    // The runs that succeeded wrote table.wav and loop.aiff, so none of these names can be left
    // over from them.
    EXPECT_FALSE(QFile::exists(path("t.flac")) || QFile::exists(path("t.wav")) || QFile::exists(path("t.ogg")) ||
                 QFile::exists(path("t.w64")));
}
