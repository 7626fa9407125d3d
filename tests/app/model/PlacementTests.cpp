// The placement rule: which destination holds which block, the position a block takes there, and
// inner blocks fitted to their loop's canvas.
#include <gtest/gtest.h>

#include "model/PTPlacement.h"

namespace {

using Kind = PTDestination::Kind;
constexpr int32_t Both = PTBlockModel::Both, Upper = PTBlockModel::Upper, Lower = PTBlockModel::Lower;

// The position is set directly, without the placement rule, so a test can start from one the rule
// would not give, such as a sound standing only in the upper half.
template <class M> std::shared_ptr<PTBlockModel> standing(int32_t position) {
    auto m = std::make_shared<M>();
    m->setPosition(position);
    return m;
}

// The flag says whether the canvas has halves, and the optional second argument is the half the
// pointer is in. Without it the pointer has no say, and the wanted position decides for blocks
// that cannot span.
struct Destinations {
    PTDestination halves = PTDestination::canvas(true);
    PTDestination halvesPointerLow = PTDestination::canvas(true, Lower);
    PTDestination noHalves = PTDestination::canvas(false);
    PTDestination noHalvesPointerLow = PTDestination::canvas(false, Lower);
    PTDestination innerHalves = PTDestination::innerCanvas(true);
    PTDestination innerNoHalves = PTDestination::innerCanvas(false);
    PTDestination toolbox = PTDestination::of(Kind::Toolbox);
    PTDestination palette = PTDestination::of(Kind::Palette);
    PTDestination result = PTDestination::of(Kind::ResultArea);
    PTDestination trash = PTDestination::of(Kind::Trash);
};

TEST(Placement, WhatEachDestinationHolds) {
    const Destinations d;
    const auto line = standing<PTLineBlockModel>(Upper);
    const auto sound = standing<PTSoundBlockModel>(Both);
    const auto loop = standing<PTLoopBlockModel>(Upper);
    const auto placeholder = standing<PTPlaceholderBlockModel>(Upper);
    struct Case {
        const char* name;
        PTDestination destination;
        bool line, sound, loop;
    } cases[] = {
        {"canvas with halves", d.halves, true, true, true},
        {"canvas without halves", d.noHalves, true, true, true},
        {"inner canvas", d.innerNoHalves, true, true, true},
        {"toolbox", d.toolbox, true, true, true},
        {"palette", d.palette, false, false, false},
        {"result area", d.result, false, true, false},
        {"trash", d.trash, true, true, true},
    };
    // The result area is the row where the two questions part: it takes blocks in general, yet
    // holds only the sound. The palette refuses on both counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PTPlacement::canHold(c.destination, *line), c.line);
        EXPECT_EQ(PTPlacement::canHold(c.destination, *sound), c.sound);
        EXPECT_EQ(PTPlacement::canHold(c.destination, *loop), c.loop);
        EXPECT_EQ(PTPlacement::takesBlocks(c.destination), c.destination.kind != Kind::Palette);
        // A placeholder stands for no block: nothing holds it.
        EXPECT_FALSE(PTPlacement::canHold(c.destination, *placeholder));
    }
}

TEST(Placement, ThePositionABlockTakes) {
    const Destinations d;
    const auto upperLine = standing<PTLineBlockModel>(Upper);
    const auto lowerLine = standing<PTLineBlockModel>(Lower);
    const auto random = standing<PTRandomBlockModel>(Upper);
    const auto loop = standing<PTLoopBlockModel>(Both);
    const auto sound = standing<PTSoundBlockModel>(Upper);
    const auto filedLine = standing<PTLineBlockModel>(0); // a file without the key
    // Here wanted is the input and position the expected answer. An upper line wanted in the upper
    // half goes to Lower when the pointer is there. A lower line wanted on Both cannot span, so it
    // keeps Lower. A line with 0 has no half to keep and ends in Upper.
    struct Case {
        const char* name;
        PTDestination destination;
        std::shared_ptr<PTBlockModel> block;
        int32_t wanted;
        int32_t position;
    } cases[] = {
        // Halves: blocks that can span them do; the others take the pointer's half, else the one
        // wanted, else keep their own.
        {"halves: random", d.halves, random, Upper, Both},
        {"halves: loop", d.halves, loop, Lower, Both},
        {"halves: sound", d.halves, sound, Upper, Both},
        {"halves: line wants lower", d.halves, upperLine, Lower, Lower},
        {"halves: line in a group on both keeps its half", d.halves, lowerLine, Both, Lower},
        {"halves: the pointer's half wins", d.halvesPointerLow, upperLine, Upper, Lower},
        {"halves: the pointer does not stop a span", d.halvesPointerLow, random, Upper, Both},
        {"halves: a file's 0 stands up", d.halves, filedLine, Both, Upper},
        {"inner halves: loop", d.innerHalves, loop, Upper, Both},
        {"inner halves: line keeps its half", d.innerHalves, lowerLine, Lower, Lower},
        // No halves: everything in the upper one, whatever is wanted or pointed at.
        {"no halves: loop on both", d.noHalves, loop, Both, Upper},
        {"no halves: lower line", d.noHalves, lowerLine, Lower, Upper},
        {"no halves: the pointer plays no part", d.noHalvesPointerLow, lowerLine, Lower, Upper},
        {"inner without halves: random", d.innerNoHalves, random, Both, Upper},
        {"toolbox: sound", d.toolbox, sound, Both, Upper},
        {"toolbox: lower line", d.toolbox, lowerLine, Lower, Upper},
        {"trash: random", d.trash, random, Both, Upper},
        // The result area shows its sound on both halves.
        {"result: sound", d.result, sound, Upper, Both},
    };
    // Several rows share one block, lowerLine for instance, so the table relies on positionFor
    // only computing an answer. Moving the block is left to place.
    for (const Case& c : cases)
        EXPECT_EQ(PTPlacement::positionFor(c.destination, *c.block, c.wanted), c.position) << c.name;
}

