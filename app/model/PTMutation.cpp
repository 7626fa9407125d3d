/*
 * Moves a project's curve values and replaces its random nodes, all from one seed. A single
 * generator passes by reference through the three lists and down into containers, so what a block
 * gets depends on every draw before it. mayChange follows the same kinds and locks without
 * drawing.
 */
#include "model/PTMutation.h"

#include <algorithm>
#include <cmath>

namespace {

// value + offset, turned back into 0 to 1 at the ends rather than held there: a value at an end
// (palette blocks run from 0 to 1) still moves, and never by more than |offset|.
double moved(double value, double offset) {
    // 0.95 moved by 0.1 reaches 1.05 and turns back to 0.95; 0 moved by -0.1 gives 0.1.
    double v = value + offset;
    if (v > 1.0) v = 2.0 - v;
    if (v < 0.0) v = -v;
    return std::clamp(v, 0.0, 1.0);
}

void mutateBlock(PTBlockModel& block, PTSplitMix64& generator, double amount, bool locked) {
    locked = locked || block.locked();
    if (auto* random = dynamic_cast<PTRandomBlockModel*>(&block)) {
        std::vector<double> nodes(PTRandomBlockModel::nodeTotal);
        // Drawn before the lock is checked, and always nodeTotal numbers however many nodes the
        // block holds, so later blocks' draws don't shift.
        for (double& v : nodes) v = generator.signedUnit();
        if (!locked) random->setNodes(std::move(nodes));
    } else if (auto* curve = dynamic_cast<PTCurveBlockModel*>(&block)) {
        // Separate statements fix which value draws first; the evaluation order of call arguments
        // is unspecified.
        const double left = moved(curve->leftValue(), amount * generator.signedUnit());
        const double right = moved(curve->rightValue(), amount * generator.signedUnit());
        if (!locked) curve->setValues(left, right);
    } else if (auto* container = dynamic_cast<PTContainerBlockModel*>(&block)) {
        for (const auto& inner : container->blocks()) mutateBlock(*inner, generator, amount, locked);
    }
}

void mutateBlocks(const PTBlockModelList& blocks, PTSplitMix64& generator, double amount) {
    for (const auto& block : blocks)
        mutateBlock(*block, generator, amount, false);
}

} // namespace

namespace PTMutation {

void mutate(PTProjectModel& project, uint64_t seed, double curveAmount) {
    // A negative amount becomes 0: curves within range stay put, but random blocks still get new
    // nodes.
    const double amount =
        std::isfinite(curveAmount) ? std::clamp(curveAmount, 0.0, maxCurveAmount) : defaultCurveAmount;
    PTSplitMix64 generator(seed);
    mutateBlocks(project.waveFormBlocks, generator, amount);
    mutateBlocks(project.amplitudeBlocks, generator, amount);
    mutateBlocks(project.frequencyBlocks, generator, amount);
}

bool mayChange(const PTBlockModel& block) {
    if (block.locked()) return false;
    if (dynamic_cast<const PTRandomBlockModel*>(&block) || dynamic_cast<const PTCurveBlockModel*>(&block))
        return true;
    // An empty container gives false. A lock on a container around this block is not seen here.
    if (auto* container = dynamic_cast<const PTContainerBlockModel*>(&block))
        return std::any_of(container->blocks().begin(), container->blocks().end(),
                           [](const auto& inner) { return mayChange(*inner); });
    return false;
}

PTProjectModel mutated(const PTProjectModel& project, uint64_t seed, double curveAmount) {
    PTProjectModel copy = project.clone();
    mutate(copy, seed, curveAmount);
    return copy;
}

} // namespace PTMutation
