// Project files: what the document's containers and settings hold survives writing and reading
// exactly (blocks, their order and values, the sound they make); archives written by an independent
// writer (Python's plistlib) open, plistlib reads what we write, and files that are no project are
// refused with a reason.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "archive/KeyedArchiver.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "blocks/PTRandomBlock.h"
#include "blocks/PTSoundSavePanel.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTResultContainer.h"
#include "containers/PTSoundBlock.h"
#include "containers/PTWaveCanvas.h"
#include "document/PTDocument.h"
#include "document/PTDocumentProject.h"
#include "platform/DocumentController.h"
#include "platform/UndoManager.h"
#include "sonarith/files/SRAudioFile.h"
#include "support/ViewProject.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTSampleBuffer.h"
#include "synthesis/PTSynthesizer.h"
#include "synthesis/PTSynthesizerArray.h"

using namespace sonarith;
using namespace sonarith::detail;

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
// GoogleTest looks these overloads up through the namespace of the argument's type, which is the
// global one for Qt's classes, so they have to stand outside the unnamed namespace below. Each
// text gets its own line, so two long lists of blocks can be compared by eye.
inline void PrintTo(const QStringList& texts, std::ostream* os) { *os << "\n  " << texts.join("\n  ").toStdString(); }

namespace {

// Runs the test data script through the shell and returns what it prints. Each argument goes
// between single quotes, so a path with spaces arrives whole, but an argument must not hold a
// single quote itself. If the shell cannot be started the result is an empty string, and the
// caller's expectations have to notice that.
QString runPython(const QStringList& args) {
    QString command = QStringLiteral("python3 '%1/keyed_archive_interop.py'").arg(PT_TEST_DATA_DIR);
    for (const QString& a : args) command += QStringLiteral(" '%1'").arg(a);
    FILE* pipe = popen(command.toLocal8Bit().constData(), "r");
    if (!pipe) return {};
    QByteArray out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, qsizetype(n));
    // pclose waits for the script to end, so a file it was asked to write is complete once this
    // function returns. A non-zero exit marks the test as failed but still hands back the output;
    // an ASSERT could not be used here, because the function returns a value.
    EXPECT_EQ(pclose(pipe), 0) << command.toStdString();
    return QString::fromUtf8(out);
}

// A file that cannot be opened gives an empty array and no failure of its own.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE leaves only this function, which must therefore return void; the calling test is
// marked as failed but runs on. The file is closed, and so flushed, when f goes out of scope,
// which lets other code or the script read it straight afterwards.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Everything a block stores, as text, so that lists of blocks compare in one expectation.
QString describe(const PTBlock& b) {
    // Widths are floats and get 9 significant digits, the curve values are doubles and get 17:
    // enough for two different numbers never to print alike. So 0.3 appears as
    // 0.29999999999999999, and equal texts mean equal stored values.
    QString text = QStringLiteral("%1 w%2 min%3 f%4 r%5 p%6")
                       .arg(b.archiveClassNames().first())
                       .arg(double(b.width()), 0, 'g', 9)
                       .arg(double(b.minWidth()), 0, 'g', 9)
                       .arg(b.flipped())
                       .arg(b.resizable())
                       .arg(b.position());
    // The casts below are independent tests, not a chain of alternatives, so a block that answers
    // to several of these types gets the text of each, in this fixed order.
    if (auto* c = dynamic_cast<const PTCurveBlock*>(&b))
        text += QStringLiteral(" %1..%2").arg(c->leftValue(), 0, 'g', 17).arg(c->rightValue(), 0, 'g', 17);
    // The nodes are listed beside the randomness because the archive stores them as values of
    // their own; comparing the randomness alone would miss a lost or altered node.
    if (auto* r = dynamic_cast<const PTRandomBlock*>(&b)) {
        text += QStringLiteral(" rand%1 nodes").arg(double(r->randomness()), 0, 'g', 9);
        for (double v : r->nodes()) text += QStringLiteral(" %1").arg(v, 0, 'g', 17);
    }
    if (auto* l = dynamic_cast<const PTLoopBlock*>(&b)) text += QStringLiteral(" loop%1").arg(l->loopCount());
    if (auto* f = dynamic_cast<const PTFadeBlock*>(&b))
        text += QStringLiteral(" fade%1..%2").arg(f->leftValue(), 0, 'g', 17).arg(f->rightValue(), 0, 'g', 17);
    // Recurses into the held blocks, so a difference at any depth shows in the text of the
    // outermost block. Two inner blocks A and B give " [A; B]", which also fixes their order.
    if (auto* c = dynamic_cast<const PTContainerBlock*>(&b)) {
        QStringList inner;
        for (const auto& i : c->blocks()) inner << describe(*i);
        text += QStringLiteral(" [%1]").arg(inner.join(QStringLiteral("; ")));
    }
    return text;
}

