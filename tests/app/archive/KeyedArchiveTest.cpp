// Keyed archives: what is written reads back exactly, the platform's form opens, an independent
// reader (Python's plistlib) reads what we write, and damaged or hostile archives are refused.
#include "archive/FileIO.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "support/CodedShapes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Makes a curve that the caller owns. Flip, colour and position keep the defaults of TestCurve, so
// a test that needs them sets them afterwards.
std::unique_ptr<TestCurve> curve(float width, double left, double right) {
    auto c = std::make_unique<TestCurve>();
    c->width = width;
    c->leftValue = left;
    c->rightValue = right;
    return c;
}

// Copies the raw memory of the doubles, 8 bytes each in the machine's own byte order, so two
// values give 16 bytes. Comparing such arrays compares bits: -0.0 and 0.0 differ here, though ==
// on doubles calls them equal.
QByteArray samplesOf(std::initializer_list<double> values) {
    QByteArray bytes;
    for (double v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

// A box holding a flipped curve, a coloured curve and an inner box with a sample and nodes, and
// top-level values of every kind.
QByteArray writeDocument() {
    // The inner box is built first because it is moved into the outer one below. Its numbers are
    // awkward on purpose: 1e-300 is lost if it passes through a float, 0.1 has no exact binary
    // form, and the name holds a letter outside ASCII.
    auto inner = std::make_unique<TestBox>();
    inner->width = 30;
    inner->nodes = std::vector<double>{0.125, -1, 1e-300, 0.1};
    inner->clip = std::make_unique<TestSample>();
    inner->clip->samplingRate = 44100;
    inner->clip->data = samplesOf({1.0, -0.5, 0.1, -0.0});
    inner->name = QStringLiteral("innen \u00fcber");

    auto box = std::make_unique<TestBox>();
    // 70.25 and 12.5 are exact in binary, so they compare equal after reading whether they were
    // stored as float or as double.
    box->width = 70.25f;
    box->position = 1;
    box->blocks.push_back(curve(50, 0.3, 0.8));
    // The list holds its elements by their base class, so the flag of the curve needs a cast. It
    // is valid because the element just pushed is a TestCurve.
    static_cast<TestCurve*>(box->blocks.back().get())->flipped = true;
    box->blocks.push_back(curve(12.5f, -1, 1));
    // The third component needs all 17 significant digits to read back as the same double. Colours
    // are stored as text, so a shorter print would turn it into 0.3 and fail the comparison.
    box->blocks.back()->color = ArchiveColor{0.1, 0.2, 0.30000000000000004, 0.5};
    box->blocks.back()->position = 3;
    box->blocks.push_back(std::move(inner));

    KeyedArchiver archiver;
    // The list only borrows the box, which stays owned by this function until after
    // finishEncoding().
    std::vector<const Coding*> items{box.get()};
    archiver.encodeObjects(items, "items");
    archiver.encodeDouble(4.0, "duration");
    archiver.encodeDouble(-2.5, "frequency");
    archiver.encodeInt(-7, "count");
    archiver.encodeBool(true, "flag");
    // A null object still writes its key, and so does the empty list below. The reading tests rely
    // on this to tell a stored null from an absent key.
    archiver.encodeObject(nullptr, "nothing");
    archiver.encodeObjects({}, "empty");
    return archiver.finishEncoding();
}

// Runs the helper script through the shell and returns what it prints to standard output.
// Arguments are put in single quotes, so they may hold spaces but no single quote. If the pipe
// cannot be opened the result is empty, which callers notice as an empty JSON object or a missing
// file.
QString runPython(const QStringList& args) {
    QString command = QStringLiteral("python3 '%1/keyed_archive_interop.py'").arg(PT_TEST_DATA_DIR);
    for (const QString& a : args) command += QStringLiteral(" '%1'").arg(a);
    FILE* pipe = popen(command.toLocal8Bit().constData(), "r");
    if (!pipe) return {};
    QByteArray out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, static_cast<qsizetype>(n));
    // pclose() waits for the script to end, so files it writes are complete when the caller opens
    // them. A failing exit status marks the test as failed but does not stop it.
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command.toStdString();
    return QString::fromUtf8(out);
}

TEST(KeyedArchive, RoundTripKeepsEveryValueAndTheOrder) {
    KeyedClassRegistry registry = testRegistry();
    KeyedUnarchiver reader(writeDocument(), registry);
    EXPECT_EQ(reader.decodeDoubleForKey("duration"), 4.0);
    EXPECT_EQ(reader.decodeDoubleForKey("frequency"), -2.5);
    EXPECT_EQ(reader.decodeIntForKey("count"), -7);
    EXPECT_TRUE(reader.decodeBoolForKey("flag"));
    // The key is there although its value is null; decodeObjectForKey() alone returns null in both
    // cases.
    EXPECT_TRUE(reader.containsValueForKey("nothing"));
    EXPECT_EQ(reader.decodeObjectForKey("nothing"), nullptr);
    EXPECT_TRUE(reader.decodeObjectsForKey("empty").empty());

    auto items = reader.decodeObjectsOfClassForKey<TestBox>("items");
    ASSERT_EQ(items.size(), 1u);
    const TestBox& box = *items[0];
    EXPECT_EQ(box.width, 70.25f);
    EXPECT_EQ(box.position, 1);
    EXPECT_FALSE(box.color.has_value());
    ASSERT_EQ(box.blocks.size(), 3u);

    // The cast checks that the stored class was rebuilt, not just some block with the common
    // fields. The same goes for the two blocks after it.
    auto* first = dynamic_cast<TestCurve*>(box.blocks[0].get());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->flipped);
    EXPECT_EQ(first->leftValue, 0.3);
    EXPECT_EQ(first->rightValue, 0.8);

    auto* second = dynamic_cast<TestCurve*>(box.blocks[1].get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->width, 12.5f);
    EXPECT_EQ(second->position, 3);
    EXPECT_EQ(second->color, (ArchiveColor{0.1, 0.2, 0.30000000000000004, 0.5}));

    auto* inner = dynamic_cast<TestBox*>(box.blocks[2].get());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->nodes, (std::vector<double>{0.125, -1, 1e-300, 0.1}));
    ASSERT_NE(inner->clip, nullptr);
    EXPECT_EQ(inner->clip->samplingRate, 44100);
    // Compared as bytes, so the sign of the stored -0.0 has to survive as well.
    EXPECT_EQ(inner->clip->data, samplesOf({1.0, -0.5, 0.1, -0.0}));
    EXPECT_EQ(inner->name, QStringLiteral("innen \u00fcber"));
    EXPECT_TRUE(inner->blocks.empty());
    reader.finishDecoding();
}

