// Feeds arbitrary bytes to the keyed-archive reader. Any crash, leak, hang or sanitizer report is a
// fault; a KeyedArchiveError is the expected answer to a bad archive. What reads cleanly is
// written again and must read back the same.
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "support/CodedShapes.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Document {
    std::vector<std::shared_ptr<TestShape>> items;
    double duration = 0;
    int32_t count = 0;
    std::optional<QString> title;
    std::shared_ptr<Coding> nothing;
};

Document read(const QByteArray& data, const KeyedClassRegistry& registry) {
    KeyedUnarchiver reader(data, registry);
    reader.setClass("TestBox", "OldBox");
    Document d;
    d.items = reader.decodeObjectsOfClassForKey<TestShape>("items");
    reader.decodeObjectsOfClassForKey<TestShape>("more");
    d.duration = reader.decodeDoubleForKey("duration");
    reader.decodeFloatForKey("frequency");
    d.count = reader.decodeIntForKey("count");
    reader.decodeBoolForKey("flag");
    d.title = reader.decodeStringForKey("title");
    d.nothing = reader.decodeObjectForKey("nothing");
    reader.finishDecoding();
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const KeyedClassRegistry registry = testRegistry();
    Document first;
    try {
        first = read(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)),
                     registry);
    } catch (const KeyedArchiveError&) {
        return 0;
    }
    KeyedArchiver archiver;
    std::vector<const Coding*> items;
    for (const auto& item : first.items) items.push_back(item.get());
    archiver.encodeObjects(items, "items");
    archiver.encodeDouble(first.duration, "duration");
    archiver.encodeInt(first.count, "count");
    // Text is written up to its first zero character (libplist keeps text as C strings).
    if (first.title) first.title = first.title->section(QChar(0), 0, 0);
    if (first.title) archiver.encodeString(*first.title, "title");
    Document second = read(archiver.finishEncoding(), registry); // must not throw
    if (second.items.size() != first.items.size() || second.duration != first.duration ||
        second.count != first.count || second.title != first.title)
        std::abort();
    return 0;
}
