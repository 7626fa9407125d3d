/*
 * Parses a binary property list into a tree once, checks that it has the outline of a keyed
 * archive, and then answers reads by key from that tree. The last entry of _frames holds the
 * dictionary that key lookups use: makeObject pushes an object's dictionary, lets the object's
 * initWithCoder call back into the decode methods, and pops it again. References go through
 * referenceForKey, which checks a UID against the object table. Objects and non-empty arrays are
 * entered in _claimed before their contents are read. Errors leave through fail, which throws, so
 * the code after a check may take its condition as met.
 */
#include "archive/KeyedUnarchiver.h"

#include "archive/BinaryPlistShape.h"
#include "archive/KeyedArchiveForm.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The wording goes into error messages after "but is", which is why the answers carry their
// article.
QString kindOf(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: return QStringLiteral("a truth value");
    case PLIST_UINT: return QStringLiteral("an integer");
    case PLIST_REAL: return QStringLiteral("a real number");
    case PLIST_STRING: return QStringLiteral("a string");
    case PLIST_ARRAY: return QStringLiteral("a list");
    case PLIST_DICT: return QStringLiteral("a dictionary");
    case PLIST_DATE: return QStringLiteral("a date");
    case PLIST_DATA: return QStringLiteral("a block of bytes");
    case PLIST_UID: return QStringLiteral("an object reference");
    default: return QStringLiteral("an unknown value");
    }
}

// The pointer forms: the copying getters of libplist assert that strings hold no zero byte, and
// an archive may well hold one.
QString stringOf(plist_t node) {
    // The length is passed on because a zero byte inside the text would otherwise end it early.
    // The result is a copy and stays valid after the tree is freed.
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
}

// This QByteArray constructor makes a deep copy, so the result outlives the tree that plist_free
// releases.
QByteArray bytesOf(plist_t node) {
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    return QByteArray(bytes, static_cast<qsizetype>(length));
}

// A missing node or one of another type counts as no match, so the result of a dictionary lookup
// can be passed in unchecked.
bool isString(plist_t node, const char* text) {
    return node && plist_get_node_type(node) == PLIST_STRING && plist_string_val_compare(node, text) == 0;
}

// Integers come back as unsigned; the binary form stores negative ones as 8-byte two's complement.
int64_t integerOf(plist_t node) {
    // The cast keeps the bit pattern: 18446744073709551615 becomes -1, and 5 stays 5.
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return static_cast<int64_t>(value);
}

// The items of an array node in order, in one walk.
std::vector<plist_t> arrayItems(plist_t array) {
    // The tree keeps ownership of the items; the vector holds borrowed pointers that end with
    // _root.
    std::vector<plist_t> items;
    items.reserve(plist_array_get_size(array));
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    if (!iter) return items;
    for (plist_t item = nullptr;;) {
        plist_array_next_item(array, iter, &item);
        // The library sets item to null once it is past the last element.
        if (!item) break;
        items.push_back(item);
    }
    // The iterator is a plain allocation that belongs to the caller; the items it walked are not
    // touched.
    std::free(iter);
    return items;
}
} // namespace

