// Project files: what the document's containers and settings hold survives writing and reading
// exactly (blocks, their order and values, the sound they make); archives written by an independent
// writer (Python's plistlib) open, plistlib reads what we write, and files that are no project are
// refused with a reason.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "archive/KeyedArchiver.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTWaveCanvas.h"
#include "document/PTDocumentProject.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTSynthesizer.h"

namespace {

QString runPython(const QStringList& args) {
    QString command = QStringLiteral("python3 '%1/keyed_archive_interop.py'").arg(PT_TEST_DATA_DIR);
    for (const QString& a : args) command += QStringLiteral(" '%1'").arg(a);
    FILE* pipe = popen(command.toLocal8Bit().constData(), "r");
    if (!pipe) return {};
    QByteArray out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, qsizetype(n));
    EXPECT_EQ(pclose(pipe), 0) << command.toStdString();
    return QString::fromUtf8(out);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Everything a block stores, as text, so that lists of blocks compare in one expectation.
QString describe(const PTBlock& b) {
    QString text = QStringLiteral("%1 w%2 min%3 f%4 r%5 p%6")
                       .arg(b.archiveClassNames().first())
                       .arg(double(b.width()), 0, 'g', 9)
                       .arg(double(b.minWidth()), 0, 'g', 9)
                       .arg(b.flipped())
                       .arg(b.resizable())
                       .arg(b.position());
    if (auto* c = dynamic_cast<const PTCurveBlock*>(&b))
        text += QStringLiteral(" %1..%2").arg(c->leftValue(), 0, 'g', 17).arg(c->rightValue(), 0, 'g', 17);
    if (auto* r = dynamic_cast<const PTRandomBlock*>(&b)) {
        text += QStringLiteral(" rand%1 nodes").arg(double(r->randomness()), 0, 'g', 9);
        for (double v : r->nodes()) text += QStringLiteral(" %1").arg(v, 0, 'g', 17);
    }
    return text;
}

QStringList describe(const PTBlockArray& blocks) {
    QStringList out;
    for (const auto& b : blocks) out << describe(*b);
    return out;
}

// The samples a canvas holding these blocks makes.
std::vector<double> soundOf(const PTBlockArray& blocks, uint32_t count) {
    PTWaveCanvas canvas(Rect(0, 0, 600, 120));
    canvas.setAllowsMinusValue(true);
    canvas.setBlocks(blocks);
    auto s = canvas.synthesizerWithSampleCount(count);
    std::vector<double> out(count);
    for (double& v : out) v = s->nextSample();
    return out;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

template <class T> std::shared_ptr<T> curve(double left, double right, int32_t position, float width, bool flipped = false) {
    auto b = std::make_shared<T>();
    b->setFlipped(flipped);
    b->setLeftValue(left);
    b->setRightValue(right);
    b->setPosition(position);
    b->setWidth(width);
    return b;
}

std::shared_ptr<PTRandomBlock> noise(float randomness, int32_t position, float width) {
    auto b = std::make_shared<PTRandomBlock>();
    b->setRandomness(randomness);
    b->setPosition(position);
    b->setWidth(width);
    return b;
}

PTProjectContents sampleProject() {
    PTProjectContents p;
    p.waveFormBlocks = {curve<PTSineBlock>(0.3, 0.8, PTBlockPositionLower, 61.5f, true),
                        noise(0.37f, PTBlockPositionBoth, 200.25f),
                        curve<PTLineBlock>(0.1, 0.9, PTBlockPositionUpper, 33.0f)};
    p.frequencyBlocks = {curve<PTLineBlock>(0.2, 0.6, PTBlockPositionLower, 80.0f)};
    p.amplitudeBlocks = {curve<PTLineBlock>(0.0, 1.0, PTBlockPositionUpper, 50.0f),
                         noise(1.0f, PTBlockPositionUpper, 90.0f)};
    p.duration = 1.2345678901234567;
    p.frequency = -0.75;
    p.toolboxBlocks = {curve<PTSineBlock>(1.0, 0.0, PTBlockPositionUpper, 40.0f)};
    return p;
}

TEST(ProjectFile, RoundTripKeepsBlocksSettingsAndSound) {
    PTProjectContents p = sampleProject();
    PTProjectContents q = unarchiveProjectContents(archiveProjectContents(p));

    EXPECT_EQ(describe(q.waveFormBlocks), describe(p.waveFormBlocks));
    EXPECT_EQ(describe(q.frequencyBlocks), describe(p.frequencyBlocks));
    EXPECT_EQ(describe(q.amplitudeBlocks), describe(p.amplitudeBlocks));
    EXPECT_EQ(describe(q.toolboxBlocks), describe(p.toolboxBlocks));
    EXPECT_EQ(q.duration, p.duration);
    EXPECT_EQ(q.frequency, p.frequency);
    EXPECT_EQ(q.resultBlock, nullptr);
    // The flipped sine block keeps its stored values (not swapped again by the flip).
    auto* sine = dynamic_cast<PTSineBlock*>(q.waveFormBlocks[0].get());
    ASSERT_NE(sine, nullptr);
    EXPECT_TRUE(sine->flipped());
    EXPECT_EQ(sine->leftValue(), 0.3);
    EXPECT_EQ(sine->rightValue(), 0.8);

    for (auto lists : {std::pair{&p.waveFormBlocks, &q.waveFormBlocks}, std::pair{&p.amplitudeBlocks, &q.amplitudeBlocks},
                       std::pair{&p.frequencyBlocks, &q.frequencyBlocks}})
        EXPECT_TRUE(sameBits(soundOf(*lists.second, 4410), soundOf(*lists.first, 4410)));
}

TEST(ProjectFile, AbsentKeysGiveEmptyContainersAndZeroSettings) {
    KeyedArchiver empty;
    PTProjectContents q = unarchiveProjectContents(empty.finishEncoding());
    EXPECT_TRUE(q.waveFormBlocks.empty());
    EXPECT_TRUE(q.frequencyBlocks.empty());
    EXPECT_TRUE(q.amplitudeBlocks.empty());
    EXPECT_TRUE(q.toolboxBlocks.empty());
    EXPECT_EQ(q.resultBlock, nullptr);
    EXPECT_EQ(q.duration, 0.0);
    EXPECT_EQ(q.frequency, 0.0);
}

TEST(ProjectFile, OpensAnArchiveWrittenByPlistlib) {
    QTemporaryDir dir;
    const QString path = dir.filePath("made-by-python.pebbletone");
    runPython({"project", path});
    PTProjectContents q = unarchiveProjectContents(readFile(path));

    EXPECT_EQ(describe(q.waveFormBlocks),
              (QStringList{"PTSineBlock w60 min20 f1 r1 p3 0.29999999999999999..0.80000000000000004",
                           "PTRandomBlock w120.5 min55 f0 r1 p1 rand0.5 nodes 0.5 -0.25 1 -1 0.125"}));
    EXPECT_EQ(q.waveFormBlocks[0]->color(), QColor::fromRgbF(1, 0, 0, 1));
    EXPECT_TRUE(q.frequencyBlocks.empty()); // the key is absent
    EXPECT_EQ(describe(q.amplitudeBlocks), (QStringList{"PTLineBlock w50 min20 f0 r1 p2 0..1"}));
    EXPECT_EQ(describe(q.toolboxBlocks), (QStringList{"PTLineBlock w50 min20 f0 r1 p2 0.75..0.25"}));
    EXPECT_FALSE(q.toolboxBlocks[0]->color().isValid()); // no colour stored
    EXPECT_EQ(q.resultBlock, nullptr);
    EXPECT_EQ(q.duration, 2.0);
    EXPECT_EQ(q.frequency, 1.5);
}

TEST(ProjectFile, PlistlibReadsWhatWeWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ours.pebbletone");
    writeFile(path, archiveProjectContents(sampleProject()));
    const QJsonObject top = QJsonDocument::fromJson(runPython({"describe", path}).toUtf8()).object();

    EXPECT_EQ(QStringList(top.keys()), (QStringList{"amplitudeBlocks", "duration", "frequency", "frequencyBlocks",
                                                    "resultBlock", "toolboxBlocks", "waveFormBlocks"}));
    EXPECT_EQ(top["duration"].toDouble(), 1.2345678901234567);
    EXPECT_EQ(top["frequency"].toDouble(), -0.75);
    EXPECT_TRUE(top["resultBlock"].isNull());
    const QJsonArray wave = top["waveFormBlocks"].toArray();
    ASSERT_EQ(wave.size(), 3);
    const QJsonObject sine = wave[0].toObject();
    EXPECT_EQ(sine["$class"].toArray().first().toString(), "PTSineBlock");
    EXPECT_EQ(sine["$class"].toArray().last().toString(), "NSObject");
    EXPECT_EQ(sine["leftValue"].toDouble(), 0.3);
    EXPECT_EQ(sine["rightValue"].toDouble(), 0.8);
    EXPECT_EQ(sine["flipped"].toBool(), true);
    EXPECT_EQ(sine["position"].toInt(), 3);
    EXPECT_EQ(sine["width"].toDouble(), 61.5);
    const QJsonObject random = wave[1].toObject();
    EXPECT_EQ(random["$class"].toArray().first().toString(), "PTRandomBlock");
    EXPECT_EQ(random["nodes"].toArray().size(), 200);
    EXPECT_NEAR(random["randomness"].toDouble(), 0.37, 1e-7);
    EXPECT_EQ(top["toolboxBlocks"].toArray().size(), 1);
}

TEST(ProjectFile, RefusesWhatAProjectCannotHold) {
    struct Case {
        const char* name;
        std::function<void(KeyedArchiver&)> write;
        const char* reason;
    };
    const PTAudioClip clip;
    const PTLineBlock line;
    const Case cases[] = {
        {"a clip among the blocks",
         [&](KeyedArchiver& c) {
             std::vector<const Coding*> items{&clip};
             c.encodeObjects(items, "waveFormBlocks");
         },
         "does not belong there"},
        {"a number for the blocks", [](KeyedArchiver& c) { c.encodeDouble(3, "amplitudeBlocks"); }, "amplitudeBlocks"},
        {"text for the duration", [](KeyedArchiver& c) { c.encodeString("long", "duration"); }, "duration"},
        {"a line block as the result", [&](KeyedArchiver& c) { c.encodeObject(&line, "resultBlock"); }, "resultBlock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyedArchiver archiver;
        c.write(archiver);
        try {
            unarchiveProjectContents(archiver.finishEncoding());
            ADD_FAILURE() << "accepted";
        } catch (const KeyedArchiveError& e) {
            EXPECT_TRUE(e.reason().contains(QLatin1String(c.reason))) << e.what();
        }
    }
    EXPECT_THROW(unarchiveProjectContents(QByteArray("not a project")), KeyedArchiveError);
}

} // namespace