// Numbers, flags, objects and object lists fall back to zero, false, null and empty. Node lists,
// colours and data come back as an empty optional instead, so a reader can tell that they were not
// stored.
TEST(KeyedArchive, AbsentKeysReadAsZeroAndNull) {
    KeyedArchiver archiver;
    archiver.encodeDouble(1, "other");
    KeyedClassRegistry registry = testRegistry();
    KeyedUnarchiver reader(archiver.finishEncoding(), registry);
    EXPECT_FALSE(reader.containsValueForKey("duration"));
    EXPECT_EQ(reader.decodeDoubleForKey("duration"), 0);
    EXPECT_EQ(reader.decodeFloatForKey("width"), 0);
    EXPECT_EQ(reader.decodeIntForKey("loopCount"), 0);
    EXPECT_FALSE(reader.decodeBoolForKey("flipped"));
    EXPECT_EQ(reader.decodeObjectForKey("resultBlock"), nullptr);
    EXPECT_TRUE(reader.decodeObjectsForKey("blocks").empty());
    EXPECT_FALSE(reader.decodeDoublesForKey("nodes").has_value());
    EXPECT_FALSE(reader.decodeColorForKey("color").has_value());
    EXPECT_FALSE(reader.decodeDataForKey("data").has_value());
}

TEST(KeyedArchive, SharedSampleBytesAreStoredOnce) {
    QByteArray bytes = samplesOf({0.5, 0.25});
    TestSample a, b;
    a.data = b.data = bytes; // copies of one buffer, as copied clips share theirs
    KeyedArchiver archiver;
    archiver.encodeObject(&a, "a");
    archiver.encodeObject(&b, "b");
    QByteArray archive = archiver.finishEncoding();
    // The 16 sample bytes are searched for in the finished archive. Storing them once per object
    // would give a count of 2.
    EXPECT_EQ(archive.count(bytes), 1);

    KeyedClassRegistry registry = testRegistry();
    KeyedUnarchiver reader(archive, registry);
    EXPECT_EQ(reader.decodeObjectOfClassForKey<TestSample>("a")->data, bytes);
    EXPECT_EQ(reader.decodeObjectOfClassForKey<TestSample>("b")->data, bytes);
}