// One entry per block in list order, so a block that is missing, added or moved changes the
// result.
QStringList describe(const PTBlockArray& blocks) {
    QStringList out;
    for (const auto& b : blocks) out << describe(*b);
    return out;
}

// The samples a canvas holding these blocks makes.
std::vector<double> soundOf(const PTBlockArray& blocks, uint32_t count) {
    // Each call uses a fresh canvas of the same size and settings, so two results for the same
    // count differ only through the blocks. The blocks are put into this canvas: a list that
    // belongs to an open document has to be passed as a deep copy.
    PTWaveCanvas canvas(Rect(0, 0, 600, 120));
    canvas.setAllowsMinusValue(true);
    canvas.setBlocks(blocks);
    auto s = canvas.synthesizerWithSampleCount(count);
    std::vector<double> out(count);
    for (double& v : out) v = s->nextSample();
    return out;
}

// Copies the bytes, so the result stays valid after the block is gone. The block must have an
// audio clip, since the pointer is followed unchecked.
QByteArray sampleBytes(const PTSoundBlock& b) {
    const auto& data = b.audioClip()->data();
    return QByteArray(reinterpret_cast<const char*>(data->bytes()), qsizetype(data->byteLength()));
}

// Stricter than comparing with ==: 0.0 and -0.0 count as different, while a NaN with the same bits
// counts as equal. The sizes are compared first, so memcmp cannot run past the shorter list.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The flip comes before the values because flipping swaps left and right. In this order curve(0.3,
// 0.8, ..., true) ends with 0.3 on the left and 0.8 on the right; flipping last would turn them
// round.
template <class T> std::shared_ptr<T> curve(double left, double right, int32_t position, float width, bool flipped = false) {
    auto b = std::make_shared<T>();
    b->setFlipped(flipped);
    b->setLeftValue(left);
    b->setRightValue(right);
    b->setPosition(position);
    b->setWidth(width);
    return b;
}

// The width also decides how many nodes the block has: the 200.25 wide block of sampleProject() is
// expected to store 200 of them.
std::shared_ptr<PTRandomBlock> noise(float randomness, int32_t position, float width) {
    auto b = std::make_shared<PTRandomBlock>();
    b->setRandomness(randomness);
    b->setPosition(position);
    b->setWidth(width);
    return b;
}

// A new loop block already counts 2, so tests that want to see a count preserved should pass
// another number, as sampleProject() does with 5 and 3.
std::shared_ptr<PTLoopBlock> loop(uint32_t count, PTBlockArray blocks, int32_t position) {
    auto b = std::make_shared<PTLoopBlock>();
    b->setPosition(position);
    b->setBlocks(blocks);
    b->setLoopCount(count);
    return b;
}

// Takes no width, because a fade is as wide as the blocks put into it. The flip is set before the
// two values, in the same order as in curve().
std::shared_ptr<PTFadeBlock> fade(double left, double right, PTBlockArray blocks, bool flipped = false) {
    auto b = std::make_shared<PTFadeBlock>();
    b->setBlocks(blocks);
    b->setFlipped(flipped);
    b->setLeftValue(left);
    b->setRightValue(right);
    return b;
}

ViewProject sampleProject() {
    // Builds new blocks on each call, so a test that compares blocks before and after has to keep
    // one project and not call this twice. The result block is left null; tests that need one add
    // it themselves.
    ViewProject p;
    p.waveFormBlocks = {curve<PTSineBlock>(0.3, 0.8, PTBlockPositionLower, 61.5f, true),
                        noise(0.37f, PTBlockPositionBoth, 200.25f),
                        loop(5, {curve<PTLineBlock>(0.2, 0.4, PTBlockPositionLower, 30.0f), noise(0.5f, PTBlockPositionBoth, 70.0f)},
                             PTBlockPositionBoth),
                        curve<PTLineBlock>(0.1, 0.9, PTBlockPositionUpper, 33.0f)};
    p.frequencyBlocks = {curve<PTLineBlock>(0.2, 0.6, PTBlockPositionLower, 80.0f)};
    // A fade holding a loop: blocks inside blocks, to any depth.
    p.amplitudeBlocks = {curve<PTLineBlock>(0.0, 1.0, PTBlockPositionUpper, 50.0f),
                         fade(0.15, 0.95, {curve<PTSineBlock>(0.0, 1.0, PTBlockPositionUpper, 64.0f),
                                           loop(3, {curve<PTLineBlock>(1.0, 0.5, PTBlockPositionUpper, 40.0f)},
                                                PTBlockPositionUpper)},
                              true),
                         noise(1.0f, PTBlockPositionUpper, 90.0f)};
    // Takes all the digits a double can hold, so storing the duration as a float or as shortened
    // text would show up in the exact comparisons.
    p.duration = 1.2345678901234567;
    p.frequency = -0.75;
    p.toolboxBlocks = {curve<PTSineBlock>(1.0, 0.0, PTBlockPositionUpper, 40.0f)};
    return p;
}

