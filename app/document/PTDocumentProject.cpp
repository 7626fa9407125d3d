// The project file's top-level keys, and the document's side of saving and opening projects.
#include "document/PTDocumentProject.h"

#include "archive/KeyedArchiver.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTRandomBlock.h"
#include "synthesis/PTAudioClip.h"

namespace {

void encodeBlocks(KeyedArchiver& coder, const PTBlockArray& blocks, const QString& key) {
    std::vector<const Coding*> objects;
    objects.reserve(blocks.size());
    for (const auto& block : blocks) objects.push_back(block.get());
    coder.encodeObjects(objects, key);
}

} // namespace

KeyedClassRegistry projectClassRegistry() {
    KeyedClassRegistry registry;
    registry.registerClass<PTLineBlock>(QStringLiteral("PTLineBlock"));
    registry.registerClass<PTSineBlock>(QStringLiteral("PTSineBlock"));
    registry.registerClass<PTRandomBlock>(QStringLiteral("PTRandomBlock"));
    registry.registerClass<PTAudioClip>(QStringLiteral("PTAudioClip"));
    return registry;
}

QByteArray archiveProjectContents(const PTProjectContents& contents) {
    KeyedArchiver coder;
    encodeBlocks(coder, contents.waveFormBlocks, QStringLiteral("waveFormBlocks"));
    encodeBlocks(coder, contents.frequencyBlocks, QStringLiteral("frequencyBlocks"));
    encodeBlocks(coder, contents.amplitudeBlocks, QStringLiteral("amplitudeBlocks"));
    coder.encodeDouble(contents.duration, QStringLiteral("duration"));
    coder.encodeDouble(contents.frequency, QStringLiteral("frequency"));
    coder.encodeObject(contents.resultBlock.get(), QStringLiteral("resultBlock"));
    encodeBlocks(coder, contents.toolboxBlocks, QStringLiteral("toolboxBlocks"));
    return coder.finishEncoding();
}

PTProjectContents unarchiveProjectContents(const QByteArray& data) {
    const KeyedClassRegistry registry = projectClassRegistry();
    KeyedUnarchiver coder(data, registry);
    coder.setClass(QStringLiteral("PTFadeBlock"), QStringLiteral("NSLinearAmplifierBlock"));
    PTProjectContents contents;
    contents.waveFormBlocks = coder.decodeObjectsOfClassForKey<PTBlock>(QStringLiteral("waveFormBlocks"));
    contents.frequencyBlocks = coder.decodeObjectsOfClassForKey<PTBlock>(QStringLiteral("frequencyBlocks"));
    contents.amplitudeBlocks = coder.decodeObjectsOfClassForKey<PTBlock>(QStringLiteral("amplitudeBlocks"));
    contents.toolboxBlocks = coder.decodeObjectsOfClassForKey<PTBlock>(QStringLiteral("toolboxBlocks"));
    // The result area holds a sound block only.
    if (coder.decodeObjectForKey(QStringLiteral("resultBlock")))
        coder.refuse(QStringLiteral("the value of \"resultBlock\" is no sound block"));
    contents.duration = coder.decodeDoubleForKey(QStringLiteral("duration"));
    contents.frequency = coder.decodeDoubleForKey(QStringLiteral("frequency"));
    coder.finishDecoding();
    return contents;
}