// Many blocks of one colour hold equal data objects: the archive comes out the same every time,
// each of them written where it stands.
TEST(KeyedArchive, EqualDataObjectsMakeTheSameBytesEveryTime) {
    // Small allocations in between place the objects' nodes at scattered addresses, as in a
    // document edited for a while.
    std::vector<std::vector<char>> scatter;
    // Kept outside the lambda and captured by reference, so the sequence runs on from one encoding
    // to the next and the allocations differ between encodings. The fixed start value makes every
    // run of the test the same.
    uint32_t size = 1;
    auto encode = [&] {
        KeyedArchiver archiver;
        for (int i = 0; i < 64; ++i) {
            archiver.encodeColor(ArchiveColor{0, 1, 0, 1}, QStringLiteral("color%1").arg(i));
            // A small number generator that relies on unsigned wrap-around. Bits 16 to 18 choose 0
            // to 7 allocations of 16 to 64 bytes. The first step gives 1103527590, shifted right
            // by 16 that is 16838, modulo 8 it is 6, so six blocks of 48, 32, 16, 64, 48 and 32
            // bytes follow.
            size = size * 1103515245u + 12345u;
            for (uint32_t n = (size >> 16) % 8; n > 0; --n) scatter.emplace_back(16 * (1 + n % 4));
        }
        return archiver.finishEncoding();
    };
    const QByteArray first = encode();
    // One text for each of the 64 colours: equal contents in separate data objects are not merged,
    // unlike the copies of one buffer in the test above.
    EXPECT_EQ(first.count(QByteArray("0 1 0 1")), 64);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(encode(), first) << "encoding " << i;
}

TEST(KeyedArchive, IndependentReaderReadsWhatWeWrite) {
    QTemporaryDir dir;
    QString path = dir.filePath("written.archive");
    ASSERT_TRUE(writeFileAtomically(path, writeDocument()));

    // The script prints the archive as JSON. Output that cannot be parsed gives an empty object,
    // which the next check catches before the values are compared.
    QJsonObject top = QJsonDocument::fromJson(runPython({"describe", path}).toUtf8()).object();
    ASSERT_FALSE(top.isEmpty());
    EXPECT_EQ(top["duration"].toDouble(), 4.0);
    EXPECT_EQ(top["count"].toInt(), -7);
    EXPECT_EQ(top["flag"].toBool(), true);
    EXPECT_TRUE(top["nothing"].isNull());
    EXPECT_EQ(top["empty"].toArray().size(), 0);

    QJsonObject box = top["items"].toArray()[0].toObject();
    // The class list runs from the object's own class to the root class.
    EXPECT_EQ(box["$class"].toArray().first().toString(), "TestBox");
    EXPECT_EQ(box["$class"].toArray().last().toString(), "NSObject");
    EXPECT_EQ(box["width"].toDouble(), 70.25);
    QJsonArray blocks = box["blocks"].toArray();
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0].toObject()["leftValue"].toDouble(), 0.3);
    EXPECT_EQ(blocks[0].toObject()["flipped"].toBool(), true);
    QJsonObject color = blocks[1].toObject()["color"].toObject();
    EXPECT_EQ(color["$class"].toArray().first().toString(), "NSColor");
    EXPECT_EQ(color["NSColorSpace"].toInt(), 1);
    // The script gives data as hex digits. The expected text has 31 characters and a closing zero
    // byte that belongs to the stored data, hence the explicit length of 32; without it the array
    // would end before the zero.
    EXPECT_EQ(QByteArray::fromHex(color["NSRGB"].toObject()["$data"].toString().toLatin1()),
              QByteArray("0.1 0.2 0.30000000000000004 0.5\0", 32));
    QJsonObject inner = blocks[2].toObject();
    EXPECT_EQ(inner["nodes"].toArray().size(), 4);
    EXPECT_EQ(inner["nodes"].toArray()[0].toDouble(), 0.125);
    EXPECT_EQ(QByteArray::fromHex(inner["clip"].toObject()["data"].toObject()["$data"].toString().toLatin1()),
              samplesOf({1.0, -0.5, 0.1, -0.0}));
    EXPECT_EQ(inner["name"].toString(), QStringLiteral("innen \u00fcber"));
}

