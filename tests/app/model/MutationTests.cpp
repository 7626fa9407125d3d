// Mutation: a seeded generator with the same bits everywhere, new random nodes, curve values moved
// within the bound, locked blocks (and what they hold) kept bit for bit, and the lock in files.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app/model/ProjectFixtures.h"
#include "archive/KeyedArchiver.h"
#include "model/PTMutation.h"

namespace {

// Two blocks count as equal when their archives match byte for byte, so every field a block writes
// takes part in the comparison without a list of fields to maintain here. A field that a block
// does not write goes unnoticed.
QByteArray bytesOf(const PTBlockModel& block) {
    KeyedArchiver coder;
    coder.encodeObject(&block, "block");
    return coder.finishEncoding();
}

// Every curve block of the list and below, with its counterpart in the other list.
template <class F>
void forPairs(const PTBlockModelList& a, const PTBlockModelList& b, F&& f) {
    // The sizes have to agree before b is indexed by a's positions. In a helper that returns
    // nothing, a failed ASSERT leaves only this call, so the lists around it are still walked.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // f gets a container before the blocks it holds, and it sees every kind of block, so a
        // callback has to sort out the kinds itself.
        f(*a[i], *b[i]);
        auto* ca = dynamic_cast<PTContainerBlockModel*>(a[i].get());
        auto* cb = dynamic_cast<PTContainerBlockModel*>(b[i].get());
        // The descent needs a container on both sides. If the kinds differ there is no recursion,
        // and only f has the chance to notice the mismatch.
        if (ca && cb) forPairs(ca->blocks(), cb->blocks(), f);
    }
}

// Only the three canvases are walked. The toolbox and the result block have to be compared
// separately by a test that cares about them.
void forAllCanvases(const PTProjectModel& a, const PTProjectModel& b, auto&& f) {
    forPairs(a.waveFormBlocks, b.waveFormBlocks, f);
    forPairs(a.amplitudeBlocks, b.amplitudeBlocks, f);
    forPairs(a.frequencyBlocks, b.frequencyBlocks, f);
}

} // namespace

