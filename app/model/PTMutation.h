#pragma once
// Mutating a project: every random block gets new nodes and every line and sine block has its two
// values moved by a small amount, so that one sound becomes a family of similar ones. Locked
// blocks, and everything inside a locked loop or fade block, are left exactly as they are.
//
// The numbers come from SplitMix64 (Steele, Lea and Flood, 2014), written out here and used
// without any std:: distribution, so a seed gives the same bits on every machine and compiler.
// Every block draws its numbers in a fixed order (canvases wave form, amplitude, frequency; blocks
// left to right, a container before the blocks inside it), locked or not: locking a block leaves
// what the seed does to every other block unchanged.
//
// Threads: any; no shared state.

#include <cstdint>

#include "model/PTProjectModel.h"

// SplitMix64: a 64-bit state advanced by a fixed odd constant and mixed by two multiply-xorshift
// rounds. Each seed starts its own sequence; consecutive seeds give unrelated sequences.
class PTSplitMix64 {
public:
    explicit PTSplitMix64(uint64_t seed) : _state(seed) {}
    uint64_t next() {
        uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits as a double in [0, 1): exact, no rounding that could differ between machines.
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
    // A double in [-1, 1).
    double signedUnit() { return unit() * 2.0 - 1.0; }

private:
    uint64_t _state;
};

namespace PTMutation {

// How far a curve value may move, as a fraction of its range (0 to 1): the default ±10 %.
inline constexpr double defaultCurveAmount = 0.10;
inline constexpr double maxCurveAmount = 1.0;

// Mutates the three canvases of the project (not the toolbox, not the result sound) from a seed, in
// place: the window mutates a copy of its project with it, as pebbletone-render mutates the file's.
// Curve values move by at most curveAmount (held to 0 to maxCurveAmount) and stay within 0 to 1 (a
// move past an end turns back from it).
void mutate(PTProjectModel& project, uint64_t seed, double curveAmount = defaultCurveAmount);

// Whether mutate may change the block: an unlocked random or curve block, or an unlocked loop or
// fade block with such a block inside. Locked blocks and created sounds used as material never change.
bool mayChange(const PTBlockModel& block);

// A copy of the project mutated from the seed; the project itself is left alone.
PTProjectModel mutated(const PTProjectModel& project, uint64_t seed, double curveAmount = defaultCurveAmount);

} // namespace PTMutation