TEST(ProjectFile, RoundTripKeepsBlocksSettingsAndSound) {
    ViewProject p = sampleProject();
    // The whole trip happens in memory: p is encoded to bytes and q is built from those bytes
    // alone.
    ViewProject q = viewsOfArchive(archiveOfViews(p));

    EXPECT_EQ(describe(q.waveFormBlocks), describe(p.waveFormBlocks));
    EXPECT_EQ(describe(q.frequencyBlocks), describe(p.frequencyBlocks));
    EXPECT_EQ(describe(q.amplitudeBlocks), describe(p.amplitudeBlocks));
    EXPECT_EQ(describe(q.toolboxBlocks), describe(p.toolboxBlocks));
    // Compared exactly, without a tolerance: the archive has to give back the very same doubles.
    EXPECT_EQ(q.duration, p.duration);
    EXPECT_EQ(q.frequency, p.frequency);
    EXPECT_EQ(q.resultBlock, nullptr);
    // The flipped sine block keeps its stored values (not swapped again by the flip).
    auto* sine = dynamic_cast<PTSineBlock*>(q.waveFormBlocks[0].get());
    // Ends the test here if the first block is of another type, as the lines below follow the
    // pointer.
    ASSERT_NE(sine, nullptr);
    EXPECT_TRUE(sine->flipped());
    EXPECT_EQ(sine->leftValue(), 0.3);
    EXPECT_EQ(sine->rightValue(), 0.8);

    // Goes beyond the stored values: the decoded blocks have to make the same 4410 samples, bit
    // for bit. In each pair the original list comes first and the decoded one second.
    for (auto lists : {std::pair{&p.waveFormBlocks, &q.waveFormBlocks}, std::pair{&p.amplitudeBlocks, &q.amplitudeBlocks},
                       std::pair{&p.frequencyBlocks, &q.frequencyBlocks}})
        EXPECT_TRUE(sameBits(soundOf(*lists.second, 4410), soundOf(*lists.first, 4410)));
}

TEST(ProjectFile, TheResultKeepsItsSoundAndWhatItWasMadeFrom) {
    ViewProject p = sampleProject();
    // 2205 samples at 44100 Hz are 0.05 seconds. The block gets the three lists as well as the
    // settings, which is what lets it be checked below for what it was made from.
    p.resultBlock = std::make_shared<PTSoundBlock>(p.waveFormBlocks, p.amplitudeBlocks, p.frequencyBlocks, 452.5,
                                                   44100.0, 2205);
    p.resultBlock->setPosition(PTBlockPositionBoth);
    ViewProject q = viewsOfArchive(archiveOfViews(p));
    ASSERT_NE(q.resultBlock, nullptr);
    EXPECT_EQ(describe(*q.resultBlock), describe(*p.resultBlock));
    // Rate and count are checked apart from the bytes, because the same bytes played at another
    // rate would be another sound.
    EXPECT_EQ(q.resultBlock->audioClip()->samplingRate(), 44100.0);
    EXPECT_EQ(q.resultBlock->audioClip()->sampleCount(), 2205u);
    EXPECT_EQ(sampleBytes(*q.resultBlock), sampleBytes(*p.resultBlock));
    EXPECT_EQ(q.resultBlock->middleFrequency(), 452.5);
    EXPECT_EQ(describe(q.resultBlock->waveFormBlocks()), describe(p.resultBlock->waveFormBlocks()));
    EXPECT_EQ(describe(q.resultBlock->amplitudeBlocks()), describe(p.resultBlock->amplitudeBlocks()));
    EXPECT_EQ(describe(q.resultBlock->frequencyBlocks()), describe(p.resultBlock->frequencyBlocks()));
}

