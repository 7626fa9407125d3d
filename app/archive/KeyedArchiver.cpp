/*
 * Collects an archive as a flat table of libplist nodes, then joins the table and the top-level
 * dictionary into one tree and has libplist serialise it. A node's index in _objects is its UID.
 * Booleans and numbers go straight into the dictionary at the back of _dicts, while objects,
 * arrays, strings, data and colours go into the table and leave a UID reference there.
 * encodeObject() pushes a dictionary, lets the object call back into the encode methods and pops
 * it again, so _dicts follows the nesting. finishEncoding() hands all nodes over to the tree, and
 * encoding after it throws.
 */
#include "archive/KeyedArchiver.h"

#include "archive/KeyedArchiveForm.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

// The data objects of a tree of nodes, each counted where it stands.
size_t dataNodes(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_DATA:
        return 1;
    case PLIST_ARRAY: {
        size_t n = 0;
        for (uint32_t i = 0, size = plist_array_get_size(node); i < size; ++i) n += dataNodes(plist_array_get_item(node, i));
        return n;
    }
    case PLIST_DICT: {
        size_t n = 0;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            // libplist returns the key as an allocated copy, so it is freed on each round; a null
            // value marks the end of the dictionary.
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            std::free(key);
            if (!value) break;
            n += dataNodes(value);
        }
        std::free(it);
        return n;
    }
    default:
        return 0;
    }
}

// The data objects a binary property list holds (its objects whose marker is 0x4_).
size_t dataObjects(const char* bytes, uint32_t length) {
    // 40 bytes are the 8-byte header plus the 32-byte trailer, the least that the reads from the
    // end below need.
    if (length < 40) return 0;
    const auto* d = reinterpret_cast<const unsigned char*>(bytes);
    // Byte 6 of the trailer holds the width of one offset table entry, hence length - 32 + 6.
    const unsigned offsetSize = d[length - 26];
    // Reads a big-endian number of the given width: the bytes 0x01 0x2C give (1 << 8) | 0x2C =
    // 300.
    auto be = [d](uint64_t at, unsigned size) {
        uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i) v = (v << 8) | d[at + i];
        return v;
    };
    const uint64_t count = be(length - 24, 8), table = be(length - 8, 8);
    if (offsetSize == 0 || offsetSize > 8 || table + count * offsetSize > length - 32) return 0;
    size_t n = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // Entry i of the offset table holds the file position of object i. With 2-byte entries and
        // the table at 100, entry 3 is read at 106. The high half of the byte found there is the
        // object's type.
        const uint64_t at = be(table + i * offsetSize, offsetSize);
        if (at < length && (d[at] >> 4) == 0x4) ++n;
    }
    return n;
}

} // namespace

KeyedArchiver::KeyedArchiver() {
    // "$null" takes index 0, so a reference with UID 0 means null throughout, and real objects
    // start at 1.
    _objects.push_back(plist_new_string(keyedarchive::kNull));
    _dicts.push_back(plist_new_dict());
}

KeyedArchiver::~KeyedArchiver() {
    // A slot is still null when its object's encodeWithCoder() threw. After finishEncoding() both
    // lists are empty, because the tree owned and freed the nodes.
    for (void* node : _objects)
        if (node) plist_free(node);
    for (void* dict : _dicts) plist_free(dict);
}

void KeyedArchiver::checkOpen() const {
    if (_finished) throw std::logic_error("KeyedArchiver: encoding after finishEncoding");
}

void KeyedArchiver::setValue(const QString& key, void* node) {
    checkOpen();
    // The dictionary takes ownership of the node and frees one it replaces, so callers must not
    // free or reuse a node passed here.
    plist_dict_set_item(_dicts.back(), key.toUtf8().constData(), node);
}

uint64_t KeyedArchiver::reserveObject() {
    // The UID is fixed before the content exists, so a container is numbered ahead of what it
    // holds. Whoever reserves a slot must fill it before finishEncoding().
    _objects.push_back(nullptr);
    return _objects.size() - 1;
}

uint64_t KeyedArchiver::stringObject(const QString& value) {
    auto found = _stringUIDs.constFind(value);
    if (found != _stringUIDs.constEnd()) return *found;
    uint64_t uid = reserveObject();
    _objects[uid] = plist_new_string(value.toUtf8().constData());
    _stringUIDs.insert(value, uid);
    return uid;
}

