#pragma once

#include "synthesis/PTIndexedSynthesizer.h"

#include <span>
#include <vector>

// A piecewise-linear curve through nodes spread evenly over the samples: sample 0 is the first
// node, the last sample exactly the last node. The nodes are copied at creation.
class PTRandomSynthesizer : public PTIndexedSynthesizer<PTRandomSynthesizer> {
public:
    PTRandomSynthesizer(std::span<const double> nodes, uint32_t sampleCount);

    uint32_t nodeCount() const { return uint32_t(_nodes.size()); }

    // One sample has no second node to head for: it is the first node. No nodes give silence.
    double valueAt(uint32_t t) const {
        const uint32_t nodeCount = uint32_t(_nodes.size());
        if (nodeCount == 0) return 0.0;
        if (_sampleCount == 1) return _nodes[0];
        const double pos = (double(t) / double(_sampleCount - 1)) * double(nodeCount - 1);
        const int64_t i = int64_t(pos);
        if (pos == double(i) || i + 1 >= int64_t(nodeCount))
            return _nodes[size_t(std::min<int64_t>(i, nodeCount - 1))];
        return _nodes[size_t(i)] + (_nodes[size_t(i) + 1] - _nodes[size_t(i)]) * (pos - double(i));
    }

private:
    std::vector<double> _nodes;
};