KeyedUnarchiver::KeyedUnarchiver(const QByteArray& data, const KeyedClassRegistry& registry) : _registry(registry) {
    // The library takes 32-bit lengths: without this check a buffer of 4294967296 bytes would be
    // cast to a length of 0.
    if (data.size() > std::numeric_limits<uint32_t>::max())
        throw KeyedArchiveError(QStringLiteral("the file is larger than a project file can be (4 GB)"));
    const auto length = static_cast<uint32_t>(data.size());
    if (!plist_is_binary(data.constData(), length))
        throw KeyedArchiveError(QStringLiteral("it is not a project file (no binary property list)"));
    // The raw bytes are examined before plist_from_bin walks them, so a list with a reported
    // problem is refused before a tree is built from it.
    if (auto problem = keyedarchive::binaryPlistShapeProblem(data.constData(), length))
        throw KeyedArchiveError(*problem);
    plist_from_bin(data.constData(), length, &_root);
    if (!_root) throw KeyedArchiveError(QStringLiteral("the property list in the file is damaged"));

    auto bad = [](const QString& what) {
        return KeyedArchiveError(QStringLiteral("it is not a keyed archive (%1)").arg(what));
    };
    // Must come before the dictionary lookups below. It lies outside the try block and therefore
    // frees the tree itself.
    if (plist_get_node_type(_root) != PLIST_DICT) {
        plist_free(_root);
        throw bad(QStringLiteral("its top is not a dictionary"));
    }
    // The destructor does not run for a constructor that throws, so the catch block frees the tree
    // before it passes the error on.
    try {
        if (!isString(plist_dict_get_item(_root, keyedarchive::kArchiverKey), keyedarchive::kArchiver))
            throw bad(QStringLiteral("\"$archiver\" is not \"NSKeyedArchiver\""));
        plist_t version = plist_dict_get_item(_root, keyedarchive::kVersionKey);
        if (!version || plist_get_node_type(version) != PLIST_UINT ||
            integerOf(version) != static_cast<int64_t>(keyedarchive::kVersion))
            throw bad(QStringLiteral("\"$version\" is not 100000"));
        plist_t top = plist_dict_get_item(_root, keyedarchive::kTopKey);
        if (!top || plist_get_node_type(top) != PLIST_DICT) throw bad(QStringLiteral("\"$top\" is missing"));
        _objects = plist_dict_get_item(_root, keyedarchive::kObjectsKey);
        if (!_objects || plist_get_node_type(_objects) != PLIST_ARRAY)
            throw bad(QStringLiteral("\"$objects\" is missing"));
        _objectTable = arrayItems(_objects);
        _objectCount = _objectTable.size();
        // Entry 0 has to be the null marker because referenceForKey and the array readers treat
        // UID 0 as no object.
        if (_objectCount == 0 || !isString(_objectTable[0], keyedarchive::kNull))
            throw bad(QStringLiteral("its object table does not begin with \"$null\""));
        // The bottom frame stands for the top level. Its empty class name tells fail and claim
        // that it is no object, and it stays in place so that _frames.back() has an entry between
        // objects.
        _frames.push_back({top, 0, QString()});
    } catch (...) {
        plist_free(_root);
        throw;
    }
}

KeyedUnarchiver::~KeyedUnarchiver() { plist_free(_root); }

// Keyed by the stored name: a second call for the same stored name replaces the first. Objects
// made before the call are not affected.
void KeyedUnarchiver::setClass(const QString& className, const QString& storedName) {
    _classMap.insert(storedName, className);
}

// Inside an object the message gets a prefix with the class and UID, as in "Name (object 12):
// text"; at the top level the text stands alone.
void KeyedUnarchiver::fail(const QString& what) const {
    const Frame& frame = _frames.back();
    if (frame.className.isEmpty()) throw KeyedArchiveError(what);
    throw KeyedArchiveError(QStringLiteral("%1 (object %2): %3").arg(frame.className).arg(frame.uid).arg(what));
}

// The node is borrowed from the tree. Null means that the current dictionary lacks the key;
// enclosing objects are not searched.
void* KeyedUnarchiver::valueForKey(const QString& key) const {
    return plist_dict_get_item(_frames.back().dict, key.toUtf8().constData());
}

bool KeyedUnarchiver::containsValueForKey(const QString& key) const { return valueForKey(key) != nullptr; }

// `kind` only words the error message. Infinite and NaN reals are refused here, so the callers'
// range checks need not deal with NaN, which would pass every "greater than" test.
double KeyedUnarchiver::numberForKey(const QString& key, const char* kind) {
    plist_t node = valueForKey(key);
    if (!node) return 0;
    switch (plist_get_node_type(node)) {
    case PLIST_UINT: return static_cast<double>(integerOf(node));
    case PLIST_BOOLEAN: return plist_bool_val_is_true(node) ? 1 : 0;
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        if (!std::isfinite(value)) fail(QStringLiteral("the value of \"%1\" is not a finite number").arg(key));
        return value;
    }
    default:
        fail(QStringLiteral("the value of \"%1\" should be %2 but is %3").arg(key, QLatin1String(kind), kindOf(node)));
    }
}

// A nonzero number counts as true, so a stored 0.5 or -1 reads as true.
bool KeyedUnarchiver::decodeBoolForKey(const QString& key) { return numberForKey(key, "a truth value") != 0; }

int32_t KeyedUnarchiver::decodeIntForKey(const QString& key) {
    plist_t node = valueForKey(key);
    // Integers are compared in 64 bits before they are narrowed: 2147483648 is refused instead of
    // wrapping to -2147483648.
    if (node && plist_get_node_type(node) == PLIST_UINT) {
        int64_t value = integerOf(node);
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            fail(QStringLiteral("the value of \"%1\" is out of range").arg(key));
        return static_cast<int32_t>(value);
    }
    // Reals lose their fraction towards zero before the range check: 2.9 gives 2, -2.9 gives -2,
    // and 2147483647.5 is still accepted as 2147483647. Booleans arrive here as 1 or 0, and an
    // absent key as 0.
    double value = std::trunc(numberForKey(key, "an integer"));
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        fail(QStringLiteral("the value of \"%1\" is out of range").arg(key));
    return static_cast<int32_t>(value);
}