uint64_t KeyedArchiver::classRecord(const QStringList& names) {
    if (names.isEmpty()) throw std::logic_error("KeyedArchiver: an archived class has no name");
    // Only the first name is looked up: a later list with the same first name gets the record
    // already stored, whatever bases it lists.
    auto found = _classUIDs.constFind(names.first());
    if (found != _classUIDs.constEnd()) return *found;
    plist_t record = plist_new_dict();
    plist_t classes = plist_new_array();
    for (const QString& name : names) plist_array_append_item(classes, plist_new_string(name.toUtf8().constData()));
    plist_dict_set_item(record, keyedarchive::kClasses, classes);
    plist_dict_set_item(record, keyedarchive::kClassName, plist_new_string(names.first().toUtf8().constData()));
    uint64_t uid = reserveObject();
    _objects[uid] = record;
    _classUIDs.insert(names.first(), uid);
    return uid;
}

void KeyedArchiver::encodeBool(bool value, const QString& key) { setValue(key, plist_new_bool(value)); }

void KeyedArchiver::encodeInt(int32_t value, const QString& key) {
    // Negative integers are stored as 8-byte two's complement, as the binary form has it.
    setValue(key, plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(value))));
}

void KeyedArchiver::encodeFloat(float value, const QString& key) { setValue(key, plist_new_real(value)); }

void KeyedArchiver::encodeDouble(double value, const QString& key) { setValue(key, plist_new_real(value)); }