TEST(KeyedArchive, OpensTheFormWrittenByAnIndependentWriter) {
    QTemporaryDir dir;
    QString path = dir.filePath("platform.archive");
    runPython({"write", path});
    std::optional<QByteArray> data = readWholeFile(path);
    ASSERT_TRUE(data);

    KeyedClassRegistry registry = testRegistry();
    KeyedUnarchiver reader(*data, registry);
    // Reads objects stored as "OldBox" as TestBox. It has to come before "items" is decoded; the
    // next test shows the refusal without it.
    reader.setClass("TestBox", "OldBox");
    EXPECT_EQ(reader.decodeDoubleForKey("duration"), 4.0);
    EXPECT_EQ(reader.decodeDoubleForKey("frequency"), 2.5);
    EXPECT_EQ(reader.decodeIntForKey("count"), -7);
    EXPECT_EQ(reader.decodeStringForKey("title"), QStringLiteral("loop"));
    // A zero byte inside (UTF-16) text is read as text.
    EXPECT_EQ(reader.decodeStringForKey("zero"), QString::fromUtf8("\xc3\xa9\0b", 4));
    EXPECT_EQ(reader.decodeObjectForKey("nothing"), nullptr);

    auto items = reader.decodeObjectsOfClassForKey<TestBox>("items");
    ASSERT_EQ(items.size(), 1u);
    const TestBox& box = *items[0];
    EXPECT_EQ(box.color, (ArchiveColor{0.5, 0.5, 0.5, 0.25}));
    EXPECT_EQ(box.name, QStringLiteral("loop"));
    EXPECT_EQ(box.nodes, (std::vector<double>{0.25, -0.5, 1}));
    ASSERT_TRUE(box.clip);
    EXPECT_EQ(box.clip->samplingRate, 44100);
    EXPECT_EQ(box.clip->data, samplesOf({1.0, -0.5}));
    ASSERT_EQ(box.blocks.size(), 2u);
    auto* first = dynamic_cast<TestCurve*>(box.blocks[0].get());
    auto* second = dynamic_cast<TestCurve*>(box.blocks[1].get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->width, 60.0f);
    EXPECT_TRUE(first->flipped);
    EXPECT_EQ(first->position, 3);
    EXPECT_EQ(first->leftValue, 0.3);
    EXPECT_EQ(first->rightValue, 0.8);
    EXPECT_EQ(second->rightValue, 1.0); // stored as an integer
    // One colour object shared by both curves, alpha absent from its text.
    EXPECT_EQ(first->color, (ArchiveColor{1, 0, 0, 1}));
    // Two curves may refer to one stored colour, and both get its value. This differs from the
    // "shared" case further down, where an object stored in more than one place is refused.
    EXPECT_EQ(second->color, first->color);
}

// The archive itself opens; the refusal comes only when "items" is decoded and its class has to be
// found.
TEST(KeyedArchive, WithoutTheMappingTheOldClassNameIsRefused) {
    QTemporaryDir dir;
    QString path = dir.filePath("platform.archive");
    runPython({"write", path});
    KeyedClassRegistry registry = testRegistry();
    KeyedUnarchiver reader(*readWholeFile(path), registry);
    EXPECT_THROW(reader.decodeObjectsForKey("items"), KeyedArchiveError);
}

// Reads every key a document would read, so that a refusal anywhere in the archive shows.
void readAll(const QByteArray& data) {
    // The first refusal ends the reading, whether it comes from opening the archive or from a key.
    // Keys an archive lacks read as empty or zero, so the bad archives need not hold all three.
    KeyedClassRegistry registry = testRegistry();
    KeyedUnarchiver reader(data, registry);
    reader.decodeObjectsOfClassForKey<TestShape>("items");
    reader.decodeObjectsOfClassForKey<TestShape>("more");
    reader.decodeDoubleForKey("duration");
}

