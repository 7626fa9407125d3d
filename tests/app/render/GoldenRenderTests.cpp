// The golden projects (tests/data/golden) through the program's two ways of making a sound: opened
// in a window and created with the create button, and rendered by pebbletone-render to a 64-bit float
// WAV. Both must give the recorded digests bit for bit.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "containers/PTResultContainer.h"
#include "containers/PTSoundBlock.h"
#include "document/PTDocument.h"
#include "platform/DocumentController.h"
#include "support/GoldenProjects.h"
#include "support/PulseTestServer.h"
#include "support/ReadAudioFile.h"

namespace {
// The trailing slash lets a file name or a project's name be appended directly.
const QString goldenDir = PT_TEST_DATA_DIR "/golden/";
const char* updateHint = " (after an intended change of sound: scripts/update-golden.sh)";
} // namespace

TEST(GoldenRender, TheWindowsCreateButtonGivesTheRecordedSounds) {
    ASSERT_EQ(pt_test::requirePulseServer(), "");
    const auto digests = golden::readDigests(goldenDir + "digests.txt");
    // With no digests the loop below would run zero times and the test would pass without
    // comparing a sound.
    ASSERT_FALSE(digests.empty());
    for (const auto& [name, digest] : digests) {
        SCOPED_TRACE(name.toStdString());
        DocumentController controller{[] { return std::make_unique<PTDocument>(); }, "Pebbletone Project", "pebbletone"};
        QString error;
        auto* doc = static_cast<PTDocument*>(controller.openDocument(goldenDir + name + ".pebbletone", &error));
        ASSERT_NE(doc, nullptr) << error.toStdString();
        QCoreApplication::processEvents();
        // Holding the old block keeps its address from being reused, so the pointer comparison
        // below can't mistake a new block for it.
        const std::shared_ptr<PTSoundBlock> before = doc->resultContainer()->soundBlock();
        doc->createSound();
        QCoreApplication::processEvents();
        const std::shared_ptr<PTSoundBlock> created = doc->resultContainer()->soundBlock();
        ASSERT_NE(created, nullptr);
        ASSERT_NE(created, before); // a new sound, not the saved result block
        created->stop();
        EXPECT_EQ(golden::sampleDigest(*created->audioClip()), digest) << updateHint;
    }
}

TEST(GoldenRender, PebbletoneRenderWritesTheRecordedSounds) {
    const auto digests = golden::readDigests(goldenDir + "digests.txt");
    ASSERT_FALSE(digests.empty());
    QTemporaryDir out;
    // The digests are bit for bit, so the samples are written as 64-bit floats; a narrower format
    // would round them and change the digest.
    QStringList arguments{"--out-dir", out.path(), "--bits", "64"};
    // All projects go to a single process, so the 120 seconds below are the limit for the whole
    // set, not for each project.
    for (const auto& entry : digests) arguments << goldenDir + entry.first + ".pebbletone";
    QProcess process;
    process.start(PEBBLETONE_RENDER_PATH, arguments);
    // This is false on a timeout and also when the program could not be started; the exit code
    // means something only after it has finished.
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    for (const auto& [name, digest] : digests) {
        SCOPED_TRACE(name.toStdString());
        const ReadBackSound back = readAudioFileAsDoubles(QDir(out.path()).filePath(name + ".wav").toStdString());
        // The digest is given just the samples and their count, so a wrong rate in the file has to
        // be caught separately.
        EXPECT_EQ(back.samplingRate, 44100.0);
        EXPECT_EQ(golden::sampleDigest(back.samples.data(), back.samples.size()), digest) << updateHint;
    }
}