TEST(Placement, GroupsOnBothHalvesAndPositionsOfKinds) {
    using L = PTBlockModelList;
    // An empty group spans nothing, so the answer is false and not an error.
    EXPECT_FALSE(PTPlacement::groupSpansBothHalves(L{}));
    // Standing together in the lower half is still a single half.
    EXPECT_FALSE(PTPlacement::groupSpansBothHalves(
        L{standing<PTLineBlockModel>(Lower), standing<PTSineBlockModel>(Lower)}));
    // Neither block can span, but together they occupy both halves.
    EXPECT_TRUE(PTPlacement::groupSpansBothHalves(
        L{standing<PTLineBlockModel>(Upper), standing<PTSineBlockModel>(Lower)}));
    // Both blocks stand in the upper half, yet the answer is true: one block able to span, here
    // the fade, is enough.
    EXPECT_TRUE(PTPlacement::groupSpansBothHalves(
        L{standing<PTLineBlockModel>(Upper), standing<PTFadeBlockModel>(Upper)}));

    PTBlockModel plain;
    // Whether Both is allowed depends on the block's double size setting, as the same plain block
    // shows before and after the setter.
    EXPECT_FALSE(PTPlacement::isPositionOf(plain, Both));
    plain.setAllowsDoubleSize(true);
    EXPECT_TRUE(PTPlacement::isPositionOf(plain, Both));
    EXPECT_FALSE(PTPlacement::isPositionOf(PTLineBlockModel(), Both));
    // The 0 of a file without the key counts as valid, so such a block is not rejected before
    // placement gives it a half.
    for (int32_t p : {0, 2, 3})
        EXPECT_TRUE(PTPlacement::isPositionOf(PTLineBlockModel(), p)) << p;
    // Values outside the range are refused even for a block that may span both halves.
    for (int32_t p : {-1, 4})
        EXPECT_FALSE(PTPlacement::isPositionOf(PTRandomBlockModel(), p)) << p;
}

TEST(Placement, PlacingALoopWithoutHalvesLiftsWhatStandsInsideItToAnyDepth) {
    // The tree is a fade holding a line and a loop, and the loop holds a line and a random block.
    // Two levels are needed to show that the lift does not stop at the direct children.
    auto inner = std::make_shared<PTLoopBlockModel>();
    inner->setPosition(Both);
    inner->setBlocks({standing<PTLineBlockModel>(Lower), standing<PTRandomBlockModel>(Both)});
    auto outer = std::make_shared<PTFadeBlockModel>();
    outer->setPosition(Both);
    outer->setBlocks({standing<PTLineBlockModel>(Lower), inner});

    // Where there are halves the blocks inside stay as they stand.
    PTPlacement::place(PTDestination::canvas(true), *outer, Both);
    // The canvas with halves has to come first: the toolbox call lifts everything, and afterwards
    // nothing would be left in the lower half to prove that this call spares the inner blocks.
    EXPECT_EQ(outer->position(), Both);
    EXPECT_EQ(outer->blocks()[0]->position(), Lower);
    EXPECT_EQ(inner->position(), Both);

    // Both is asked for again, but a destination without halves ignores the wish.
    PTPlacement::place(PTDestination::of(Kind::Toolbox), *outer, Both);
    EXPECT_EQ(outer->position(), Upper);
    EXPECT_EQ(outer->blocks()[0]->position(), Upper);
    EXPECT_EQ(inner->position(), Upper);
    EXPECT_EQ(inner->blocks()[0]->position(), Upper);
    // A block spanning both halves is reduced to the upper one, just as a lower one is lifted.
    EXPECT_EQ(inner->blocks()[1]->position(), Upper);
}

} // namespace
