// The golden projects (tests/data/golden): the checked-in files are what the definitions write, they
// read back to the same bytes, and the model sounds each one to its recorded digest. The window's
// create button and pebbletone-render are held to the same digests in tests/app/render.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <cmath>

#include "support/GoldenProjects.h"

namespace {
const QString goldenDir = PT_TEST_DATA_DIR "/golden/";
const char* updateHint = " (after an intended change of sound: scripts/update-golden.sh)";

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}
} // namespace

TEST(GoldenProjects, FilesMatchTheirDefinitionsAndSoundToTheirDigests) {
    const auto digests = golden::readDigests(goldenDir + "digests.txt");
    const auto projects = golden::goldenProjects();
    ASSERT_EQ(digests.size(), projects.size()) << updateHint;
    for (const auto& golden : projects) {
        SCOPED_TRACE(golden.name.toStdString());
        ASSERT_EQ(digests.count(golden.name), 1u) << updateHint;
        const QByteArray file = readAll(goldenDir + golden.name + ".pebbletone");
        EXPECT_EQ(golden.project.encodeProject(), file) << updateHint;

        const PTProjectModel read = PTProjectModel::fromData(file);
        EXPECT_EQ(read.encodeProject(), file);
        const auto clip = read.createSound();
        ASSERT_EQ(clip->sampleCount(), uint32_t(std::lround(golden.project.duration * 44100)));
        EXPECT_EQ(golden::sampleDigest(*clip), digests.at(golden.name)) << updateHint;
        // Only the project without loudness is silent; a broken synthesizer must not pass as silence.
        const double* s = clip->data()->samples();
        const double peak = std::fabs(*std::max_element(s, s + clip->sampleCount(), [](double a, double b) {
            return std::fabs(a) < std::fabs(b);
        }));
        if (golden.name == "silent") EXPECT_EQ(peak, 0.0);
        else EXPECT_GT(peak, 0.05);
        // A second rendering of the same file gives the same bits.
        EXPECT_EQ(golden::sampleDigest(*PTProjectModel::fromData(file).createSound()), digests.at(golden.name));
    }
}