TEST(ProjectFile, AbsentKeysGiveEmptyContainersAndZeroSettings) {
    // Finishing without encoding anything gives a valid archive that has no keys. Missing keys are
    // thus accepted and give empty or zero values, unlike keys holding the wrong kind of value,
    // which are refused.
    KeyedArchiver empty;
    ViewProject q = viewsOfArchive(empty.finishEncoding());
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
    // The script writes the archive to path and has ended when this returns, so the file can be
    // read on the next line.
    runPython({"project", path});
    ViewProject q = viewsOfArchive(readFile(path));

    EXPECT_EQ(describe(q.waveFormBlocks),
              (QStringList{"PTSineBlock w60 min20 f1 r1 p3 0.29999999999999999..0.80000000000000004",
                           "PTRandomBlock w120.5 min55 f0 r1 p1 rand0.5 nodes 0.5 -0.25 1 -1 0.125"}));
    EXPECT_EQ(q.waveFormBlocks[0]->color(), QColor::fromRgbF(1, 0, 0, 1));
    EXPECT_TRUE(q.frequencyBlocks.empty()); // the key is absent
    ASSERT_NE(q.resultBlock, nullptr);
    ASSERT_NE(q.resultBlock->audioClip(), nullptr);
    EXPECT_EQ(q.resultBlock->audioClip()->samplingRate(), 44100.0);
    EXPECT_EQ(sampleBytes(*q.resultBlock), QByteArray::fromHex("0000000000000000000000000000e03f000000000000f0bf9a9999999999b93f"));
    EXPECT_EQ(q.resultBlock->middleFrequency(), 452.5);
    EXPECT_EQ(describe(q.resultBlock->waveFormBlocks()), (QStringList{"PTLineBlock w50 min20 f0 r1 p2 0..1"}));
    // The fade block stored as "NSLinearAmplifierBlock" is a fade block as wide as its blocks make it.
    auto expectedFade = fade(0.25, 0.75, {curve<PTLineBlock>(0.5, 1.0, PTBlockPositionUpper, 50.0f)});
    // The expected containers are built with the same helpers as in the other tests and then
    // described, so their widths come from the block classes and need no numbers written here.
    auto expectedLoop = loop(3, {curve<PTSineBlock>(0.0, 1.0, PTBlockPositionUpper, 40.0f)}, PTBlockPositionUpper);
    EXPECT_EQ(describe(q.amplitudeBlocks),
              (QStringList{"PTLineBlock w50 min20 f0 r1 p2 0..1", describe(*expectedFade), describe(*expectedLoop)}));
    ASSERT_EQ(q.amplitudeBlocks.size(), 3u);
    EXPECT_NE(q.amplitudeBlocks[1]->width(), 999.0f);
    EXPECT_EQ(q.amplitudeBlocks[1]->width(), expectedFade->width());
    // A stored loop count of 0 leaves the count of a new loop block.
    ASSERT_EQ(q.toolboxBlocks.size(), 2u);
    EXPECT_EQ(describe(*q.toolboxBlocks[0]), "PTLineBlock w50 min20 f0 r1 p2 0.75..0.25");
    // Casting to a reference throws if the block is of another type, which fails the test, so no
    // null check is needed.
    EXPECT_EQ(dynamic_cast<PTLoopBlock&>(*q.toolboxBlocks[1]).loopCount(), 2u);
    EXPECT_FALSE(q.toolboxBlocks[0]->color().isValid()); // no colour stored
    EXPECT_EQ(q.duration, 2.0);
    EXPECT_EQ(q.frequency, 1.5);
}

TEST(ProjectFile, PlistlibReadsWhatWeWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ours.pebbletone");
    writeFile(path, archiveOfViews(sampleProject()));
    // The script prints the archive as JSON. If it printed nothing usable, top would be an empty
    // object and the expectation on the keys would fail first.
    const QJsonObject top = QJsonDocument::fromJson(runPython({"describe", path}).toUtf8()).object();

    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about the
    // order in the archive. The key resultBlock is there even though the project has no result: it
    // is written with a null value and not left out.
    EXPECT_EQ(QStringList(top.keys()), (QStringList{"amplitudeBlocks", "duration", "frequency", "frequencyBlocks",
                                                    "resultBlock", "toolboxBlocks", "waveFormBlocks"}));
    EXPECT_EQ(top["duration"].toDouble(), 1.2345678901234567);
    EXPECT_EQ(top["frequency"].toDouble(), -0.75);
    EXPECT_TRUE(top["resultBlock"].isNull());
    const QJsonArray wave = top["waveFormBlocks"].toArray();
    ASSERT_EQ(wave.size(), 4);
    const QJsonObject sine = wave[0].toObject();
    // The class list runs from the block's own class to the root class. The first name is also the
    // one describe() prints.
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
    // The randomness is a float, and 0.37 has no exact float: widened to double it is off by about
    // 5e-9, so it needs a tolerance. The width 61.5 above is exact in a float and is compared
    // directly.
    EXPECT_NEAR(random["randomness"].toDouble(), 0.37, 1e-7);
    EXPECT_EQ(top["toolboxBlocks"].toArray().size(), 1);
}

