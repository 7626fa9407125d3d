/*
 * Reads a project archive into plain members, writes those members back, and turns the three
 * canvases into one clip. fromFile fetches the bytes and leaves decoding to fromData, adding the
 * path to its errors. Reading and writing use the same key names, which have to change together.
 */
#include "render/PTRenderProject.h"

#include "archive/FileIO.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTSoundParameters.h"
#include "synthesis/PTSynthesizerArray.h"

namespace {


// Built on the first call and shared by later reads. C++ initialises a function-local static once,
// even when threads race to it.
const KeyedClassRegistry& projectClasses() {
    static const KeyedClassRegistry registry = [] {
        KeyedClassRegistry r;
        registerRenderClasses(r);
        return r;
    }();
    return registry;
}

} // namespace

PTRenderProject PTRenderProject::fromData(const QByteArray& data) {
    KeyedUnarchiver coder(data, projectClasses());
    // Lets blocks archived as NSLinearAmplifierBlock be built as the registered PTFadeBlock. It
    // has to come before the first decode, which may already meet such a block.
    coder.setClass("PTFadeBlock", "NSLinearAmplifierBlock");
    PTRenderProject project;
    project.waveFormBlocks = coder.decodeObjectsOfClassForKey<PTRenderBlock>("waveFormBlocks");
    project.frequencyBlocks = coder.decodeObjectsOfClassForKey<PTRenderBlock>("frequencyBlocks");
    project.amplitudeBlocks = coder.decodeObjectsOfClassForKey<PTRenderBlock>("amplitudeBlocks");
    project.toolboxBlocks = coder.decodeObjectsOfClassForKey<PTRenderBlock>("toolboxBlocks");
    project.resultBlock = coder.decodeObjectOfClassForKey<PTRenderSoundBlock>("resultBlock");
    project.duration = coder.decodeDoubleForKey("duration");
    project.frequency = coder.decodeDoubleForKey("frequency");
    // Called after the last key has been read; a new key must be decoded above it.
    coder.finishDecoding();
    return project;
}

PTRenderProject PTRenderProject::fromFile(const QString& path) {
    QString error;
    std::optional<QByteArray> data = readWholeFile(path, &error);
    // The read error is passed on as it stands, while a decoding error is reworded below to
    // include the path.
    if (!data) throw KeyedArchiveError(error);
    try {
        return fromData(*data);
    } catch (const KeyedArchiveError& e) {
        throw KeyedArchiveError(openFailureText(path, e.reason()));
    }
}

QByteArray PTRenderProject::encodeProject() const {
    KeyedArchiver coder;
    coder.encodeObjects(codingsOf(waveFormBlocks), "waveFormBlocks");
    coder.encodeObjects(codingsOf(frequencyBlocks), "frequencyBlocks");
    coder.encodeObjects(codingsOf(amplitudeBlocks), "amplitudeBlocks");
    coder.encodeDouble(duration, "duration");
    coder.encodeDouble(frequency, "frequency");
    coder.encodeObject(resultBlock.get(), "resultBlock");
    coder.encodeObjects(codingsOf(toolboxBlocks), "toolboxBlocks");
    return coder.finishEncoding();
}

std::shared_ptr<PTAudioClip> PTRenderProject::createSound() const {
    return createSound(PTSoundParameters::samplingRate, PTSoundParameters::sampleCountForDuration(duration));
}

std::shared_ptr<PTAudioClip> PTRenderProject::createSound(double samplingRate, uint32_t sampleCount) const {
    // Amplitude comes before frequency here, unlike the order of the members and keys. All three
    // arguments have the same type, so the compiler would not notice a swap.
    PTOscillator oscillator(PTSynthesizableArray(waveFormBlocks), PTSynthesizableArray(amplitudeBlocks),
                            PTSynthesizableArray(frequencyBlocks),
                            PTSoundParameters::middleFrequency(frequency), samplingRate, sampleCount);
    return oscillator.createAudioClip();
}