void KeyedArchiver::encodeObject(const Coding* object, const QString& key) {
    checkOpen();
    if (!object) {
        setValue(key, plist_new_uid(0));
        return;
    }
    // Only the chain of objects now being written is searched. The same object under two sibling
    // keys passes and is stored twice; one that reaches itself would recurse without end.
    if (std::find(_encoding.begin(), _encoding.end(), object) != _encoding.end())
        throw std::logic_error("KeyedArchiver: an object contains itself");
    uint64_t uid = reserveObject();
    plist_t dict = plist_new_dict();
    _dicts.push_back(dict);
    _encoding.push_back(object);
    try {
        object->encodeWithCoder(*this);
    } catch (...) {
        // Undoes both pushes so that the enclosing object's dictionary is last again. The
        // dictionary is freed here because its slot in _objects has not been filled and the
        // destructor would not find it.
        _encoding.pop_back();
        _dicts.pop_back();
        plist_free(dict);
        throw;
    }
    _encoding.pop_back();
    // The pop must come before setValue() below, which writes to the last dictionary: the
    // reference belongs to the parent, not to the object itself.
    _dicts.pop_back();
    plist_dict_set_item(dict, keyedarchive::kClass, plist_new_uid(classRecord(object->archiveClassNames())));
    _objects[uid] = dict;
    setValue(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeObjects(std::span<const Coding* const> objects, const QString& key) {
    checkOpen();
    uint64_t uid = reserveObject();
    plist_t dict = plist_new_dict();
    // Stored at once, so the archiver owns the array's dictionary even when an element throws.
    _objects[uid] = dict;
    plist_t refs = plist_new_array();
    plist_dict_set_item(dict, keyedarchive::kArrayObjects, refs);
    plist_dict_set_item(dict, keyedarchive::kClass, plist_new_uid(classRecord({"NSArray", "NSObject"})));
    // Each element is written under a scratch key of the array's own dictionary and then moved into
    // the reference list, so that nested objects are written by the one code path.
    _dicts.push_back(plist_new_dict());
    try {
        for (const Coding* object : objects) {
            if (!object) throw std::logic_error("KeyedArchiver: null object in an array");
            // Each round replaces "e", so the UID is copied out before the next element. In a new
            // archiver, two objects of one class holding only numbers give: array 1, its class 2,
            // first object 3, their class 4, second object 5, and the list holds 3 and 5.
            encodeObject(object, QStringLiteral("e"));
            uint64_t element = 0;
            plist_get_uid_val(plist_dict_get_item(_dicts.back(), "e"), &element);
            plist_array_append_item(refs, plist_new_uid(element));
        }
    } catch (...) {
        plist_free(_dicts.back());
        _dicts.pop_back();
        throw;
    }
    plist_free(_dicts.back());
    _dicts.pop_back();
    setValue(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeDoubles(std::span<const double> values, const QString& key) {
    checkOpen();
    uint64_t uid = reserveObject();
    plist_t dict = plist_new_dict();
    _objects[uid] = dict;
    plist_t refs = plist_new_array();
    for (double value : values) {
        // Each number gets its own slot, equal ones too: {1.5, 1.5} in a new archiver makes the
        // array 1, the numbers 2 and 3 and the class record 4.
        uint64_t number = reserveObject();
        _objects[number] = plist_new_real(value);
        plist_array_append_item(refs, plist_new_uid(number));
    }
    plist_dict_set_item(dict, keyedarchive::kArrayObjects, refs);
    plist_dict_set_item(dict, keyedarchive::kClass,
                        plist_new_uid(classRecord({"NSMutableArray", "NSArray", "NSObject"})));
    setValue(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeData(const QByteArray& data, const QString& key) {
    checkOpen();
    auto found = _dataUIDs.constFind(data.constData());
    // The lookup goes by address, not content, so equal bytes in separate buffers are stored
    // separately. The size is compared as well, since a view of the same buffer may start at the
    // same place and be shorter; it then gets its own object and takes over the entry.
    if (found != _dataUIDs.constEnd() && found->first.size() == data.size()) {
        setValue(key, plist_new_uid(found->second));
        return;
    }
    uint64_t uid = reserveObject();
    _objects[uid] = plist_new_data(data.constData(), static_cast<uint64_t>(data.size()));
    _dataUIDs.insert(data.constData(), {data, uid});
    setValue(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeString(const QString& value, const QString& key) {
    checkOpen();
    setValue(key, plist_new_uid(stringObject(value)));
}

void KeyedArchiver::encodeColor(const std::optional<ArchiveColor>& color, const QString& key) {
    checkOpen();
    if (!color) {
        setValue(key, plist_new_uid(0));
        return;
    }
    uint64_t uid = reserveObject();
    plist_t dict = plist_new_dict();
    _objects[uid] = dict;
    plist_dict_set_item(dict, keyedarchive::kColorSpace, plist_new_uint(keyedarchive::kCalibratedRGB));
    QByteArray text = keyedarchive::colorComponentsText(*color);
    text.append('\0'); // the platform stores the text with its terminating zero
    // The size includes the appended zero: "1 0.5 0 1" is stored as 10 bytes.
    plist_dict_set_item(dict, keyedarchive::kRGB, plist_new_data(text.constData(), static_cast<uint64_t>(text.size())));
    plist_dict_set_item(dict, keyedarchive::kClass, plist_new_uid(classRecord({"NSColor", "NSObject"})));
    setValue(key, plist_new_uid(uid));
}

QByteArray KeyedArchiver::finishEncoding() {
    checkOpen();
    _finished = true;
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, keyedarchive::kVersionKey, plist_new_uint(keyedarchive::kVersion));
    plist_dict_set_item(root, keyedarchive::kArchiverKey, plist_new_string(keyedarchive::kArchiver));
    // Ownership of the "$top" dictionary passes to the root here, and that of the table's nodes
    // below. Both lists are cleared so that the destructor does not free the nodes a second time.
    plist_dict_set_item(root, keyedarchive::kTopKey, _dicts.front());
    _dicts.clear();
    plist_t objects = plist_new_array();
    // The order must stay as it is, since each reference is an index into this array.
    for (void* node : _objects) plist_array_append_item(objects, node);
    _objects.clear();
    plist_dict_set_item(root, keyedarchive::kObjectsKey, objects);

    // libplist writes equal strings, numbers and references once, by value, but two equal data
    // objects (two blocks of one colour, two sounds with the same samples) once only when their
    // nodes' addresses happen to hash alike; so one archive could come out in two forms, and a
    // project saved twice would not make the same file. Each data object is written where it
    // stands: when libplist merged some, the tree is written again from a copy at new addresses
    // (the earlier copies live until the end, so that no address comes back).
    const size_t wanted = dataNodes(root);
    std::vector<plist_t> trees{root};
    char* bytes = nullptr;
    uint32_t length = 0;
    for (int attempt = 0;; ++attempt) {
        plist_to_bin(trees.back(), &bytes, &length);
        // At most 16 writes are made. The last is kept even if data objects are still merged: its
        // references hold, but its bytes may differ from those of another save.
        if (!bytes || dataObjects(bytes, length) == wanted || attempt == 15) break;
        plist_to_bin_free(bytes);
        bytes = nullptr;
        trees.push_back(plist_copy(root));
    }
    for (plist_t tree : trees) plist_free(tree);
    // Thrown only after all the trees are freed, so a failed write leaves no nodes behind.
    if (!bytes) throw std::runtime_error("KeyedArchiver: the property list could not be written");
    QByteArray result(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    return result;
}
