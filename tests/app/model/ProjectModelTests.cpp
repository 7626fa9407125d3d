// Projects read without views: the blocks' stored values applied as the desktop blocks apply
// them, refusals of what the program refuses, and the sound they make.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <optional>

#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "model/PTProjectModel.h"
#include "app/model/ProjectFixtures.h"
#include "synthesis/PTFade.h"
#include "synthesis/PTLineSynthesizer.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTSineSynthesizer.h"
#include "synthesis/PTSoundParameters.h"
#include "synthesis/PTSynthesizerArray.h"

namespace {

// Sound blocks are refused without a clip, so tests that read one store this single sample with
// it.
const auto tinyClip = PTAudioClip::audioClipeWithSamplingRate(44100, PTSampleBuffer::withSamples(std::vector{0.5}));

// One stored block, written with hand-picked keys, read back through the project's registry.
class StoredBlock : public Coding {
public:
    // The name decides which block class the reader creates, and the callback writes only the keys
    // a test cares about. Keys left out stay absent, which is how the defaults are tested.
    StoredBlock(QString name, std::function<void(KeyedArchiver&)> keys) : _name(std::move(name)), _keys(std::move(keys)) {}
    QStringList archiveClassNames() const override { return {_name, "NSObject"}; }
    void encodeWithCoder(KeyedArchiver& coder) const override { _keys(coder); }
    // Stays empty because reading creates the class registered under the stored name, not a
    // StoredBlock.
    void initWithCoder(KeyedUnarchiver&) override {}

private:
    QString _name;
    std::function<void(KeyedArchiver&)> _keys;
};

// Puts the block alone on the wave form canvas of a minimal archive and reads it as a whole
// project, so a block that cannot be read makes the project fail with it.
PTProjectModel projectWithWaveForm(const StoredBlock& block) {
    KeyedArchiver coder;
    const Coding* blocks[] = {&block};
    coder.encodeObjects(blocks, "waveFormBlocks");
    coder.encodeDouble(1.0, "duration");
    return PTProjectModel::fromData(coder.finishEncoding());
}

// The returned pointer keeps the block alive after the temporary project is gone.
std::shared_ptr<PTBlockModel> readBlock(const QString& name, std::function<void(KeyedArchiver&)> keys) {
    return projectWithWaveForm(StoredBlock(name, std::move(keys))).waveFormBlocks.at(0);
}

// Draws the synthesizer's full count of samples and so moves it on to its end; a second comparison
// needs a new synthesizer.
std::vector<double> samplesOf(PTSynthesizer& s) {
    std::vector<double> out(s.sampleCount());
    for (double& v : out) v = s.nextSample();
    return out;
}

} // namespace

TEST(RenderBlockTest, WidthsFollowTheBlocksRules) {
    // For blocks without inner blocks the expected width is the largest of the stored width, the
    // stored minimum and the class's own minimum. A line stored as 5 with minimum 0 becomes 20,
    // and a sine stored as 30 with minimum 45 becomes 45.
    struct Case {
        const char* what;
        QString className;
        float width, minWidth; // stored
        float expected;
    } cases[] = {
        {"curve as stored", "PTLineBlock", 80, 20, 80},
        {"curve below its class minimum", "PTLineBlock", 5, 0, 20},
        {"stored minimum widens", "PTSineBlock", 30, 45, 45},
        {"random class minimum", "PTRandomBlock", 10, 0, 55},
        {"sound class minimum", "PTSoundBlock", 100, 0, 108},
        {"empty loop keeps its stored width", "PTLoopBlock", 70, 50, 70},
        {"empty fade at its minimum", "PTFadeBlock", 0, 0, 65},
    };
    for (const Case& c : cases) {
        auto block = readBlock(c.className, [&](KeyedArchiver& k) {
            k.encodeFloat(c.width, "width");
            k.encodeFloat(c.minWidth, "minWidth");
            k.encodeInt(2, "position");
            k.encodeObject(tinyClip.get(), "audioClip"); // read by sound blocks only
        });
        EXPECT_EQ(block->width(), c.expected) << c.what;
    }

    // A container takes its width from its inner blocks and side bars, not from the stored width.
    auto inner1 = std::make_shared<PTLineBlockModel>();
    // Both inner widths are exact in binary, so the sums can be compared with ==: 50 + 30.5 +
    // 44.25 = 124.75 for the loop and 139.75 for the fade.
    inner1->setWidth(30.5f);
    auto inner2 = std::make_shared<PTSineBlockModel>();
    inner2->setWidth(44.25f);
    for (auto [name, bars] : {std::pair{"PTLoopBlock", 50.0f}, std::pair{"PTFadeBlock", 65.0f}}) {
        auto block = readBlock(name, [&](KeyedArchiver& k) {
            // Deliberately far from the sum, so a reader that trusted the stored width would be
            // noticed.
            k.encodeFloat(999, "width");
            k.encodeFloat(50, "minWidth");
            k.encodeInt(2, "position");
            const Coding* inner[] = {inner1.get(), inner2.get()};
            k.encodeObjects(inner, "blocks");
        });
        EXPECT_EQ(block->width(), bars + 30.5f + 44.25f) << name;
    }
}

