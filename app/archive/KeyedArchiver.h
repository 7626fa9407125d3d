// Writes keyed archives in the form of the Mac's NSKeyedArchiver: a binary property list with
// "$archiver" "NSKeyedArchiver", "$version" 100000, the top-level keys under "$top" and every
// object in "$objects" ("$null" first), objects referring to each other and to their class
// records ("$classname", "$classes") by UID.
//
// Main thread only; one archiver writes one archive.
#pragma once

#include "archive/Coding.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class KeyedArchiver {
public:
    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // Values under a key of the object being written (or of the top level). Writing a key twice
    // keeps the last value.
    void encodeBool(bool value, const QString& key);
    void encodeInt(int32_t value, const QString& key);
    void encodeFloat(float value, const QString& key);
    void encodeDouble(double value, const QString& key);

    // An object, or null. Each call stores the object anew: a reader makes every stored object
    // once, so objects are never shared between keys.
    void encodeObject(const Coding* object, const QString& key);
    // An array of objects (NSArray); null entries are not allowed.
    void encodeObjects(std::span<const Coding* const> objects, const QString& key);
    // A mutable array of numbers holding doubles (NSMutableArray of NSNumber).
    void encodeDoubles(std::span<const double> values, const QString& key);
    // A byte buffer (NSData); buffers sharing their bytes (copies of one QByteArray, or raw views
    // of one buffer made with QByteArray::fromRawData) are stored once. A raw view's bytes must stay
    // alive until finishEncoding().
    void encodeData(const QByteArray& data, const QString& key);
    // Text up to its first zero character (the property-list library keeps text as C strings).
    void encodeString(const QString& value, const QString& key);
    // A calibrated RGB colour with alpha (NSColor), or null.
    void encodeColor(const std::optional<ArchiveColor>& color, const QString& key);

    // Ends writing and answers the archive as a binary property list. Nothing may be encoded
    // afterwards.
    QByteArray finishEncoding();

private:
    void setValue(const QString& key, void* node);
    uint64_t reserveObject();
    uint64_t classRecord(const QStringList& names);
    uint64_t stringObject(const QString& value);
    void checkOpen() const;

    std::vector<void*> _objects;   // plist nodes, owned until finishEncoding
    std::vector<void*> _dicts;     // the object being written is last; the first is "$top"
    std::vector<const Coding*> _encoding;          // objects being written, to refuse cycles
    QHash<const char*, std::pair<QByteArray, uint64_t>> _dataUIDs;  // holds the bytes so no address is reused
    QHash<QString, uint64_t> _classUIDs;
    QHash<QString, uint64_t> _stringUIDs;
    bool _finished = false;
};