float KeyedUnarchiver::decodeFloatForKey(const QString& key) {
    double value = numberForKey(key, "a number");
    // Tested while still a double, because converting a value beyond float's range is undefined.
    // So 1e39 is refused, while 0.1 merely becomes the nearest float.
    if (std::fabs(value) > std::numeric_limits<float>::max())
        fail(QStringLiteral("the value of \"%1\" is out of range").arg(key));
    return static_cast<float>(value);
}

double KeyedUnarchiver::decodeDoubleForKey(const QString& key) { return numberForKey(key, "a number"); }

// There are three outcomes: nullopt for an absent key or UID 0, an exception for another type or a
// UID outside the table, and otherwise an index that objectAt can use directly.
std::optional<uint64_t> KeyedUnarchiver::referenceForKey(const QString& key) const {
    plist_t node = valueForKey(key);
    if (!node) return std::nullopt;
    if (plist_get_node_type(node) != PLIST_UID)
        fail(QStringLiteral("the value of \"%1\" should be an object reference but is %2").arg(key, kindOf(node)));
    uint64_t uid = 0;
    plist_get_uid_val(node, &uid);
    // In a table of 10 objects the last valid UID is 9.
    if (uid >= _objectCount)
        fail(QStringLiteral("\"%1\" refers to object %2, but the archive holds only %3 objects")
                 .arg(key)
                 .arg(uid)
                 .arg(_objectCount));
    if (uid == 0) return std::nullopt;
    return uid;
}

void* KeyedUnarchiver::objectAt(uint64_t uid) const { return uid < _objectTable.size() ? _objectTable[uid] : nullptr; }

// Follows the object to its class record and takes the name from there. An empty result means that
// the object is a plain value and not a dictionary; a dictionary without a usable class is an
// error.
QString KeyedUnarchiver::classNameOf(uint64_t uid) const {
    plist_t object = objectAt(uid);
    if (plist_get_node_type(object) != PLIST_DICT) return QString();
    plist_t ref = plist_dict_get_item(object, keyedarchive::kClass);
    if (!ref || plist_get_node_type(ref) != PLIST_UID) fail(QStringLiteral("object %1 has no class").arg(uid));
    uint64_t classUID = 0;
    plist_get_uid_val(ref, &classUID);
    if (classUID == 0 || classUID >= _objectCount)
        fail(QStringLiteral("the class of object %1 refers to object %2, which is no class").arg(uid).arg(classUID));
    plist_t record = objectAt(classUID);
    plist_t name = plist_get_node_type(record) == PLIST_DICT ? plist_dict_get_item(record, keyedarchive::kClassName)
                                                              : nullptr;
    if (!name || plist_get_node_type(name) != PLIST_STRING)
        fail(QStringLiteral("the class of object %1 has no name").arg(uid));
    return stringOf(name);
}

void KeyedUnarchiver::claim(uint64_t uid) {
    // An object still being read is in _claimed as well. Looking at the frames first gives a cycle
    // its own message: if object 5 holds 7 and 7 refers back to 5, the error says that 5 contains
    // itself.
    for (const Frame& frame : _frames)
        if (frame.uid == uid && !frame.className.isEmpty())
            fail(QStringLiteral("object %1 contains itself").arg(uid));
    if (_claimed.contains(uid)) fail(QStringLiteral("object %1 is stored in more than one place").arg(uid));
    _claimed.insert(uid);
}