TEST(RenderBlockTest, StoredValuesAndDefaults) {
    // Flipped curve: the stored values win over the flip's swap.
    auto curve = std::dynamic_pointer_cast<PTCurveBlockModel>(readBlock("PTLineBlock", [](KeyedArchiver& k) {
        // If the flip were applied after the values, the ends would come back as 0.8 and 0.3.
        k.encodeBool(true, "flipped");
        k.encodeInt(3, "position");
        k.encodeDouble(0.3, "leftValue");
        k.encodeDouble(0.8, "rightValue");
    }));
    // The cast gives null for a block of another class, so the test stops here before using it.
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->leftValue(), 0.3);
    EXPECT_EQ(curve->rightValue(), 0.8);
    EXPECT_EQ(curve->position(), 3);

    // Loop count, as the window reads it: absent, 0 or less leaves 2; above the field's 1000 is 1000.
    for (auto [stored, expected] : {std::pair{std::optional<int32_t>(), 2u}, {0, 2u}, {-3, 2u}, {7, 7u},
                                    {1001, 1000u}, {INT32_MAX, 1000u}}) {
        auto loop = std::dynamic_pointer_cast<PTLoopBlockModel>(readBlock("PTLoopBlock", [&](KeyedArchiver& k) {
            // An empty optional leaves the key out altogether, which keeps a missing count apart
            // from a stored 0.
            if (stored) k.encodeInt(*stored, "loopCount");
        }));
        ASSERT_TRUE(loop);
        EXPECT_EQ(loop->loopCount(), expected);
    }
    // Randomness held to 0 to 1, as the window's slider holds it.
    for (auto [stored, expected] : {std::pair{1.5f, 1.0f}, {-0.5f, 0.0f}, {0.25f, 0.25f}}) {
        auto held = std::dynamic_pointer_cast<PTRandomBlockModel>(readBlock("PTRandomBlock", [&](KeyedArchiver& k) {
            k.encodeFloat(stored, "randomness");
        }));
        ASSERT_TRUE(held);
        EXPECT_EQ(held->randomness(), expected);
    }

    // Random: stored nodes and randomness; the used count never runs past the nodes there are.
    std::vector<double> nodes = {0.5, -0.25, 0.75};
    auto random = std::dynamic_pointer_cast<PTRandomBlockModel>(readBlock("PTRandomBlock", [&](KeyedArchiver& k) {
        k.encodeInt(3, "position");
        k.encodeDoubles(nodes, "nodes");
        k.encodeFloat(1.0f, "randomness");
    }));
    ASSERT_TRUE(random);
    EXPECT_EQ(random->nodes(), nodes);
    // Full randomness asks for all the nodes, and only three are stored, so the count has to stop
    // at 3.
    EXPECT_EQ(random->usedNodeCount(), 3u);
    auto synth = random->synthesizerWithSampleCount(5);
    // The node -0.25 is the telling one: merely flipping its sign would give +0.25, above the
    // line.
    for (double v : samplesOf(*synth)) EXPECT_LE(v, 0.0); // hanging below the line: magnitudes negated
    // Stored without nodes: none, and silent.
    auto bare = std::dynamic_pointer_cast<PTRandomBlockModel>(readBlock("PTRandomBlock", [](KeyedArchiver&) {}));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->usedNodeCount(), 0u);
    // With no nodes at all the block still hands out a synthesizer, and it yields zeros rather
    // than reading from an empty list.
    for (double v : samplesOf(*bare->synthesizerWithSampleCount(4))) EXPECT_EQ(v, 0.0);
    random->setRandomness(0.2f);
    random->setNodes(std::vector<double>(200, 0.1));
    // A fifth of 200 nodes is 40, yet 41 are in use: the count is not the plain product of
    // randomness and node total.
    EXPECT_EQ(random->usedNodeCount(), 41u);

    // Fade blocks stored under their old name.
    KeyedArchiver coder;
    StoredBlock fade("NSLinearAmplifierBlock", [](KeyedArchiver& k) { k.encodeDouble(0.25, "leftValue"); });
    const Coding* blocks[] = {&fade};
    // The fade goes on the amplitude canvas, so the archive is built here instead of through
    // readBlock, which fills the wave form only. It also has no duration, and the project still
    // reads.
    coder.encodeObjects(blocks, "amplitudeBlocks");
    auto project = PTProjectModel::fromData(coder.finishEncoding());
    auto asFade = std::dynamic_pointer_cast<PTFadeBlockModel>(project.amplitudeBlocks.at(0));
    ASSERT_TRUE(asFade);
    EXPECT_EQ(asFade->leftValue(), 0.25);
    // The right value was not stored, so it takes the fade's default of 0.
    EXPECT_EQ(asFade->rightValue(), 0.0);
}