TEST(ProjectFile, RefusesWhatAProjectCannotHold) {
    // Each case writes one wrong key and leaves the others absent. As absent keys are accepted,
    // the refusal can only come from that one key.
    struct Case {
        const char* name;
        std::function<void(KeyedArchiver&)> write;
        const char* reason;
    };
    // Declared before the cases because their lambdas refer to both objects, which have to live as
    // long as the loop that calls them.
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
            // Only a KeyedArchiveError with the expected words passes. Returning normally reaches
            // ADD_FAILURE, and an exception of another type leaves the test body and fails it.
            viewsOfArchive(archiver.finishEncoding());
            ADD_FAILURE() << "accepted";
        } catch (const KeyedArchiveError& e) {
            EXPECT_TRUE(e.reason().contains(QLatin1String(c.reason))) << e.what();
        }
    }
    EXPECT_THROW(viewsOfArchive(QByteArray("not a project")), KeyedArchiveError);
}

// --- Through the document and its window ---------------------------------------------------------

struct ProjectDocument : ::testing::Test {
    // Declared first and so destroyed last: the folder, which holds the settings file, outlasts
    // the controller that uses it.
    QTemporaryDir dir;
    DocumentController controller{[] { return std::make_unique<PTDocument>(); }, "Pebbletone Project", "pebbletone"};
    // A plain pointer to a document the controller holds. Tests that close it read what they need
    // beforehand and then go on with the pointer that open() returns.
    PTDocument* doc = nullptr;

    void SetUp() override {
        // Set before the first document is made, so the controller already works with a settings
        // file in the temporary folder.
        controller.setSettingsFile(dir.filePath("settings.ini"));
        doc = static_cast<PTDocument*>(controller.newDocument());
        QCoreApplication::processEvents();
    }
    // Fills the window as a user would have, in one undo step.
    void fill() {
        // Makes one project and hands the same lists to the canvases and to the result block, so
        // the sound belongs to the blocks on show. Pending events are delivered at the end, before
        // a test looks at the document.
        ViewProject p = sampleProject();
        doc->waveFormCanvas()->setBlocks(p.waveFormBlocks);
        doc->frequencyCanvas()->setBlocks(p.frequencyBlocks);
        doc->amplitudeCanvas()->setBlocks(p.amplitudeBlocks);
        doc->toolboxToolbox()->setBlocks(p.toolboxBlocks);
        doc->resultContainer()->setSoundBlock(std::make_shared<PTSoundBlock>(
            p.waveFormBlocks, p.amplitudeBlocks, p.frequencyBlocks, 452.5, 44100.0, 2205));
        doc->setDuration(p.duration);
        doc->setFrequency(p.frequency);
        QCoreApplication::processEvents();
    }
    // Returns null if the file is refused, with the text for the user in error.
    PTDocument* open(const QString& path, QString* error) {
        return static_cast<PTDocument*>(controller.openDocument(path, error));
    }
};

// Flattens the document's blocks and its result into one list for comparing before and after. The
// "|" after each container keeps a block that moved from the end of one to the start of the next
// from going unnoticed. The last entry is the sound's bytes in hex, or "no result".
QStringList containersOf(PTDocument* d) {
    QStringList out;
    for (PTBlockContainer* c : std::initializer_list<PTBlockContainer*>{d->waveFormCanvas(), d->frequencyCanvas(),
                                                                        d->amplitudeCanvas(), d->toolboxToolbox()})
        out << describe(c->blocks()) << "|";
    if (auto sound = d->resultContainer()->soundBlock())
        out << describe(*sound) << QString::fromLatin1(sampleBytes(*sound).toHex());
    else
        out << "no result";
    return out;
}

