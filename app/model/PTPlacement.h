#pragma once
// Where a block may go, and in which position it stands there: the one rule that a drag's drop, a
// paste or duplicate, a move with the keys and a project file being opened all ask, on models and a
// description of the destination, so that every way of putting a block somewhere agrees.
//
// Kinds of destination: a wave canvas (with or without halves: minus values), the inner canvas of a
// loop or fade block (halves when that block stands on both halves), the user's toolbox, a palette
// (the toolboxes that offer blocks: they never take any), the result area (one sound block, on both
// halves) and the trash (takes anything it is given to delete).
//
// Positions: a block may stand on both halves only where there are halves and only when its kind can
// (random, loop, fade and sound blocks; plain blocks as their flag says; never curve blocks); where
// there are no halves everything stands in the upper one.
//
// Plain functions without state; any thread.

#include <cstdint>

#include "model/PTBlockModel.h"

struct PTDestination {
    enum class Kind { Canvas, InnerCanvas, Toolbox, Palette, ResultArea, Trash };

    Kind kind = Kind::Canvas;
    // Canvases: whether blocks may stand below the middle line and across it.
    bool halves = false;
    // Canvases with halves, while a drag is over them: the half under the pointer (Upper or Lower);
    // 0 when no pointer says (a paste, a file, a key).
    int32_t pointerHalf = 0;

    static PTDestination canvas(bool halves, int32_t pointerHalf = 0) {
        return {Kind::Canvas, halves, pointerHalf};
    }
    static PTDestination innerCanvas(bool halves, int32_t pointerHalf = 0) {
        return {Kind::InnerCanvas, halves, pointerHalf};
    }
    static PTDestination of(Kind kind) { return {kind, false, 0}; }
};

namespace PTPlacement {

// Whether the destination takes blocks at all: every kind but a palette.
bool takesBlocks(const PTDestination& destination);
// Whether a block of this model may go there: a palette takes none, the result area only a sound
// block, every other destination any block. Never a drag's placeholder (it stands for no block).
bool canHold(const PTDestination& destination, const PTBlockModel& block);

// Whether a block of this kind can stand in the position anywhere: 0 (what a file without the key
// gives) to 3, position Both only for kinds that can span both halves. A project file with any other
// position is refused.
bool isPositionOf(const PTBlockModel& block, int32_t position);

// The position the block takes at the destination. wanted is what the placing asks for: the
// position a drag's placeholder has taken, or the block's own for a paste or a move.
//   - the result area: Both;
//   - no halves (toolboxes, the trash, a canvas without minus values): Upper;
//   - halves: Both for a block that can span them; else the half under the pointer, else wanted
//     when it is a half, else the block's own half (a block in a group that went in on both halves
//     keeps its own), else Upper.
int32_t positionFor(const PTDestination& destination, const PTBlockModel& block, int32_t wanted);

// Whether a group of blocks goes in across both halves, each keeping its own half or spanning both:
// when one of them can span them, or two neighbours stand in different halves (a drag's placeholder
// shows the group so).
bool groupSpansBothHalves(const PTBlockModelList& group);

// Gives the model the position it takes at the destination (positionFor), and fits what stands inside
// a loop or fade block to its inner canvas: where that has no halves, every inner block stands in the
// upper one, to any depth (as the canvas's switch puts the blocks of a view).
void place(const PTDestination& destination, PTBlockModel& block, int32_t wanted);

} // namespace PTPlacement
