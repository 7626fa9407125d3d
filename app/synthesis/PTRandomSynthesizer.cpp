/*
 * The vector owns its nodes, so the caller's span may end after construction.
 */
#include "synthesis/PTRandomSynthesizer.h"

PTRandomSynthesizer::PTRandomSynthesizer(std::span<const double> nodes, uint32_t sampleCount)
    : PTIndexedSynthesizer(sampleCount), _nodes(nodes.begin(), nodes.end()) {}