TEST_F(ProjectDocument, SavedAndReopenedProjectIsTheSame) {
    fill();
    // A block hidden at the moment of saving (being dragged) is not stored.
    auto dragged = curve<PTLineBlock>(0.5, 0.5, PTBlockPositionUpper, 45.0f);
    doc->waveFormCanvas()->addBlock(dragged);
    dragged->setHidden(true);
    const QString path = dir.filePath("song.pebbletone");
    QString error;
    ASSERT_TRUE(doc->saveToFile(path, &error)) << error.toStdString();
    EXPECT_FALSE(doc->isDocumentEdited());

    // Read while the hidden block is still on the canvas. The check for "w45 " further down shows
    // that this list leaves it out, so equal lists mean the reopened project does not hold it
    // either. The space after 45 keeps other widths, such as 45.5, from matching.
    const QStringList expected = containersOf(doc);
    const double duration = doc->duration(), frequency = doc->frequency();
    // Works on a deep copy because soundOf() puts the blocks into a canvas of its own, while the
    // document's blocks have to stay where they are.
    const std::vector<double> sound = soundOf(doc->waveFormCanvas()->blocks().deepCopy(), 3000);
    ASSERT_TRUE(controller.closeDocument(doc));

    PTDocument* again = open(path, &error);
    ASSERT_NE(again, nullptr) << error.toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(containersOf(again), expected);
    EXPECT_FALSE(expected.join("").contains("w45 ")); // the hidden block
    EXPECT_EQ(again->duration(), duration);
    EXPECT_EQ(again->frequency(), frequency);
    EXPECT_TRUE(sameBits(soundOf(again->waveFormCanvas()->blocks().deepCopy(), 3000), sound));
    // The receiving containers colour the blocks; opening is not an edit and cannot be undone.
    for (const auto& b : again->amplitudeCanvas()->blocks()) EXPECT_EQ(b->color(), again->amplitudeCanvas()->blockColor());
    for (const auto& b : again->toolboxToolbox()->blocks()) EXPECT_EQ(b->color(), again->toolboxToolbox()->blockColor());
    EXPECT_FALSE(again->isDocumentEdited());
    EXPECT_FALSE(again->undoManager()->canUndo());
    EXPECT_TRUE(again->readyToCreate());
    ASSERT_NE(again->resultContainer()->soundBlock(), nullptr);
    EXPECT_EQ(again->resultContainer()->soundBlock()->position(), PTBlockPositionBoth);
    EXPECT_TRUE(again->data().isEmpty()); // decoded and dropped
}

// A drag's placeholder stands for no block: a project saved while one shows holds the blocks
// without it, as a sound created then is made without it.
TEST_F(ProjectDocument, ADragsPlaceholderIsNoPartOfTheSavedProject) {
    PTWaveCanvas* wave = doc->waveFormCanvas();
    const QByteArray before = doc->encodeProject();
    const size_t blocks = wave->blocks().size();
    // Goes in at index 1, which relies on the preset wave of a new document having at least one
    // block.
    wave->addBlock(std::make_shared<PTDummyBlock>(std::make_shared<PTLineBlock>()), 1);
    QCoreApplication::processEvents();
    // The canvas counts the placeholder among its blocks, so leaving it out is the work of the
    // encoding. Comparing the bytes also requires that encoding an unchanged project twice gives
    // identical data.
    ASSERT_EQ(wave->blocks().size(), blocks + 1);
    EXPECT_EQ(doc->encodeProject(), before);
    EXPECT_EQ(doc->projectModel().waveFormBlocks.size(), blocks);
}

TEST_F(ProjectDocument, ANewProjectWithoutResultReopensWithoutOne) {
    const QString path = dir.filePath("fresh.pebbletone");
    QString error;
    ASSERT_TRUE(doc->saveToFile(path, &error)) << error.toStdString();
    const QStringList expected = containersOf(doc);
    ASSERT_EQ(expected.last(), "no result");
    ASSERT_TRUE(controller.closeDocument(doc));
    PTDocument* again = open(path, &error);
    ASSERT_NE(again, nullptr) << error.toStdString();
    EXPECT_EQ(containersOf(again), expected); // the preset wave, no result
    // These are the values of a new project. Had they not been stored, reopening would give 0.0
    // for both, as for any absent key.
    EXPECT_EQ(again->duration(), 4.0);
    EXPECT_EQ(again->frequency(), 2.5);
}