TEST(RenderBlockTest, RefusesWhatTheProgramRefuses) {
    // Each case gets one thing wrong and leaves the rest out, so the refusal can be traced to it.
    // The line between correcting and refusing matters: a width of 5 is widened and a randomness
    // of 1.5 is held to 1, but a negative width or a randomness that is not a number is an error.
    struct Case {
        const char* what;
        QString className;
        std::function<void(KeyedArchiver&)> keys;
    } cases[] = {
        {"curve on both halves", "PTLineBlock", [](KeyedArchiver& k) { k.encodeInt(1, "position"); }},
        {"no such position", "PTSineBlock", [](KeyedArchiver& k) { k.encodeInt(4, "position"); }},
        {"negative width", "PTRandomBlock", [](KeyedArchiver& k) { k.encodeFloat(-1, "width"); }},
        {"huge width", "PTLineBlock", [](KeyedArchiver& k) { k.encodeFloat(1e30f, "width"); }},
        {"unknown class", "PTDummyBlock", [](KeyedArchiver&) {}},
        {"a clip where blocks belong", "PTAudioClip", [](KeyedArchiver&) {}},
        {"text where a number belongs", "PTLineBlock", [](KeyedArchiver& k) { k.encodeString("wide", "width"); }},
        {"sound block without its sound", "PTSoundBlock", [](KeyedArchiver&) {}},
        {"randomness not a number", "PTRandomBlock",
         [](KeyedArchiver& k) { k.encodeFloat(std::nanf(""), "randomness"); }},
    };
    // The exception comes from reading the whole project, so a single bad block refuses the file
    // instead of being dropped from its list.
    for (const Case& c : cases)
        EXPECT_THROW(projectWithWaveForm(StoredBlock(c.className, c.keys)), KeyedArchiveError) << c.what;
    EXPECT_THROW(PTProjectModel::fromData("not a project"), KeyedArchiveError);
    // Position 1 is fine for blocks that can stand on both halves.
    for (QString name : {"PTRandomBlock", "PTLoopBlock", "PTFadeBlock", "PTSoundBlock"})
        EXPECT_EQ(readBlock(name, [](KeyedArchiver& k) {
                      k.encodeInt(1, "position");
                      // Needed by the sound block alone; the other three classes are read with the
                      // extra key present.
                      k.encodeObject(tinyClip.get(), "audioClip");
                  })->position(),
                  1);
}

TEST(RenderBlockTest, BlocksMakeTheEngineSynthesizers) {
    const uint32_t n = 1000;
    auto line = std::make_shared<PTLineBlockModel>();
    line->setValues(0.2, 0.9);
    // Position 3 must turn into the true passed to the expected line synthesizer; the sine keeps
    // its default position and is expected with false.
    line->setPosition(3);
    auto sine = std::make_shared<PTSineBlockModel>();
    sine->setValues(1.0, 0.1);
    auto loop = std::make_shared<PTLoopBlockModel>();
    loop->setLoopCount(3);
    // The loop and the fade reuse the same block objects that are also tested on their own.
    loop->setBlocks({line, sine});
    auto fade = std::make_shared<PTFadeBlockModel>();
    fade->setValues(1.0, 0.0);
    fade->setBlocks({sine});

    struct Case {
        const char* what;
        std::shared_ptr<PTSynthesizer> made, expected;
    } cases[] = {
        {"line below", line->synthesizerWithSampleCount(n), std::make_shared<PTLineSynthesizer>(0.2, 0.9, true, n)},
        {"sine above", sine->synthesizerWithSampleCount(n), std::make_shared<PTSineSynthesizer>(1.0, 0.1, false, n)},
        {"loop", loop->synthesizerWithSampleCount(n),
         std::make_shared<PTOscillator>(PTSynthesizableArray(PTBlockModelList{line, sine}), 3u, n)},
        {"fade", fade->synthesizerWithSampleCount(n),
         std::make_shared<PTFade>(PTSynthesizableArray(PTBlockModelList{sine}), 1.0, 0.0, n)},
    };
    // Compared without tolerance: the models must pass their values, side and sample count to the
    // synthesizers unchanged. Each synthesizer is read only once, since reading uses it up.
    for (const Case& c : cases) EXPECT_EQ(samplesOf(*c.made), samplesOf(*c.expected)) << c.what;

    // A sound block plays its clip stretched to its share; without a clip it is silent.
    PTSoundBlockModel sound;
    // Without a clip the block returns a null pointer rather than a synthesizer that yields zeros,
    // so callers have to check for it.
    EXPECT_EQ(sound.synthesizerWithSampleCount(n), nullptr);
    sound.setAudioClip(PTAudioClip::audioClipeWithSamplingRate(44100, PTSampleBuffer::withSamples(std::vector{0.0, 1.0})));
    auto pcm = samplesOf(*sound.synthesizerWithSampleCount(4));
    // The one step from 0 to 1 is spread over four output samples, 0.25 apart, so the clip's last
    // value of 1 is approached but not reached.
    EXPECT_EQ(pcm, (std::vector{0.0, 0.25, 0.5, 0.75}));
}

