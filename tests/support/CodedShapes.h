// Small coded classes shaped like the project's blocks, for the archive's tests and fuzz target:
// a base with its own keys, a subclass that adds values, a container of shapes with a number list
// and an owned sample. The class names match those of tests/data/keyed_archive_interop.py.
#pragma once

#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"

#include <memory>
#include <optional>
#include <vector>

// Each type here writes its fields under string keys in encodeWithCoder and reads them back under
// the same keys in initWithCoder, so the two methods must change together. A derived type runs its
// base's method first and then handles its own keys, so a box or curve also carries the shape
// fields. The class name lists run from the most derived name to the root, and testRegistry ties
// each list's first name to the C++ type.
struct TestShape : Coding {
    float width = 0;
    bool flipped = false;
    int32_t position = 0;
    std::optional<ArchiveColor> color;

    QStringList archiveClassNames() const override { return {"TestShape", "NSView", "NSResponder", "NSObject"}; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeFloat(width, "width");
        c.encodeBool(flipped, "flipped");
        c.encodeInt(position, "position");
        c.encodeColor(color, "color");
    }
    void initWithCoder(KeyedUnarchiver& c) override {
        width = c.decodeFloatForKey("width");
        flipped = c.decodeBoolForKey("flipped");
        position = c.decodeIntForKey("position");
        color = c.decodeColorForKey("color");
    }
};

struct TestCurve : TestShape {
    double leftValue = 0, rightValue = 0;
    // Puts its own name before the base's list, which gives TestCurve, TestShape, NSView,
    // NSResponder, NSObject.
    QStringList archiveClassNames() const override { return QStringList{"TestCurve"} + TestShape::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& c) const override {
        TestShape::encodeWithCoder(c);
        c.encodeDouble(leftValue, "leftValue");
        c.encodeDouble(rightValue, "rightValue");
    }
    void initWithCoder(KeyedUnarchiver& c) override {
        TestShape::initWithCoder(c);
        leftValue = c.decodeDoubleForKey("leftValue");
        rightValue = c.decodeDoubleForKey("rightValue");
    }
};

struct TestSample : Coding {
    double samplingRate = 0;
    QByteArray data;
    QStringList archiveClassNames() const override { return {"TestSample", "NSObject"}; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeDouble(samplingRate, "samplingRate");
        c.encodeData(data, "data");
    }
    void initWithCoder(KeyedUnarchiver& c) override {
        samplingRate = c.decodeDoubleForKey("samplingRate");
        // A missing value becomes an empty array, so after decoding it looks the same as data that
        // was stored empty.
        data = c.decodeDataForKey("data").value_or(QByteArray());
    }
};

struct TestBox : TestShape {
    // Elements are held by the base type, so a box can also hold curves and further boxes.
    std::vector<std::shared_ptr<TestShape>> blocks;
    std::optional<std::vector<double>> nodes;
    std::shared_ptr<TestSample> clip;
    std::optional<QString> name;
    QStringList archiveClassNames() const override { return QStringList{"TestBox"} + TestShape::archiveClassNames(); }
    void encodeWithCoder(KeyedArchiver& c) const override {
        TestShape::encodeWithCoder(c);
        // The list only borrows raw pointers while blocks keeps ownership; a null element is
        // passed on as null.
        std::vector<const Coding*> list;
        for (const auto& b : blocks) list.push_back(b.get());
        c.encodeObjects(list, "blocks");
        // An unset optional writes no key at all, while an engaged but empty vector is still
        // encoded. The clip below is handed over even when it is null.
        if (nodes) c.encodeDoubles(*nodes, "nodes");
        c.encodeObject(clip.get(), "clip");
        if (name) c.encodeString(*name, "name");
    }
    void initWithCoder(KeyedUnarchiver& c) override {
        TestShape::initWithCoder(c);
        blocks = c.decodeObjectsOfClassForKey<TestShape>("blocks");
        nodes = c.decodeDoublesForKey("nodes");
        clip = c.decodeObjectOfClassForKey<TestSample>("clip");
        name = c.decodeStringForKey("name");
    }
};

// Names must match the first entry of each type's archiveClassNames exactly; a new coded type
// needs its own line here.
inline KeyedClassRegistry testRegistry() {
    KeyedClassRegistry registry;
    registry.registerClass<TestShape>("TestShape");
    registry.registerClass<TestCurve>("TestCurve");
    registry.registerClass<TestBox>("TestBox");
    registry.registerClass<TestSample>("TestSample");
    return registry;
}

