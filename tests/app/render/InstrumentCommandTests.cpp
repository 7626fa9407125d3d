// pebbletone-render --sfz as a sampler's user meets it: the SFZ file read as a sampler reads it
// (its regions cover every key of the range once, each from a file that is there), every sample
// at its key's pitch, and with --loop the same loop in the SFZ file and in the sample files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <optional>

#include "app/model/ProjectFixtures.h"
#include "app/render/RenderCommand.h"
#include "support/ReadAudioFile.h"

namespace {

// The regions of an SFZ file, each as its opcodes; the group's opcodes under "group".
struct Sfz {
    std::map<QString, QString> group;
    std::vector<std::map<QString, QString>> regions;
};
Sfz readSfz(const QString& path) {
    QFile file(path);
    Sfz sfz;
    if (!file.open(QIODevice::ReadOnly)) return sfz;
    std::map<QString, QString>* current = nullptr;
    for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1String("//"))) continue;
        // A sample's name runs to the end of its line.
        QString sample;
        if (const qsizetype at = line.indexOf(QLatin1String("sample=")); at >= 0)
            sample = line.mid(at + 7), line.truncate(at);
        for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (word == QLatin1String("<group>")) {
                current = &sfz.group;
            } else if (word == QLatin1String("<region>")) {
                sfz.regions.emplace_back();
                current = &sfz.regions.back();
            } else if (current && word.contains(QLatin1Char('='))) {
                (*current)[word.section(QLatin1Char('='), 0, 0)] = word.section(QLatin1Char('='), 1);
            }
        }
        if (current && !sample.isEmpty()) (*current)[QStringLiteral("sample")] = sample;
    }
    return sfz;
}

// The frequency of a clean tone: rising zero crossings counted over the stretch between the first
// and the last, each placed between its samples.
double toneFrequency(const ReadBackSound& sound) {
    std::vector<double> crossings;
    const std::vector<double>& x = sound.samples;
    for (size_t i = 0; i + 1 < x.size(); ++i)
        if (x[i] < 0 && x[i + 1] >= 0) crossings.push_back(double(i) + x[i] / (x[i] - x[i + 1]));
    if (crossings.size() < 2) return 0;
    return double(crossings.size() - 1) / ((crossings.back() - crossings.front()) / sound.samplingRate);
}

// The first loop of a WAV file's sampler chunk, read by hand: its start and end frames.
std::optional<std::pair<uint32_t, uint32_t>> smplLoop(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray riff = file.readAll();
    auto word = [&](qsizetype at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | uint8_t(riff[at + i]);
        return v;
    };
    for (qsizetype at = 12; at + 8 <= riff.size();) {
        const uint32_t size = word(at + 4);
        if (riff.mid(at, 4) == "smpl" && size >= 36 + 24 && word(at + 8 + 28) >= 1)
            return std::make_pair(word(at + 8 + 36 + 8), word(at + 8 + 36 + 12));
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace

TEST(InstrumentCommandTest, EveryKeyOfTheRangePlaysFromASampleAtItsPitch) {
    QTemporaryDir dir;
    const QString project = QDir(dir.path()).filePath(QStringLiteral("Pure tone.pebbletone"));
    writeProjectFile(makeToneProject(2.0, 2.5, 0.5), project);
    const CommandResult r = render({"--sfz", "--keys", "40-81", "--every", "5", "--loop", "--rate", "48000",
                                    "--out-dir", dir.path(), project});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QLatin1String("[10/10]"))) << qPrintable(r.out); // nine samples and the map

    const Sfz sfz = readSfz(QDir(dir.path()).filePath(QStringLiteral("Pure tone.sfz")));
    EXPECT_EQ(sfz.group.at(QStringLiteral("loop_mode")), QStringLiteral("loop_continuous"));
    ASSERT_EQ(sfz.regions.size(), 9u);
    int nextKey = 40;
    for (const auto& region : sfz.regions) {
        const int low = region.at(QStringLiteral("lokey")).toInt(),
                  high = region.at(QStringLiteral("hikey")).toInt();
        const int root = region.at(QStringLiteral("pitch_keycenter")).toInt();
        SCOPED_TRACE(root);
        // One region for each key, the root among the keys it plays, none farther than 2 keys.
        EXPECT_EQ(low, nextKey);
        EXPECT_LE(low, root);
        EXPECT_LE(root, high);
        EXPECT_LE(high - root, 2);
        EXPECT_LE(root - low, 2);
        nextKey = high + 1;

        const QString sample = QDir(dir.path()).filePath(region.at(QStringLiteral("sample")));
        ASSERT_TRUE(QFile::exists(sample)) << qPrintable(sample);
        const ReadBackSound sound = readAudioFileAsDoubles(QFile::encodeName(sample).toStdString());
        EXPECT_EQ(sound.samplingRate, 48000);
        // A whole number of periods in the sound puts the tone within a few cents of the key;
        // two seconds of it within 8 cents at the lowest key, far closer higher up.
        const double expected = 440.0 * std::exp2((root - 69) / 12.0);
        EXPECT_NEAR(1200 * std::log2(toneFrequency(sound) / expected), 0.0,
                    1200 * std::log2(1 + 1 / (2 * expected)) + 0.05);
        // The loop over the whole sound, in the SFZ file and in the sample's own loop points.
        EXPECT_EQ(region.at(QStringLiteral("loop_start")).toLongLong(), 0);
        EXPECT_EQ(region.at(QStringLiteral("loop_end")).toLongLong(), qint64(sound.samples.size()) - 1);
        const auto loop = smplLoop(sample);
        ASSERT_TRUE(loop.has_value());
        EXPECT_EQ(loop->first, 0u);
        EXPECT_EQ(loop->second, uint32_t(sound.samples.size() - 1)); // the last frame, as in the SFZ file
    }
    EXPECT_EQ(nextKey, 82);
}

TEST(InstrumentCommandTest, BadKeysAreRefusedAndNothingIsWritten) {
    QTemporaryDir dir;
    const QString project = QDir(dir.path()).filePath(QStringLiteral("tone.pebbletone"));
    writeProjectFile(makeToneProject(0.1, 2.5, 0.5), project);
    struct Case {
        QStringList options;
        const char* said;
    } cases[] = {
        {{"--sfz", "--keys", "0-60"}, "give keys from 16 to 127"},
        {{"--sfz", "--keys", "70-60"}, "the lower first"},
        {{"--sfz", "--keys", "C2-C4"}, "LOW-HIGH"},
        {{"--sfz", "--every", "13"}, "every 1 to 12 keys"},
        {{"--keys", "36-96"}, "go with --sfz"},
        {{"--sfz", "--type", "w64", "--loop"}, "loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const CommandResult r = render(c.options + QStringList{"--out-dir", dir.path(), project});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.said))) << qPrintable(r.err);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // the project alone
    }
}
