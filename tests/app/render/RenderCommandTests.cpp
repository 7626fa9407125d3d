// pebbletone-render as a user runs it: projects rendered to files of several types, batches, and
// errors reported on one line with a failing status.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>

#include "app/model/ProjectFixtures.h"
#include "app/render/RenderCommand.h"
#include "sonarith/files/SRAudioFile.h"
#include "support/ReadAudioFile.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

// Each test gets its own folder, a project file written into it and a clip made in this process
// from the same model. The clip is the reference for what the command renders from the file, so
// the model must not change after SetUp.
class RenderCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its folder.
        ASSERT_TRUE(dir.isValid());
        projectPath = path("rich.pebbletone");
        writeProjectFile(project, projectPath);
        clip = project.createSound();
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // The folder and all that was rendered into it go when the fixture is destroyed. gtest builds
    // a new fixture for each test, so an x.wav left by one test cannot satisfy or upset a file
    // check in another.
    QTemporaryDir dir;
    PTProjectModel project = makeRichProject(0.25, 2.0);
    QString projectPath;
    std::shared_ptr<PTAudioClip> clip;
};

} // namespace

// Runs the command once per row, then reads the result in two ways: through SRAudioFile for the
// stored format and through readAudioFileAsDoubles for the samples. The last row has a name ending
// in .out, so there only --type can decide the type.
TEST_F(RenderCommandTest, WritesTheProjectsSoundInEachType) {
    struct Case {
        QString file;
        QStringList options;
        UInt32 formatID, bits;
        // The bounds are steps of the stored depth: 1/32768 is one step at 16 bits, dither is
        // allowed half a step more, and 24 and 32 bits get 2^-23 and 2^-31. Exactly zero selects
        // the byte comparison instead.
        double tolerance; // largest difference from the clip; negative: only the length is checked
    } cases[] = {
        {"exact.wav", {"--bits", "64"}, kAudioFormatLinearPCM, 64, 0.0},
        {"short.wav", {"--bits", "16", "--no-dither"}, kAudioFormatLinearPCM, 16, 1.0 / 32768},
        {"dithered.wav", {"--bits", "16"}, kAudioFormatLinearPCM, 16, 1.5 / 32768},
        {"lossless.flac", {}, 0x666C6163, 24, 1.0 / 8388608},
        {"lossy.ogg", {}, 0x766F7262, 0, -1},
        {"named.snd.out", {"--type", "wav"}, kAudioFormatLinearPCM, 32, 1.0 / 2147483648.0},
    };
    for (const Case& c : cases) {
        // The options come after both paths here, while the batch test puts them first; the
        // command has to take either order.
        const CommandResult run = render(QStringList{projectPath, path(c.file)} << c.options);
        ASSERT_EQ(run.status, 0) << c.file.toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty());
        SRAudioFile file(path(c.file).toStdString());
        EXPECT_EQ(file.format()->formatID(), c.formatID) << c.file.toStdString();
        EXPECT_EQ(file.format()->bitsPerChannel(), c.bits) << c.file.toStdString();
        EXPECT_EQ(file.format()->channelsPerFrame(), 1u);
        const ReadBackSound back = readAudioFileAsDoubles(path(c.file).toStdString());
        EXPECT_EQ(back.samplingRate, 44100);
        // Fatal, because the comparisons below take their count from the file and read the clip up
        // to that count. It applies to the lossy row too, so encoding may not lengthen or shorten
        // the sound.
        ASSERT_EQ(back.samples.size(), clip->sampleCount()) << c.file.toStdString();
        if (c.tolerance == 0.0) {
            // 64-bit float: the clip bit for bit.
            EXPECT_EQ(std::memcmp(back.samples.data(), clip->data()->samples(), back.samples.size() * 8), 0);
        } else if (c.tolerance > 0) {
            // Only the largest difference is kept, so a bad file gives one failure with its worst
            // error, not one for each sample.
            double worst = 0;
            for (size_t i = 0; i < back.samples.size(); ++i)
                worst = std::max(worst, std::fabs(back.samples[i] - clip->data()->samples()[i]));
            EXPECT_LE(worst, c.tolerance) << c.file.toStdString();
        }
    }
}