std::shared_ptr<Coding> KeyedUnarchiver::makeObject(uint64_t uid) {
    QString stored = classNameOf(uid);
    if (stored.isEmpty())
        fail(QStringLiteral("object %1 should be an archived object but is %2").arg(uid).arg(kindOf(objectAt(uid))));
    // Claimed before initWithCoder runs, so a reference back to this object is refused instead of
    // recursing without end.
    claim(uid);
    // _frames also counts the top level, so its size here equals the depth of the object about to
    // be made: the 64th nested object passes and the 65th is refused. This bounds the recursion
    // through initWithCoder.
    if (static_cast<int>(_frames.size()) > maxDepth)
        fail(QStringLiteral("its objects nest more than %1 levels deep").arg(maxDepth));
    // The renamed class picks the factory and appears in later messages; the error for an unknown
    // class shows the stored name.
    QString name = _classMap.value(stored, stored);
    const KeyedClassRegistry::Factory* factory = _registry.find(name);
    if (!factory) fail(QStringLiteral("object %1 is of the class \"%2\", which a project cannot hold").arg(uid).arg(stored));

    std::shared_ptr<Coding> object = (*factory)();
    // Until the matching pop, the decode methods read this object's keys.
    _frames.push_back({objectAt(uid), uid, name});
    try {
        object->initWithCoder(*this);
    } catch (...) {
        // Popped on failure too, so that _frames.back() is the enclosing object again for a caller
        // that catches the error.
        _frames.pop_back();
        throw;
    }
    _frames.pop_back();
    return object;
}

std::shared_ptr<Coding> KeyedUnarchiver::decodeObjectForKey(const QString& key) {
    std::optional<uint64_t> uid = referenceForKey(key);
    if (!uid) return nullptr;
    return makeObject(*uid);
}

namespace {
bool isArrayClass(const QString& name) { return name == "NSArray" || name == "NSMutableArray"; }
} // namespace

std::vector<std::shared_ptr<Coding>> KeyedUnarchiver::decodeObjectsForKey(const QString& key) {
    std::vector<std::shared_ptr<Coding>> result;
    std::optional<uint64_t> uid = referenceForKey(key);
    if (!uid) return result;
    // Plain values have an empty class name and are refused here as well.
    if (!isArrayClass(classNameOf(*uid))) fail(QStringLiteral("the value of \"%1\" is not an array").arg(key));
    plist_t refs = plist_dict_get_item(objectAt(*uid), keyedarchive::kArrayObjects);
    if (!refs || plist_get_node_type(refs) != PLIST_ARRAY)
        fail(QStringLiteral("the array of \"%1\" has no element list").arg(key));
    const std::vector<plist_t> items = arrayItems(refs);
    const uint32_t count = static_cast<uint32_t>(items.size());
    // Claimed before its elements are made, so an array that lists itself is refused when that
    // element is reached.
    if (count > 0) claim(*uid);
    result.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t ref = items[i];
        uint64_t element = 0;
        if (plist_get_node_type(ref) == PLIST_UID) plist_get_uid_val(ref, &element);
        // An entry that is no reference leaves element at 0, so a wrong type, a null and a UID
        // outside the table share this test.
        if (element == 0 || element >= _objectCount)
            fail(QStringLiteral("element %1 of the array of \"%2\" is not a valid object reference").arg(i).arg(key));
        result.push_back(makeObject(element));
    }
    return result;
}

std::optional<std::vector<double>> KeyedUnarchiver::decodeDoublesForKey(const QString& key) {
    std::optional<uint64_t> uid = referenceForKey(key);
    // An absent array gives nullopt, whereas a stored empty array gives an empty vector; callers
    // can tell the two apart.
    if (!uid) return std::nullopt;
    if (!isArrayClass(classNameOf(*uid))) fail(QStringLiteral("the value of \"%1\" is not an array").arg(key));
    plist_t refs = plist_dict_get_item(objectAt(*uid), keyedarchive::kArrayObjects);
    if (!refs || plist_get_node_type(refs) != PLIST_ARRAY)
        fail(QStringLiteral("the array of \"%1\" has no element list").arg(key));
    const std::vector<plist_t> items = arrayItems(refs);
    const uint32_t count = static_cast<uint32_t>(items.size());
    if (count > 0) claim(*uid);
    std::vector<double> values;
    values.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t ref = items[i];
        uint64_t element = 0;
        if (plist_get_node_type(ref) == PLIST_UID) plist_get_uid_val(ref, &element);
        // The numbers are not claimed: one stored number may serve several entries of the list.
        plist_t number = element > 0 && element < _objectCount ? objectAt(element) : nullptr;
        double value = 0;
        // PLIST_NONE stands for a bad reference and ends in the default case with the values that
        // are not numbers.
        switch (number ? plist_get_node_type(number) : PLIST_NONE) {
        case PLIST_REAL: plist_get_real_val(number, &value); break;
        case PLIST_UINT: value = static_cast<double>(integerOf(number)); break;
        case PLIST_BOOLEAN: value = plist_bool_val_is_true(number) ? 1 : 0; break;
        default: fail(QStringLiteral("element %1 of the array of \"%2\" is not a number").arg(i).arg(key));
        }
        if (!std::isfinite(value))
            fail(QStringLiteral("element %1 of the array of \"%2\" is not a finite number").arg(i).arg(key));
        values.push_back(value);
    }
    return values;
}

