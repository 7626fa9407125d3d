// Reads keyed archives in the form of the Mac's NSKeyedArchiver (see KeyedArchiver.h), safely:
// only the classes of a registry are ever made, and an archive that is damaged or made to harm is
// refused with a KeyedArchiveError that says what is wrong, never with a crash.
//
// Refused: data that is no binary property list or no keyed archive; a class the registry does not
// know; a value of the wrong type for its key; a reference outside the object table; an object
// that contains itself or that two places claim (every archived object, and every non-empty array,
// is made once: it has one owner); objects nested deeper than maxDepth. Values (numbers, strings,
// data, colours, empty arrays) may be shared.
//
// Main thread only.
#pragma once

#include "archive/Coding.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The classes that may be made from an archive, by the name the archive gives them.
class KeyedClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Coding>()>;

    // Registers T under `name`: T is made by its plain constructor (std::make_shared, as views are
    // made), then initWithCoder() runs.
    template <class T> void registerClass(const QString& name) {
        registerClass(name, [] { return std::shared_ptr<Coding>(std::make_shared<T>()); });
    }
    void registerClass(const QString& name, Factory factory) { _factories.insert(name, std::move(factory)); }
    const Factory* find(const QString& name) const {
        auto found = _factories.constFind(name);
        return found == _factories.constEnd() ? nullptr : &*found;
    }

private:
    QHash<QString, Factory> _factories;
};

class KeyedUnarchiver {
public:
    static constexpr int maxDepth = 64;

    // Parses the archive; throws KeyedArchiveError when it is no keyed archive. The registry must
    // outlive the unarchiver.
    KeyedUnarchiver(const QByteArray& data, const KeyedClassRegistry& registry);
    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    // Makes objects stored under `storedName` with the registry's class `className`.
    void setClass(const QString& className, const QString& storedName);

    // Whether the object being read (or the top level) has the key.
    bool containsValueForKey(const QString& key) const;

    // Values of the object being read (or of the top level). An absent key reads as 0 or false; a
    // value of another kind is refused. Numbers convert between integer and real as the platform
    // converts them; an integer outside the 32-bit range is refused.
    bool decodeBoolForKey(const QString& key);
    int32_t decodeIntForKey(const QString& key);
    float decodeFloatForKey(const QString& key);
    double decodeDoubleForKey(const QString& key);

    // An object of a registered class; null when the key is absent or holds null.
    // Every object is made once (it has one owner), so the caller holds the only reference.
    std::shared_ptr<Coding> decodeObjectForKey(const QString& key);
    // The same, refused unless the object is a T.
    template <class T> std::shared_ptr<T> decodeObjectOfClassForKey(const QString& key) {
        return downcast<T>(decodeObjectForKey(key), key);
    }
    // An array of objects, each of which must be a T; empty when the key is absent or holds null.
    template <class T> std::vector<std::shared_ptr<T>> decodeObjectsOfClassForKey(const QString& key) {
        std::vector<std::shared_ptr<T>> result;
        for (auto& object : decodeObjectsForKey(key)) result.push_back(downcast<T>(std::move(object), key));
        return result;
    }
    std::vector<std::shared_ptr<Coding>> decodeObjectsForKey(const QString& key);
    // An array of numbers, as doubles; nothing when the key is absent or holds null.
    std::optional<std::vector<double>> decodeDoublesForKey(const QString& key);
    std::optional<QByteArray> decodeDataForKey(const QString& key);
    std::optional<QString> decodeStringForKey(const QString& key);
    // A colour in an RGB or grey space; nothing when the key is absent or holds null.
    std::optional<ArchiveColor> decodeColorForKey(const QString& key);

    // Ends reading.
    void finishDecoding();

    // Refuses the archive because of a value that its class cannot take (throws KeyedArchiveError);
    // the message names the object being read.
    [[noreturn]] void refuse(const QString& what) const { fail(what); }

private:
    struct Frame {
        void* dict;          // the plist dictionary whose keys are being read
        uint64_t uid;        // its place in the object table; none for the top level
        QString className;   // for messages
    };

    template <class T> std::shared_ptr<T> downcast(std::shared_ptr<Coding> object, const QString& key) {
        if (!object) return nullptr;
        if (auto typed = std::dynamic_pointer_cast<T>(object)) return typed;
        fail(QStringLiteral("the value of \"%1\" is an object of a class that does not belong there").arg(key));
    }

    [[noreturn]] void fail(const QString& what) const;
    void* valueForKey(const QString& key) const;
    double numberForKey(const QString& key, const char* kind);
    // The object a UID of the current object refers to; nullopt for null (UID 0).
    std::optional<uint64_t> referenceForKey(const QString& key) const;
    void* objectAt(uint64_t uid) const;
    QString classNameOf(uint64_t uid) const;
    void claim(uint64_t uid);
    std::shared_ptr<Coding> makeObject(uint64_t uid);

    void* _root = nullptr;   // the parsed property list
    void* _objects = nullptr;
    // The object table's items in order: the library finds an array's item by walking the array,
    // which made reading a large project take quadratic time.
    std::vector<void*> _objectTable;
    uint64_t _objectCount = 0;
    const KeyedClassRegistry& _registry;
    QHash<QString, QString> _classMap;
    std::vector<Frame> _frames;
    QSet<uint64_t> _claimed;
};