TEST(RenderProjectTest, SavedProjectMakesTheSameSoundAsItsBlocks) {
    const PTProjectModel project = makeRichProject(0.3, 1.5);
    // The sound is made from the project read back, while the expected one below uses the blocks
    // in memory, so a value lost in the file would show up as a different sample.
    const auto reread = PTProjectModel::fromData(project.encodeProject());
    EXPECT_EQ(reread.duration, 0.3);
    EXPECT_EQ(reread.frequency, 1.5);
    ASSERT_TRUE(reread.resultBlock);
    EXPECT_EQ(reread.toolboxBlocks.size(), project.toolboxBlocks.size());

    // The create button's sound: the three lists through one oscillator with the document's rules.
    const auto clip = reread.createSound();
    EXPECT_EQ(clip->samplingRate(), 44100);
    EXPECT_EQ(clip->sampleCount(), PTSoundParameters::sampleCountForDuration(0.3));
    // Spells out the rules by hand: 80 × 2^1.5 is about 226.3 Hz, and 0.3 s at 44100 Hz gives the
    // 13230 samples.
    auto expected = PTOscillator(PTSynthesizableArray(project.waveFormBlocks), PTSynthesizableArray(project.amplitudeBlocks),
                                 PTSynthesizableArray(project.frequencyBlocks), 80.0 * std::pow(2.0, 1.5), 44100.0,
                                 13230)
                        .createAudioClip();
    // Must hold before the memory comparison, which reads the same number of 8-byte doubles from
    // both clips.
    ASSERT_EQ(clip->sampleCount(), expected->sampleCount());
    // Comparing bytes is stricter than ==, since even 0.0 and -0.0 count as different.
    EXPECT_EQ(std::memcmp(clip->data()->samples(), expected->data()->samples(), clip->sampleCount() * 8), 0);
    bool sounding = false;
    for (uint32_t i = 0; i < clip->sampleCount(); ++i) sounding |= clip->data()->samples()[i] != 0.0;
    // Two silent clips would also match each other, so at least one sample has to differ from
    // zero.
    EXPECT_TRUE(sounding);
}

TEST(RenderProjectTest, SoundParametersMatchTheDocumentsRules) {
    EXPECT_EQ(PTSoundParameters::sampleCountForDuration(4.0), 176400u);
    // 0.00001 s is 0.441 of a sample, which comes out as none.
    EXPECT_EQ(PTSoundParameters::sampleCountForDuration(0.00001), 0u);
    // A negative duration gives 0 instead of wrapping round to a huge unsigned count, and so does
    // one that is not a number.
    EXPECT_EQ(PTSoundParameters::sampleCountForDuration(-3), 0u);
    EXPECT_EQ(PTSoundParameters::sampleCountForDuration(std::nan("")), 0u);
    // 1e9 s would need 4.41e13 samples, more than 32 bits can hold, so the count stops at the
    // largest value.
    EXPECT_EQ(PTSoundParameters::sampleCountForDuration(1e9), UINT32_MAX);
    // The frequency setting counts octaves above 80 Hz: 2.5 gives about 452.5 Hz.
    EXPECT_EQ(PTSoundParameters::middleFrequency(2.5), 80.0 * std::pow(2.0, 2.5));
}