TEST_F(ProjectDocument, RevertPutsTheSavedProjectBack) {
    fill();
    const QString path = dir.filePath("revert.pebbletone");
    QString error;
    ASSERT_TRUE(doc->saveToFile(path, &error)) << error.toStdString();
    const QStringList saved = containersOf(doc);

    // Changes the project in several ways at once: a canvas emptied, the result removed, a block
    // added and a setting altered, so the revert has to restore each kind of content.
    doc->waveFormCanvas()->setBlocks({});
    doc->resultContainer()->setSoundBlock(nullptr);
    doc->toolboxToolbox()->addBlock(std::make_shared<PTRandomBlock>());
    doc->setDuration(9.0);
    QCoreApplication::processEvents();
    // Without this the later check that the document counts as unedited would prove nothing.
    ASSERT_TRUE(doc->isDocumentEdited());

    // The document is refilled in place, so doc and its containers remain the ones to look at
    // afterwards.
    ASSERT_TRUE(doc->revertToContentsOfFile(path, doc->fileTypeName(), &error)) << error.toStdString();
    EXPECT_EQ(containersOf(doc), saved);
    EXPECT_EQ(doc->duration(), sampleProject().duration);
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_FALSE(doc->undoManager()->canUndo());
}

TEST_F(ProjectDocument, FilesThatAreNoProjectAreRefusedWithTheirNameAndReason) {
    // Makes the two .bin files named in the cases below; the .pebbletone files are written here by
    // writeProject.
    runPython({"bad", dir.path()});
    auto writeProject = [&](const char* name, std::function<void(KeyedArchiver&)> keys) {
        KeyedArchiver archiver;
        keys(archiver);
        writeFile(dir.filePath(name), archiver.finishEncoding());
    };
    // A well-formed object of a class that has no place in a project. Its archive is a valid
    // property list, so the refusal has to come from the class name. It is only ever written,
    // hence the empty initWithCoder.
    struct Foreign : Coding {
        QStringList archiveClassNames() const override { return {"NSURL", "NSObject"}; }
        void encodeWithCoder(KeyedArchiver& c) const override { c.encodeString("file:///etc/passwd", "NS.relative"); }
        void initWithCoder(KeyedUnarchiver&) override {}
    } foreign;
    writeProject("foreign.pebbletone", [&](KeyedArchiver& c) {
        std::vector<const Coding*> items{&foreign};
        c.encodeObjects(items, "waveFormBlocks");
    });
    writeProject("text-duration.pebbletone", [](KeyedArchiver& c) { c.encodeString("long", "duration"); });
    struct Case {
        const char* file;
        const char* reason;
    } cases[] = {
        {"not_plist.bin", "property list"},
        {"truncated.bin", "property list"},
        {"foreign.pebbletone", "NSURL"},
        {"text-duration.pebbletone", "duration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QString error;
        EXPECT_EQ(open(dir.filePath(c.file), &error), nullptr);
        // The message has to name the file as well as the reason. The reason is matched without
        // regard to case, so it may begin a sentence.
        EXPECT_TRUE(error.contains(QLatin1String(c.file))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason), Qt::CaseInsensitive)) << error.toStdString();
    }
    EXPECT_EQ(controller.documents().size(), 1u); // only the untitled one

    // A refused revert leaves the window as it was.
    fill();
    const QStringList before = containersOf(doc);
    QString error;
    EXPECT_FALSE(doc->revertToContentsOfFile(dir.filePath("foreign.pebbletone"), doc->fileTypeName(), &error));
    // The refused file holds a value for the wave canvas, so this also shows that the canvas was
    // not emptied or partly filled before the refusal.
    EXPECT_EQ(containersOf(doc), before);
}

TEST_F(ProjectDocument, OtherTypeNamesAreCancelled) {
    QString error;
    // Null and not merely empty: the caller can tell that no data was made.
    EXPECT_TRUE(doc->dataOfType("Plain Text", &error).isNull());
    EXPECT_EQ(error, userCancelledErrorText());
    error.clear();
    // The data is that of a proper project and only the type name differs, so the refusal can only
    // be due to the name. The error was cleared above so that the text checked next comes from
    // this call.
    EXPECT_FALSE(doc->readFromData(doc->dataOfType(doc->fileTypeName(), nullptr), "Plain Text", &error));
    EXPECT_EQ(error, userCancelledErrorText());
    EXPECT_FALSE(doc->dataOfType(doc->fileTypeName(), nullptr).isEmpty());
}

} // namespace

