// The sound block's keys in project files: the clip, the three block lists it was made from and the
// middle frequency.
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "blocks/PTSoundBlock.h"
#include "synthesis/PTAudioClip.h"

#include <vector>

namespace {

// The vector borrows the blocks without owning them; the list passed in keeps them alive during
// the call. Their order is kept.
void encodeBlocks(KeyedArchiver& coder, const PTBlockArray& blocks, const char* key) {
    std::vector<const Coding*> objects;
    for (const auto& b : blocks) objects.push_back(b.get());
    coder.encodeObjects(objects, key);
}

std::shared_ptr<const PTBlockArray> decodeBlocks(KeyedUnarchiver& coder, const char* key) {
    auto blocks = coder.decodeObjectsOfClassForKey<PTBlock>(key);
    // Moves from the decoder's container to the vector type that PTBlockArray takes, sharing the
    // same block objects.
    return std::make_shared<const PTBlockArray>(std::vector<std::shared_ptr<PTBlock>>(blocks.begin(), blocks.end()));
}

} // namespace

// The own name comes first, then the names of the base, from the most to the least specific.
QStringList PTSoundBlock::archiveClassNames() const { return QStringList{"PTSoundBlock"} + PTBlock::archiveClassNames(); }

// The key names must match those read in initWithCoder(), or stored sounds lose the value.
void PTSoundBlock::encodeWithCoder(KeyedArchiver& coder) const {
    PTBlock::encodeWithCoder(coder);
    coder.encodeObject(_audioClip.get(), "audioClip");
    encodeBlocks(coder, *_waveFormBlocks, "waveFormBlocks");
    encodeBlocks(coder, *_amplitudeBlocks, "amplitudeBlocks");
    encodeBlocks(coder, *_frequencyBlocks, "frequencyBlocks");
    coder.encodeDouble(_middleFrequency, "middleFrequency");
}

void PTSoundBlock::initWithCoder(KeyedUnarchiver& coder) {
    PTBlock::initWithCoder(coder);
    auto clip = coder.decodeObjectOfClassForKey<PTAudioClip>("audioClip");
    // Playing, drawing and using the block as material all need its sound.
    if (!clip) coder.refuse(QStringLiteral("a sound block without its sound"));
    // Goes through the setter, which also makes the block the clip's delegate and sets the play
    // button.
    setAudioClip(clip);
    _waveFormBlocks = decodeBlocks(coder, "waveFormBlocks");
    _amplitudeBlocks = decodeBlocks(coder, "amplitudeBlocks");
    _frequencyBlocks = decodeBlocks(coder, "frequencyBlocks");
    _middleFrequency = coder.decodeDoubleForKey("middleFrequency");
    // The lists have just been replaced, so paths sampled from former ones no longer fit.
    _pathsCached = false;
    setNeedsToUpdateCachedImage(true);
}
