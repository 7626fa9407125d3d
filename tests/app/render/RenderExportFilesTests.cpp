// pebbletone-render's export options judged from outside the program: the files it writes are read
// by soxi, sox, mediainfo, Python's wave and aifc modules and soundfile, and their pitch, true peak,
// loudness, dither, fades and tags measured by a script of their own (tests/data/export_files_check.py).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/model/ProjectFixtures.h"

TEST(RenderExportFiles, WrittenFilesHoldWhatTheOptionsAsk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString projects = dir.filePath("projects"), out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(projects) && QDir().mkpath(out));
    writeProjectFile(makeToneProject(1.0, 2.5, 0.5), projects + "/tone.pebbletone");
    writeProjectFile(makeToneProject(1.0, 2.5, 0.05), projects + "/quiet.pebbletone");
    writeProjectFile(makeToneProject(1.0, 1.0, 1.0), projects + "/loud.pebbletone");
    writeProjectFile(makeToneProject(0.2, 3.0, 0.5), projects + "/short.pebbletone");
    writeProjectFile(makeRichProject(1.0, 2.0), projects + "/rich.pebbletone");
    writeProjectFile(makeToneProject(1.0, 2.5, 0.0002), projects + "/faint.pebbletone"); // about -77.7 LUFS
    // Sounds under the gate's 400 ms that die away: a 350.9 ms hit and a click of 21 samples.
    auto dying = [](double duration, double frequency) {
        PTProjectModel p = makeToneProject(duration, frequency, 1.0);
        std::static_pointer_cast<PTLineBlockModel>(p.amplitudeBlocks.front())->setValues(1.0, 0.0);
        return p;
    };
    writeProjectFile(dying(0.3509, 2.5), projects + "/hit.pebbletone");
    writeProjectFile(dying(21.5 / 44100, 5.0), projects + "/click.pebbletone");

    // Debian's Python, where soundfile and numpy are installed.
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start("/usr/bin/python3",
                {PT_TEST_DATA_DIR "/export_files_check.py", PEBBLETONE_RENDER_PATH, projects, out});
    ASSERT_TRUE(check.waitForFinished(600000));
    const QString output = QString::fromLocal8Bit(check.readAll());
    EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(check.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("0 failures")) << output.toStdString();
}
