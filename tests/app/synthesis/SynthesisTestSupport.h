/*
 * Supplies the sources and comparisons that the synthesis tests share. Blocks pair a width with a
 * factory, which a sequence calls with the share of samples it has worked out; each block records
 * these counts for later checks. The resulting synthesizers can be wrapped to hide everything but
 * one-at-a-time access, then pulled into a vector and compared bit for bit.
 */
#pragma once

#include "synthesis/PTLineSynthesizer.h"
#include "synthesis/PTSineSynthesizer.h"
#include "synthesis/PTSynthesizable.h"
#include "synthesis/PTSynthesizer.h"

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// A block as the sequence sees it: a width and a factory of synthesizers.
class TestBlock : public PTSequenceMember {
public:
    using Factory = std::function<std::shared_ptr<PTSynthesizer>(uint32_t)>;
    TestBlock(float width, Factory factory) : _width(width), _factory(std::move(factory)) {}

    float width() const override { return _width; }
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t n) const override {
        _requested.push_back(n);
        // Without a factory the block returns null, which is how tests make a block without sound.
        // The request is recorded in that case too.
        return _factory ? _factory(n) : nullptr;
    }
    const std::vector<uint32_t>& requested() const { return _requested; }

private:
    float _width;
    Factory _factory;
    mutable std::vector<uint32_t> _requested;
};

inline std::shared_ptr<TestBlock> lineBlock(double left, double right, bool negative = false,
                                            float width = 50) {
    return std::make_shared<TestBlock>(
        width, [=](uint32_t n) { return std::make_shared<PTLineSynthesizer>(left, right, negative, n); });
}

inline std::shared_ptr<TestBlock> sineBlock(double left, double right, bool negative = false,
                                            float width = 50) {
    return std::make_shared<TestBlock>(
        width, [=](uint32_t n) { return std::make_shared<PTSineSynthesizer>(left, right, negative, n); });
}

// Hides random access and block pulls: the plain one-sample-at-a-time contract, as any
// synthesizer written only against nextSample() offers it.
class InOrderOnly : public PTSynthesizer {
public:
    // The base class is initialised before _inner, so the count is read before the pointer is
    // moved away. The inner synthesizer must not be null.
    explicit InOrderOnly(std::shared_ptr<PTSynthesizer> inner)
        : PTSynthesizer(inner->sampleCount()), _inner(std::move(inner)) {}
    double nextSample() override {
        // The time stops at the sample count, but the inner synthesizer is still asked, so it
        // decides what follows the end.
        if (_sampleTime < _sampleCount) incrementSampleTime();
        return _inner->nextSample();
    }

private:
    std::shared_ptr<PTSynthesizer> _inner;
};

inline std::vector<double> pull(PTSynthesizer& synthesizer, uint32_t count) {
    std::vector<double> samples(count);
    for (double& sample : samples)
        sample = synthesizer.nextSample();
    return samples;
}

inline std::vector<double> pull(PTSynthesizer& synthesizer) {
    return pull(synthesizer, synthesizer.sampleCount());
}

// Bit-for-bit equality, so that -0.0 and 0.0 or two NaNs are told apart or matched exactly.
inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    // Empty vectors are settled first, because their data() may be null and memcmp must not be
    // given null pointers.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}