// Compares the printed list with the types the library itself reports, so the expected count
// follows the library and is not fixed here.
TEST_F(RenderCommandTest, ListsTheEncodableTypes) {
    const CommandResult run = render({"--list-types"});
    ASSERT_EQ(run.status, 0);
    // A final newline would leave an empty piece after it, which would be counted as a type if it
    // were kept.
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(SRAudioFileType::encodableFileTypes().size()));
    // MultilineOption lets ^ match at the start of any line; without it WAVE would have to be the
    // first type listed.
    EXPECT_TRUE(run.out.contains(QRegularExpression("^WAVE\tWAVE\twav,wave\t8 16 24 32 32f 64f", QRegularExpression::MultilineOption)))
        << run.out.toStdString();
}

// Covers both forms of a batch: projects given with --out-dir, where the output takes the
// project's base name and the type's extension (p3.pebbletone becomes out/p3.flac), and explicit
// pairs of project and output.
TEST_F(RenderCommandTest, BatchesRenderInOneRun) {
    // Twenty projects into a folder, each of its own pitch.
    QStringList arguments{"--out-dir", path("out"), "--type", "flac"};
    // The folder has to exist before the run, since the command refuses a missing --out-dir with
    // status 2.
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    for (int i = 0; i < 20; ++i) {
        const QString name = path(QStringLiteral("p%1.pebbletone").arg(i));
        writeProjectFile(makeRichProject(0.05, 1.0 + 0.1 * i, 0.01 * i), name);
        arguments << name;
    }
    const CommandResult run = render(arguments);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    for (int i = 0; i < 20; ++i) {
        const std::string out = path(QStringLiteral("out/p%1.flac").arg(i)).toStdString();
        // 0.05 s at 44100 Hz is 2205 frames, whatever the pitch.
        EXPECT_EQ(SRAudioFile(out).frameLength(), 2205) << out;
    }

    // Pairs, where one project is broken: the others are still written, and the status says so.
    QFile broken(path("broken.pebbletone"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The first 100 bytes of a real project: the file opens but cannot be decoded. Closing it
    // flushes the bytes before the command reads them.
    broken.write(project.encodeProject().left(100));
    broken.close();
    // The arguments pair up as project and output. The broken project is in the middle pair, so
    // c.aiff can exist only if the run went on after the failure.
    const CommandResult mixed = render({projectPath, path("a.wav"), broken.fileName(), path("b.wav"), projectPath, path("c.aiff")});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_TRUE(QFile::exists(path("a.wav")));
    EXPECT_FALSE(QFile::exists(path("b.wav")));
    EXPECT_TRUE(QFile::exists(path("c.aiff")));
    // One newline is one message, for the single project that failed.
    EXPECT_EQ(mixed.err.count('\n'), 1) << mixed.err.toStdString();
    EXPECT_TRUE(mixed.err.contains("broken.pebbletone")) << mixed.err.toStdString();
}

TEST_F(RenderCommandTest, ErrorsGiveOneLineAndAFailingStatus) {
    QFile text(path("notes.pebbletone"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some words");
    text.close();
    // Project bytes under an audio name give the file a known content, which the end of the test
    // compares after a failed render to that name.
    QFile::copy(projectPath, path("existing.wav"));

    struct Case {
        const char* what;
        QStringList arguments;
        // 1 when a project cannot be read or an output cannot be written, 2 when the command line
        // itself is refused.
        int status;
        QString named; // what the message must name
    } cases[] = {
        {"missing project", {path("nowhere.pebbletone"), path("x.wav")}, 1, "nowhere.pebbletone"},
        {"not a project", {text.fileName(), path("x.wav")}, 1, "notes.pebbletone"},
        {"output in a missing folder", {projectPath, path("no/such/x.wav")}, 1, "no/such/x.wav"},
        {"unknown extension", {projectPath, path("x.xyz")}, 2, "x.xyz"},
        {"unknown type", {projectPath, path("x.wav"), "--type", "tape"}, 2, "tape"},
        {"depth the type lacks", {projectPath, path("x.flac"), "--bits", "64"}, 2, "64"},
        {"project without output", {projectPath}, 2, "rich.pebbletone"},
        {"unknown option", {"--loud", projectPath, path("x.wav")}, 2, "--loud"},
        {"option without value", {projectPath, path("x.wav"), "--type"}, 2, "--type"},
        {"nothing to do", {}, 2, "project"},
        {"missing out-dir", {"--out-dir", path("nope"), projectPath}, 2, "nope"},
        // Export options out of range, or that the type cannot take.
        {"rate too low", {projectPath, path("x.wav"), "--rate", "7999"}, 2, "7999"},
        {"rate too high", {projectPath, path("x.wav"), "--rate", "192001"}, 2, "192001"},
        {"rate not whole", {projectPath, path("x.wav"), "--rate", "44100.5"}, 2, "44100.5"},
        {"rate not a number", {projectPath, path("x.wav"), "--rate", "fast"}, 2, "fast"},
        {"rate the codec lacks", {projectPath, path("x.mp3"), "--rate", "96000"}, 2, "96000"},
        {"three channels", {projectPath, path("x.wav"), "--channels", "3"}, 2, "--channels 3"},
        {"odd depth", {projectPath, path("x.wav"), "--bits", "12"}, 2, "12"},
        {"16-bit float", {projectPath, path("x.wav"), "--bits", "16", "--float"}, 2, "16"},
        {"depth of a lossy type", {projectPath, path("x.ogg"), "--bits", "16"}, 2, "16-bit"},
        {"ceiling above full scale", {projectPath, path("x.wav"), "--peak", "0.5"}, 2, "--peak 0.5"},
        {"ceiling not a number", {projectPath, path("x.wav"), "--peak", "nan"}, 2, "nan"},
        {"loudness too low", {projectPath, path("x.wav"), "--lufs", "-70"}, 2, "-70"},
        {"loudness too high", {projectPath, path("x.wav"), "--lufs", "3"}, 2, "--lufs 3"},
        {"negative fade", {projectPath, path("x.wav"), "--fade", "-1"}, 2, "--fade -1"},
        {"fade too long", {projectPath, path("x.wav"), "--fade", "1001"}, 2, "1001"},
        {"option value missing", {projectPath, path("x.wav"), "--lufs"}, 2, "--lufs"},
    };
    // The checks in the loop are not fatal, so a bad row does not hide the ones after it, and
    // c.what tells which row failed. For x.xyz the run must end with status 2 and print one line
    // that starts with the program's name and contains x.xyz.
    for (const Case& c : cases) {
        const CommandResult run = render(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << c.what << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("pebbletone-render: ")) << c.what;
        EXPECT_TRUE(run.err.contains(c.named)) << c.what << ": " << run.err.toStdString();
    }
    // Bad command lines render nothing.
    for (const char* name : {"x.wav", "x.mp3", "x.ogg"})
        EXPECT_FALSE(QFile::exists(path(name))) << name;
    // A failed render leaves a file of that name as it was.
    const CommandResult run = render({text.fileName(), path("existing.wav")});
    EXPECT_EQ(run.status, 1);
    QFile kept(path("existing.wav"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Both the copy and this encoding come from the same model, so any difference means the failed
    // run touched the output, for instance by truncating it before the project was read.
    EXPECT_EQ(kept.readAll(), project.encodeProject());
}

TEST_F(RenderCommandTest, HelpListsTheExportOptions) {
    const CommandResult run = render({"--help"});
    ASSERT_EQ(run.status, 0);
    // The leading hyphens keep similar names apart: --no-dither contains only -dither, so it
    // cannot pass for --dither, and --list-types cannot pass for --type.
    for (const char* option : {"--type", "--rate", "--channels", "--bits", "--float", "--dither",
                               "--no-dither", "--peak", "--lufs", "--fade", "--out-dir", "--list-types"})
        EXPECT_TRUE(run.out.contains(QLatin1String(option))) << option;
}