TEST(MutationTest, GeneratorGivesTheReferenceSequence) {
    // SplitMix64's published outputs for seed 0.
    PTSplitMix64 g(0);
    EXPECT_EQ(g.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(g.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(g.next(), 0x06C45D188009454Full);
    PTSplitMix64 u(7);
    // The range is half open: -1 may come up, 1 may not. ASSERT rather than EXPECT keeps a broken
    // generator from printing thousands of failures.
    for (int i = 0; i < 10000; ++i) {
        const double v = u.signedUnit();
        ASSERT_GE(v, -1.0);
        ASSERT_LT(v, 1.0);
    }
}

TEST(MutationTest, UnlockedBlocksChangeWithinTheBoundLockedOnesNotAtAll) {
    const PTProjectModel original = makeRichProject(0.5, 2.0);
    PTProjectModel project = original.clone();
    // Lock the first wave form sine and the fade (with a random block inside it).
    project.waveFormBlocks[0]->setLocked(true);
    project.amplitudeBlocks[1]->setLocked(true);
    // This snapshot is taken after the locks are set, so the lock itself is in the bytes on both
    // sides and cannot show up as a difference.
    const PTProjectModel before = project.clone();
    // The set holds addresses of blocks in before, because the callback below looks up its first
    // argument, which comes from before. Blocks of project or after would never be found in it.
    std::set<const PTBlockModel*> lockedBlocks = {before.waveFormBlocks[0].get(), before.amplitudeBlocks[1].get()};
    // The blocks inside the fade carry no lock set here; they are listed because the fade's lock
    // has to protect them too. The cast is unchecked, so the fixture must keep a container at this
    // index.
    for (const auto& b : std::static_pointer_cast<PTContainerBlockModel>(before.amplitudeBlocks[1])->blocks())
        lockedBlocks.insert(b.get());

    for (double amount : {0.10, 0.03}) {
        // Each amount starts from a fresh copy. Mutating the same project twice would add up two
        // moves, and the distance from before could then exceed the single bound.
        PTProjectModel after = before.clone();
        PTMutation::mutate(after, 42, amount);
        int changedCurves = 0, changedRandoms = 0, kept = 0;
        forAllCanvases(before, after, [&](const PTBlockModel& was, const PTBlockModel& now) {
            const bool locked = lockedBlocks.count(&was) != 0;
            if (locked) {
                EXPECT_EQ(bytesOf(was), bytesOf(now));
                ++kept;
                // Leaving here keeps locked curves and random blocks out of the two change
                // counters, which count unlocked blocks only.
                return;
            }
            if (auto* c = dynamic_cast<const PTCurveBlockModel*>(&was)) {
                auto* d = dynamic_cast<const PTCurveBlockModel*>(&now);
                // The loop runs twice, over the old and new left value and then the old and new
                // right value.
                for (auto [x, y] : {std::pair{c->leftValue(), d->leftValue()}, {c->rightValue(), d->rightValue()}}) {
                    // The small allowance covers rounding in the subtraction: in doubles 0.4 - 0.3
                    // gives slightly more than 0.1, though the move was exactly the bound.
                    EXPECT_LE(std::fabs(y - x), amount + 1e-15);
                    EXPECT_GE(y, 0.0);
                    EXPECT_LE(y, 1.0);
                }
                // The whole condition adds 0 or 1, so a block with both ends moved counts once.
                changedCurves += c->leftValue() != d->leftValue() || c->rightValue() != d->rightValue();
            } else if (auto* r = dynamic_cast<const PTRandomBlockModel*>(&was)) {
                auto* s = dynamic_cast<const PTRandomBlockModel*>(&now);
                // The lists differ as soon as one node does; this does not demand that each node
                // is new.
                EXPECT_NE(r->nodes(), s->nodes());
                EXPECT_EQ(s->nodes().size(), size_t(PTRandomBlockModel::nodeTotal));
                for (double v : s->nodes()) EXPECT_TRUE(v >= -1.0 && v < 1.0);
                EXPECT_EQ(r->randomness(), s->randomness());
                ++changedRandoms;
            }
            // Everything but the values stays.
            EXPECT_EQ(was.width(), now.width());
            EXPECT_EQ(was.position(), now.position());
        });
        // The counts guard against checks that pass because nothing was visited: a walk that
        // skipped a canvas or a container would fail here.
        EXPECT_EQ(kept, 4); // the sine, the fade and its two blocks
        EXPECT_EQ(changedCurves, 6); // values at 0 or 1 move too
        EXPECT_EQ(changedRandoms, 2);
        // Toolbox and result are not mutated.
        EXPECT_EQ(bytesOf(*after.toolboxBlocks[0]), bytesOf(*before.toolboxBlocks[0]));
        EXPECT_EQ(bytesOf(*after.resultBlock), bytesOf(*before.resultBlock));
    }
}

TEST(MutationTest, ASeedReproducesItsMutationAndLockingOneBlockLeavesTheOthersAlone) {
    const PTProjectModel original = makeRichProject(0.5, 2.0);
    const QByteArray a = PTMutation::mutated(original, 7).encodeProject();
    EXPECT_EQ(a, PTMutation::mutated(original, 7).encodeProject());
    EXPECT_NE(a, PTMutation::mutated(original, 8).encodeProject());
    EXPECT_NE(a, original.encodeProject());

    // The lock is set on a copy, so original can serve unlocked with the same seed. Any difference
    // between the two results then comes from the lock alone.
    PTProjectModel withLock = original.clone();
    withLock.frequencyBlocks[0]->setLocked(true);
    const PTProjectModel free = PTMutation::mutated(original, 7);
    const PTProjectModel locked = PTMutation::mutated(withLock, 7);
    EXPECT_EQ(bytesOf(*locked.frequencyBlocks[0]), bytesOf(*withLock.frequencyBlocks[0]));
    for (size_t i = 0; i < free.waveFormBlocks.size(); ++i)
        EXPECT_EQ(bytesOf(*free.waveFormBlocks[i]), bytesOf(*locked.waveFormBlocks[i])) << i;
    // This block follows the locked one in its list. If the locked block's turn shifted the random
    // numbers of its successors, it would show here.
    EXPECT_EQ(bytesOf(*free.frequencyBlocks[1]), bytesOf(*locked.frequencyBlocks[1]));
}

TEST(MutationTest, TheLockIsKeptByCopiesAndFilesAndWrittenOnlyWhenSet) {
    PTProjectModel project = makeRichProject(0.5, 2.0);
    // These bytes are kept as the reference for the end of the test, where the project must be
    // archived identically once both locks are cleared.
    const QByteArray plain = project.encodeProject();
    EXPECT_FALSE(plain.contains("locked"));

    // The cast shares ownership with the project, so locking through loop changes the project's
    // own block.
    auto loop = std::static_pointer_cast<PTContainerBlockModel>(project.waveFormBlocks[3]);
    loop->setLocked(true);
    loop->blocks()[1]->setLocked(true);
    EXPECT_TRUE(project.waveFormBlocks[3]->clone()->locked());
    const PTProjectModel copy = project.clone();
    EXPECT_TRUE(copy.waveFormBlocks[3]->locked());

    const PTProjectModel read = PTProjectModel::fromData(project.encodeProject());
    auto readLoop = std::static_pointer_cast<PTContainerBlockModel>(read.waveFormBlocks[3]);
    EXPECT_TRUE(readLoop->locked());
    // A block reports its own flag only: this one stands in a locked loop and still answers false,
    // while its neighbour was locked itself.
    EXPECT_FALSE(readLoop->blocks()[0]->locked());
    EXPECT_TRUE(readLoop->blocks()[1]->locked());
    EXPECT_FALSE(read.waveFormBlocks[0]->locked());
    // Unlocking writes the file as before.
    loop->setLocked(false);
    loop->blocks()[1]->setLocked(false);
    EXPECT_EQ(project.encodeProject(), plain);
}

// The window gives mutated models only to the blocks mayChange names: it names every block a
// mutation changes, and none that it leaves as it was.
TEST(MutationTest, MayChangeNamesExactlyTheBlocksAMutationChanges) {
    auto line = [](bool locked) {
        auto b = std::make_shared<PTLineBlockModel>();
        // Both ends lie well inside 0 to 1, so a move has room upwards and downwards.
        b->setValues(0.2, 0.7);
        b->setLocked(locked);
        return b;
    };
    auto loop = [](PTBlockModelList inner, bool locked) {
        auto b = std::make_shared<PTLoopBlockModel>();
        b->setBlocks(std::move(inner));
        b->setLocked(locked);
        return b;
    };
    auto random = std::make_shared<PTRandomBlockModel>();
    auto lockedRandom = std::make_shared<PTRandomBlockModel>();
    lockedRandom->setLocked(true);
    auto sound = std::make_shared<PTSoundBlockModel>();
    sound->setAudioClip(
        PTAudioClip::audioClipeWithSamplingRate(44100, PTSampleBuffer::withSamples(std::vector{0.5, -0.5})));
    auto fade = std::make_shared<PTFadeBlockModel>();
    fade->setBlocks({line(false)});
    // The flag changes is the expected answer for mayChange and also for the comparison of bytes.
    // The locked random block is cloned for the loop case, so that one object is not both a case
    // of its own and a loop's content.
    const struct {
        const char* name;
        std::shared_ptr<PTBlockModel> block;
        bool changes;
    } cases[] = {
        {"a line", line(false), true},
        {"a locked line", line(true), false},
        {"a random block", random, true},
        {"a locked random block", lockedRandom, false},
        {"a loop with a line", loop({line(false)}, false), true},
        {"a locked loop with a line", loop({line(false)}, true), false},
        {"a loop with only locked blocks", loop({line(true), lockedRandom->clone()}, false), false},
        {"an empty loop", loop({}, false), false},
        {"a fade with a line", fade, true},
        {"a created sound", sound, false},
        {"a plain block", std::make_shared<PTBlockModel>(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PTProjectModel project;
        project.waveFormBlocks = {c.block};
        const PTProjectModel mutated = PTMutation::mutated(project, 21);
        EXPECT_EQ(PTMutation::mayChange(*c.block), c.changes);
        // The comparison yields a bool that must equal the flag, so both directions are tested: a
        // named block has to differ and an unnamed one has to be identical. For containers a
        // change inside counts as a change of the container.
        EXPECT_EQ(bytesOf(*mutated.waveFormBlocks[0]) != bytesOf(*c.block), c.changes);
    }
}
