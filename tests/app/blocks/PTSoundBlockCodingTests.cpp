// The sound block in project files: the same samples bit for bit, the three lists and the middle
// frequency come back; a sound block without its sound is refused.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "containers/PTBlockViews.h"
#include "containers/PTSoundBlock.h"
#include "synthesis/PTAudioClip.h"

namespace {

// Files are read as models (the lists and all), then shown as views.
KeyedClassRegistry registry() {
    // The keys are class names as they stand in the file. Each is mapped to a model type, so a
    // stored PTSoundBlock is read as a PTSoundBlockModel and becomes a view only in roundTrip().
    KeyedClassRegistry r;
    r.registerClass<PTBlockModel>("PTBlock");
    r.registerClass<PTSoundBlockModel>("PTSoundBlock");
    r.registerClass<PTAudioClip>("PTAudioClip");
    return r;
}

// Writes the object and reads it back under the same key, then builds a view from the model. A
// KeyedArchiveError raised on the way passes through to the caller, which the refusal test relies
// on.
std::shared_ptr<PTBlock> roundTrip(const Coding& object) {
    KeyedArchiver archiver;
    archiver.encodeObject(&object, "block");
    KeyedClassRegistry r = registry();
    KeyedUnarchiver reader(archiver.finishEncoding(), r);
    return makeBlockView(*reader.decodeObjectOfClassForKey<PTBlockModel>("block"));
}

std::shared_ptr<PTBlock> plain(float width) {
    auto b = std::make_shared<PTBlock>();
    b->setWidth(width);
    return b;
}

} // namespace

TEST(PTSoundBlockCoding, RestoresTheSoundAndItsLists) {
    // The lists hold two, one and no blocks, so a mix-up between them shows in the sizes checked
    // below.
    auto sound = std::make_shared<PTSoundBlock>(PTBlockArray{plain(40), plain(60)}, PTBlockArray{plain(50)},
                                                PTBlockArray{}, 123.25, 44100.0, 3000);
    sound->setPosition(PTBlockPositionBoth);
    auto restored = std::dynamic_pointer_cast<PTSoundBlock>(roundTrip(*sound));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->position(), PTBlockPositionBoth);
    EXPECT_EQ(restored->middleFrequency(), 123.25);
    ASSERT_EQ(restored->waveFormBlocks().size(), 2u);
    EXPECT_EQ(restored->waveFormBlocks()[1]->width(), 60.0f);
    EXPECT_EQ(restored->amplitudeBlocks().size(), 1u);
    EXPECT_TRUE(restored->frequencyBlocks().empty());
    const PTAudioClip& a = *sound->audioClip();
    const PTAudioClip& b = *restored->audioClip();
    EXPECT_EQ(b.samplingRate(), 44100.0);
    ASSERT_EQ(b.sampleCount(), 3000u);
    // Compares bit patterns rather than values. The count is asserted first, so the read stays
    // within the restored samples.
    EXPECT_EQ(std::memcmp(a.data()->samples(), b.data()->samples(), 3000 * sizeof(double)), 0);
    EXPECT_EQ(b.delegate(), restored.get());
}

TEST(PTSoundBlockCoding, RefusesASoundBlockWithoutItsSound) {
    // Names itself a PTSoundBlock in the archive but writes only a width, so the reader takes it
    // for a sound block and finds no clip.
    struct NoClip : Coding {
        QStringList archiveClassNames() const override { return {"PTSoundBlock", "PTBlock", "NSObject"}; }
        void encodeWithCoder(KeyedArchiver& c) const override { c.encodeFloat(108, "width"); }
        void initWithCoder(KeyedUnarchiver&) override {}
    } stored;
    EXPECT_THROW(roundTrip(stored), KeyedArchiveError);
}