TEST_F(ProjectDocument, SoundIsExportedBesideTheSavedProjectAndMadeAnewAtAHigherRate) {
    fill();
    PTSoundSavePanel::setSettingsFile(dir.filePath("export.ini"));
    QString folder, name;
    // The runner stands in for showing the panel: it notes where the panel would open and returns
    // false, as if the user had cancelled, so nothing is written. The click calls it directly, so
    // folder and name are set when click() returns.
    PTSoundSavePanel::setRunner([&](QFileDialog& panel) {
        folder = QDir(panel.directory()).canonicalPath();
        if (auto* edit = panel.findChild<QLineEdit*>("fileNameEdit")) name = edit->text();
        return false;
    });
    // Unsaved: the home folder (the untitled name is the save panel's own test).
    doc->resultContainer()->soundBlock()->saveButton()->click();
    EXPECT_EQ(folder, QDir::home().canonicalPath());

    QString error;
    ASSERT_TRUE(doc->saveToFile(dir.filePath("Chimes.pebbletone"), &error)) << error.toStdString();
    doc->resultContainer()->soundBlock()->saveButton()->click();
    // Both sides are canonical paths, because the temporary folder may be reached through a
    // symbolic link and then has two spellings.
    EXPECT_EQ(folder, QDir(dir.path()).canonicalPath());
    EXPECT_EQ(name, "Chimes");

    // At 96000 Hz the block makes its sound again: twice the samples of 48000 Hz, one period of the
    // created sound's table every 96000 / 44100 samples, as the oscillator makes it at that rate.
    PTSoundSavePanel::setRunner([&](QFileDialog& panel) {
        auto* popUp = panel.findChild<QComboBox*>("fileTypeCombo");
        auto* rate = panel.findChild<QComboBox*>("sampleRate");
        auto* depth = panel.findChild<QComboBox*>("depth");
        // If a control is not found the panel counts as cancelled, and the check for exactly one
        // written file reports it.
        if (!popUp || !rate || !depth) return false;
        popUp->setCurrentIndex(popUp->findText("WAVE", Qt::MatchStartsWith));
        rate->setCurrentIndex(rate->findData(96000));
        // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so
        // the signal is sent by hand after each change.
        emit rate->activated(rate->currentIndex());
        depth->setCurrentIndex(depth->findText("64-bit float"));
        emit depth->activated(depth->currentIndex());
        panel.selectFile(dir.filePath("Chimes"));
        return true;
    });
    doc->resultContainer()->soundBlock()->saveButton()->click();
    // The runner and the settings file are static and would outlive this test; both are put back
    // before the results are checked, so a failed ASSERT below cannot leave them set.
    PTSoundSavePanel::setRunner({});
    PTSoundSavePanel::setSettingsFile({});
    // The name was chosen without a suffix, so the file is found by its base name and the project
    // saved beside it is taken off the list.
    QStringList written = QDir(dir.path()).entryList({"Chimes.*"}, QDir::Files);
    written.removeAll("Chimes.pebbletone");
    ASSERT_EQ(written.size(), 1) << written.join(' ').toStdString();
    SRAudioFile file(dir.filePath(written.first()).toStdString());
    EXPECT_EQ(file.format()->samplingRate(), 96000);
    // 2205 / 44100 is 0.05 seconds, and 0.05 * 96000 is 4800 frames.
    EXPECT_EQ(file.frameLength(), 4800); // 2205 samples at 44100 Hz
    PTSoundBlock& block = *doc->resultContainer()->soundBlock();
    PTSynthesizableArray w(block.waveFormBlocks()), a(block.amplitudeBlocks()), f(block.frequencyBlocks());
    // Made directly from the block's own lists and middle frequency, as the reference for the
    // file. The oscillator takes the lists in the order wave form, amplitude, frequency.
    const auto expected = PTOscillator(w, a, f, block.middleFrequency(), 96000, 4800).createAudioClip();
    std::vector<double> back(4800);
    AudioStreamBasicDescription client{};
    client.mSampleRate = 96000;
    client.mFormatID = kAudioFormatLinearPCM;
    client.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    // One channel of 64-bit samples takes 8 bytes per frame, and linear PCM has one frame per
    // packet. This matches the exported depth, so reading does not round the samples.
    client.mBytesPerPacket = client.mBytesPerFrame = 8;
    client.mFramesPerPacket = 1;
    client.mChannelsPerFrame = 1;
    client.mBitsPerChannel = 64;
    file.setClientFormat(*SRAudioFormat::formatWithCoreFormat(client));
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    // One channel, 4800 * 8 = 38400 bytes, and a pointer into back, which must keep its size until
    // the read is done.
    list.mBuffers[0] = {1, UInt32(back.size() * 8), back.data()};
    ASSERT_EQ(file.read(&list, 4800), 4800u);
    // Equality to the last bit rules out a stretched copy of the 44100 Hz sound: the samples have
    // to come from the oscillator running at 96000 Hz.
    EXPECT_EQ(std::memcmp(back.data(), expected->data()->samples(), back.size() * 8), 0);
}
