/*
 * Reads a project archive into a model, copies it, writes it back and turns its canvases into
 * sound. Reading runs from fromFile through fromData, which decodes every key first and then holds
 * the top-level blocks against the placement rules, so a project comes back only when each check
 * has passed. Writing uses the same key strings, and a key changed on one side alone would no
 * longer be found by the other. Both createSound forms end in one oscillator built from the three
 * canvas lists.
 */
#include "model/PTProjectModel.h"

#include "archive/FileIO.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "model/PTPlacement.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTSoundParameters.h"

namespace {

// What a file may hold where is what the window would let the user put there.
void refuseWhatCannotStand(const KeyedUnarchiver& coder, const PTBlockModelList& blocks,
                           const PTDestination& where, const char* key) {
    // Looks at the blocks of this list alone; what stands inside a loop or fade block is not
    // walked here.
    for (const auto& block : blocks)
        if (!PTPlacement::canHold(where, *block))
            coder.refuse(
                QStringLiteral("\"%1\" holds a block that cannot stand there").arg(QLatin1String(key)));
}

} // namespace

PTProjectModel PTProjectModel::fromData(const QByteArray& data) {
    KeyedUnarchiver coder(data, projectModelClasses());
    // Set before the first decode, because the lists read below may hold fade blocks.
    coder.setClass("PTFadeBlock", olderFadeBlockClassName);
    PTProjectModel project;
    project.waveFormBlocks = coder.decodeObjectsOfClassForKey<PTBlockModel>("waveFormBlocks");
    project.frequencyBlocks = coder.decodeObjectsOfClassForKey<PTBlockModel>("frequencyBlocks");
    project.amplitudeBlocks = coder.decodeObjectsOfClassForKey<PTBlockModel>("amplitudeBlocks");
    project.toolboxBlocks = coder.decodeObjectsOfClassForKey<PTBlockModel>("toolboxBlocks");
    project.resultBlock = coder.decodeObjectOfClassForKey<PTSoundBlockModel>("resultBlock");
    project.duration = coder.decodeDoubleForKey("duration");
    project.frequency = coder.decodeDoubleForKey("frequency");
    refuseWhatCannotStand(coder, project.waveFormBlocks, PTDestination::canvas(true), "waveFormBlocks");
    refuseWhatCannotStand(coder, project.frequencyBlocks, PTDestination::canvas(true), "frequencyBlocks");
    refuseWhatCannotStand(coder, project.amplitudeBlocks, PTDestination::canvas(false), "amplitudeBlocks");
    refuseWhatCannotStand(coder, project.toolboxBlocks, PTDestination::of(PTDestination::Kind::Toolbox),
                          "toolboxBlocks");
    // A project may have no result block. The check dereferences each entry it is given, so a null
    // one must not reach it.
    if (project.resultBlock)
        refuseWhatCannotStand(coder, {project.resultBlock},
                              PTDestination::of(PTDestination::Kind::ResultArea), "resultBlock");
    coder.finishDecoding();
    return project;
}

PTProjectModel PTProjectModel::fromFile(const QString& path) {
    QString error;
    std::optional<QByteArray> data = readWholeFile(path, &error);
    // The text from the read is passed on as it is, while a decoding error gets the path added
    // below. Either way callers have one exception type to catch.
    if (!data) throw KeyedArchiveError(error);
    try {
        return fromData(*data);
    } catch (const KeyedArchiveError& e) {
        throw KeyedArchiveError(openFailureText(path, e.reason()));
    }
}

PTProjectModel PTProjectModel::clone() const {
    PTProjectModel copy;
    copy.waveFormBlocks = cloneAll(waveFormBlocks);
    copy.frequencyBlocks = cloneAll(frequencyBlocks);
    copy.amplitudeBlocks = cloneAll(amplitudeBlocks);
    copy.duration = duration;
    copy.frequency = frequency;
    // clone() is called through the block's own type, and the unchecked cast relies on a sound
    // block's clone being a sound block again. Without a result block the copy's stays null.
    if (resultBlock) copy.resultBlock = std::static_pointer_cast<PTSoundBlockModel>(resultBlock->clone());
    copy.toolboxBlocks = cloneAll(toolboxBlocks);
    return copy;
}

// fromData asks for the toolbox before the duration although it is written last here; values are
// found by key, so only the written order is fixed by this method.
QByteArray PTProjectModel::encodeProject() const {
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

std::shared_ptr<PTAudioClip> PTProjectModel::createSound() const {
    // A duration of 4 gives 4 × 44100 = 176400 samples.
    return createSound(PTSoundParameters::samplingRate, PTSoundParameters::sampleCountForDuration(duration));
}

// The duration is not consulted here, so the caller has to match sampleCount to the rate: 4
// seconds at 96000 need 384000. The stored frequency is an exponent: 0 gives a middle frequency of
// 80, 1 gives 160.
std::shared_ptr<PTAudioClip> PTProjectModel::createSound(double samplingRate, uint32_t sampleCount) const {
    return makeSoundOscillator(waveFormBlocks, amplitudeBlocks, frequencyBlocks,
                               PTSoundParameters::middleFrequency(frequency), samplingRate, sampleCount)
        ->createAudioClip();
}