TEST(KeyedArchive, RefusesDamagedAndHostileArchivesWithAReason) {
    QTemporaryDir dir;
    runPython({"bad", dir.path()});
    struct Case {
        const char* name;
        const char* reason; // a part of the message
    };
    const Case cases[] = {
        {"repeated_lists", "repeat far beyond the size of the file"},
        {"deep_lists", "nest more than 256 levels deep"},
        {"not_plist", "no binary property list"},
        {"truncated", "damaged"},
        {"xml_plist", "no binary property list"},
        {"wrong_archiver", "$archiver"},
        {"no_objects", "$objects"},
        {"not_a_dictionary", "not a keyed archive"},
        {"foreign_class", "class \"NSURL\", which a project cannot hold"},
        {"wrong_type", "\"width\" should be a number but is an object reference"},
        {"string_for_number", "\"duration\" should be a number but is a string"},
        {"out_of_range", "refers to object 99, but the archive holds only"},
        {"element_out_of_range", "element 0 of the array of \"items\" is not a valid object reference"},
        {"cycle", "contains itself"},
        {"shared", "stored in more than one place"},
        {"too_deep", "nest more than 64 levels"},
        {"int_too_large", "\"position\" is out of range"},
        {"not_finite", "\"duration\" is not a finite number"},
        {"class_not_named", "has no name"},
        {"value_for_object", "\"items\" should be an object reference but is an integer"},
        {"colour_space", "colour space 6"},
        {"colour_text", "unreadable components"},
    };
    // Keeps the table and the script in step: a file without an entry here, or an entry without
    // its file, changes one of the two counts.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), static_cast<qsizetype>(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QByteArray> data = readWholeFile(dir.filePath(QString(c.name) + ".bin"));
        ASSERT_TRUE(data);
        // Only KeyedArchiveError counts as a refusal. Another exception escapes this block and
        // fails the test, and a normal return reaches the failure below.
        try {
            readAll(*data);
            ADD_FAILURE() << "accepted";
        } catch (const KeyedArchiveError& e) {
            EXPECT_TRUE(e.reason().contains(QLatin1String(c.reason))) << e.what();
        }
    }
}

// TestSample can be decoded, but it is not a TestShape, so the refusal depends on the class asked
// for. "numbers" is a valid list of doubles that is then asked for as objects, a colour and data.
TEST(KeyedArchive, ObjectsOfTheWrongClassForTheirPlaceAreRefused) {
    TestSample sample;
    KeyedArchiver archiver;
    std::vector<const Coding*> items{&sample};
    archiver.encodeObjects(items, "items");
    archiver.encodeDoubles(std::vector<double>{1, 2}, "numbers");
    KeyedClassRegistry registry = testRegistry();
    QByteArray data = archiver.finishEncoding();
    {
        KeyedUnarchiver reader(data, registry);
        EXPECT_THROW(reader.decodeObjectsOfClassForKey<TestShape>("items"), KeyedArchiveError);
    }
    {
        // The three calls share one reader, so each has to refuse by itself after an earlier one
        // has thrown.
        KeyedUnarchiver reader(data, registry);
        EXPECT_THROW(reader.decodeObjectsForKey("numbers"), KeyedArchiveError);
        EXPECT_THROW(reader.decodeColorForKey("numbers"), KeyedArchiveError);
        EXPECT_THROW(reader.decodeDataForKey("numbers"), KeyedArchiveError);
    }
}

TEST(FileIO, SavingReplacesTheFileWholeAndFailuresNameTheFile) {
    QTemporaryDir dir;
    QString path = dir.filePath("song.pebbletone");
    ASSERT_TRUE(writeFileAtomically(path, QByteArray(100000, 'a')));
    // The second content is far shorter than the first 100000 bytes, so writing over the old file
    // without cutting it would leave a tail of old bytes and fail the comparison.
    ASSERT_TRUE(writeFileAtomically(path, "short"));
    EXPECT_EQ(readWholeFile(path), QByteArray("short"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"song.pebbletone"}); // nothing left beside it

    QString error;
    // The directory does not exist, so saving fails and the message names the file. The next
    // message is checked for a different file name, so text left over from this one could not
    // pass.
    EXPECT_FALSE(writeFileAtomically(dir.filePath("missing/song.pebbletone"), "x", &error));
    EXPECT_TRUE(error.contains("“song.pebbletone” could not be saved")) << error.toStdString();
    EXPECT_FALSE(readWholeFile(dir.filePath("absent.pebbletone"), &error));
    EXPECT_TRUE(error.contains("“absent.pebbletone” could not be opened")) << error.toStdString();
}

} // namespace