std::optional<QByteArray> KeyedUnarchiver::decodeDataForKey(const QString& key) {
    std::optional<uint64_t> uid = referenceForKey(key);
    if (!uid) return std::nullopt;
    plist_t object = objectAt(*uid);
    // Two forms are accepted: a data node directly in the table, or a dictionary of an NSData
    // class that holds one. Neither is claimed, so several keys may refer to one buffer, each read
    // returning its own copy.
    if (plist_get_node_type(object) == PLIST_DATA) return bytesOf(object);
    QString name = classNameOf(*uid);
    if (name == "NSData" || name == "NSMutableData") {
        plist_t bytes = plist_dict_get_item(object, keyedarchive::kDataBytes);
        if (bytes && plist_get_node_type(bytes) == PLIST_DATA) return bytesOf(bytes);
    }
    // Also reached by an NSData dictionary whose bytes are absent or of another type.
    fail(QStringLiteral("the value of \"%1\" should be a block of bytes but is %2")
             .arg(key, name.isEmpty() ? kindOf(object) : QStringLiteral("an object of class \"%1\"").arg(name)));
}

std::optional<QString> KeyedUnarchiver::decodeStringForKey(const QString& key) {
    std::optional<uint64_t> uid = referenceForKey(key);
    if (!uid) return std::nullopt;
    plist_t object = objectAt(*uid);
    // As with data, the text may be a plain node or sit inside a dictionary of a string class.
    if (plist_get_node_type(object) == PLIST_STRING) return stringOf(object);
    QString name = classNameOf(*uid);
    if (name == "NSString" || name == "NSMutableString") {
        plist_t text = plist_dict_get_item(object, keyedarchive::kStringText);
        if (text && plist_get_node_type(text) == PLIST_STRING) return stringOf(text);
    }
    fail(QStringLiteral("the value of \"%1\" should be a string but is %2")
             .arg(key, name.isEmpty() ? kindOf(object) : QStringLiteral("an object of class \"%1\"").arg(name)));
}

std::optional<ArchiveColor> KeyedUnarchiver::decodeColorForKey(const QString& key) {
    std::optional<uint64_t> uid = referenceForKey(key);
    if (!uid) return std::nullopt;
    if (classNameOf(*uid) != "NSColor") fail(QStringLiteral("the value of \"%1\" is not a colour").arg(key));
    plist_t object = objectAt(*uid);
    plist_t spaceNode = plist_dict_get_item(object, keyedarchive::kColorSpace);
    if (!spaceNode || plist_get_node_type(spaceNode) != PLIST_UINT)
        fail(QStringLiteral("the colour of \"%1\" has no colour space").arg(key));
    const int64_t space = integerOf(spaceNode);
    const bool rgb = space == keyedarchive::kCalibratedRGB || space == keyedarchive::kDeviceRGB;
    const bool grey = space == keyedarchive::kCalibratedWhite || space == keyedarchive::kDeviceWhite;
    if (!rgb && !grey)
        fail(QStringLiteral("the colour of \"%1\" is in colour space %2, which is not supported").arg(key).arg(space));

    // The platform reads missing components as opaque black.
    ArchiveColor color;
    plist_t text = plist_dict_get_item(object, rgb ? keyedarchive::kRGB : keyedarchive::kWhite);
    if (!text) return color;
    std::optional<std::vector<double>> values;
    // A node of another type leaves values unset and is refused by the size check below.
    if (plist_get_node_type(text) == PLIST_DATA) values = keyedarchive::parseColorComponents(bytesOf(text), rgb ? 4 : 2);
    // Alpha is not counted: three components are enough for RGB and one for grey, and a missing
    // alpha becomes 1.
    const size_t needed = rgb ? 3 : 1;
    if (!values || values->size() < needed)
        fail(QStringLiteral("the colour of \"%1\" has unreadable components").arg(key));
    const std::vector<double>& v = *values;
    if (rgb) {
        color = {v[0], v[1], v[2], v.size() > 3 ? v[3] : 1.0};
    } else {
        // The one grey level fills all three channels: components 0.5 and 0.25 give red, green and
        // blue 0.5 with alpha 0.25.
        color = {v[0], v[0], v[0], v.size() > 1 ? v[1] : 1.0};
    }
    return color;
}

// There is nothing to release here; the tree lives until the destructor.
void KeyedUnarchiver::finishDecoding() {}
