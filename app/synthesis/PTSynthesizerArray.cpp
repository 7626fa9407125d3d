/*
 * Plays a list of members back to back as one sound. The constructor cuts the sample count into
 * shares, asks each block for a synthesizer of its share and indexes where the sounding ones end.
 * In-order pulls then move _currentSynthesizer on as members use themselves up, while the const
 * operations find a member through memberAt() and pass it indices counted from its own start. When
 * the sequence has random access, both ways give the same samples.
 */
#include "synthesis/PTSynthesizerArray.h"

#include "synthesis/PTConstantValue.h"
#include "synthesis/PTLineSynthesizer.h"

#include <algorithm>

namespace {

// Truncation toward zero to an unsigned 32-bit count; values of 2^32 and above saturate, and a
// share that is not a number (all widths zero) is empty.
uint32_t truncatedCount(float x) {
    // The negated test also catches a NaN, for which x <= 0 would be false and the cast undefined.
    if (!(x > 0.0f)) return 0;
    if (x >= 4294967296.0f) return UINT32_MAX;
    return uint32_t(x);
}

} // namespace

std::vector<uint32_t> PTSynthesizerArray::divideSamples(const std::vector<float>& widths,
                                                        uint32_t sampleCount) {
    // Single precision throughout: it decides on which samples the boundaries fall.
    float totalWidth = 0.0f;
    // Summed in the same order as the cumulative width below, so that the last block reaches the
    // same total and its ratio is exactly 1.
    for (float width : widths)
        totalWidth += width;
    const float count = float(sampleCount);
    float cumulativeWidth = 0.0f;
    uint32_t handedOut = 0;
    std::vector<uint32_t> shares;
    shares.reserve(widths.size());
    for (float width : widths) {
        cumulativeWidth += width;
        // Each share runs from what is already handed out to the block's right edge, so truncation
        // losses carry over instead of adding up. Widths 1, 1, 1 with 10 samples give 3.33, 6.67 -
        // 3 and 10 - 6, hence shares of 3, 3 and 4.
        float x = (cumulativeWidth / totalWidth) * count - float(handedOut);
        if (x < 0.0f) x = 0.0f;
        const uint32_t share = truncatedCount(x);
        shares.push_back(share);
        handedOut += share;
    }
    return shares;
}

PTSynthesizerArray::PTSynthesizerArray(const std::vector<const PTSequenceMember*>& blocks,
                                       uint32_t sampleCount)
    : PTSynthesizer(sampleCount) {
    std::vector<float> widths;
    widths.reserve(blocks.size());
    for (const PTSequenceMember* block : blocks)
        widths.push_back(block->width());
    const std::vector<uint32_t> shares = divideSamples(widths, sampleCount);
    _synthesizers.reserve(blocks.size());
    uint64_t end = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        std::shared_ptr<PTSynthesizer> synthesizer = blocks[i]->synthesizerWithSampleCount(shares[i]);
        if (!synthesizer) synthesizer = std::make_shared<PTLineSynthesizer>(0.0, 0.0, false, shares[i]);
        if (!synthesizer->hasRandomAccess()) _randomAccess = false;
        // Members without samples stay out of the index, so the ends rise strictly and every
        // indexed member has a last sample.
        if (synthesizer->sampleCount() > 0) {
            // A constant never uses itself up, so in order it would sound to the end.
            if (dynamic_cast<const PTConstantValue*>(synthesizer.get())) _randomAccess = false;
            end += synthesizer->sampleCount();
            // A plain pointer is enough: _synthesizers keeps the object alive as long as the
            // sequence.
            _sounding.push_back(synthesizer.get());
            _ends.push_back(end);
        }
        _synthesizers.push_back(std::move(synthesizer));
    }
    const uint64_t total = _ends.empty() ? 0 : _ends.back();
    // Caps the grid at 4097 entries however long the sound is. A total of 44100 gives a shift of
    // 4, so 2757 entries of 16 samples each.
    while ((total >> _gridShift) > 4096)
        ++_gridShift;
    _grid.resize(size_t(total >> _gridShift) + 1);
    uint32_t member = 0;
    for (size_t g = 0; g < _grid.size(); ++g) {
        // Ends are exclusive: a member ending exactly at the stretch's first sample does not hold
        // it. The member index only moves forward, so filling the grid is a single pass.
        while (member < _ends.size() && _ends[member] <= (uint64_t(g) << _gridShift))
            ++member;
        _grid[g] = member;
    }
}

std::shared_ptr<PTSynthesizer>
PTSynthesizerArray::synthesizerWithMembers(const std::vector<const PTSequenceMember*>& blocks,
                                           uint32_t sampleCount) {
    if (blocks.empty()) return std::make_shared<PTConstantValue>(0.0, sampleCount);
    return std::make_shared<PTSynthesizerArray>(blocks, sampleCount);
}

double PTSynthesizerArray::nextSample() {
    // A loop, not a single test, because several members in a row may have a share of 0.
    while (_currentSynthesizer < _synthesizers.size() &&
           _synthesizers[_currentSynthesizer]->sampleTime() >=
               _synthesizers[_currentSynthesizer]->sampleCount())
        ++_currentSynthesizer;
    if (_currentSynthesizer == _synthesizers.size()) return _lastSample;
    incrementSampleTime();
    _lastSample = _synthesizers[_currentSynthesizer]->nextSample();
    return _lastSample;
}

void PTSynthesizerArray::nextSamples(double* out, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        while (_currentSynthesizer < _synthesizers.size() &&
               _synthesizers[_currentSynthesizer]->sampleTime() >=
                   _synthesizers[_currentSynthesizer]->sampleCount())
            ++_currentSynthesizer;
        if (_currentSynthesizer == _synthesizers.size()) {
            std::fill(out + done, out + count, _lastSample);
            return;
        }
        PTSynthesizer& member = *_synthesizers[_currentSynthesizer];
        // Stops at the member's end, so that the next round can move on to the following one. It
        // is at least 1 here, because used-up members were skipped above, so out[done - 1] below
        // is valid.
        const uint32_t n = std::min(count - done, member.sampleCount() - member.sampleTime());
        member.nextSamples(out + done, n);
        _sampleTime += n;
        done += n;
        _lastSample = out[done - 1];
    }
}

size_t PTSynthesizerArray::memberAt(uint64_t t) const {
    // This test also guarantees that the search below ends: some member's end lies above t.
    if (_ends.empty() || t >= _ends.back()) return _ends.size();
    size_t member = _grid[size_t(t >> _gridShift)];
    // The grid names the member at the start of the stretch, which may end before t. With ends 5
    // and 20 and a shift of 4, sample 7 looks up member 0 and steps once to member 1.
    while (_ends[member] <= t)
        ++member;
    return member;
}

// The random-access counterpart of _lastSample: computed from the last sounding member, since the
// const operations must not depend on how far the in-order pulls have come.
double PTSynthesizerArray::heldSample() const {
    if (_sounding.empty()) return 0.0;
    double value;
    _sounding.back()->samplesInRange(_sounding.back()->sampleCount() - 1, 1, &value);
    return value;
}

void PTSynthesizerArray::samplesInRange(uint32_t start, uint32_t count, double* out) const {
    uint64_t t = start;
    uint32_t done = 0;
    // Only the first member needs a search; after that each piece ends at a member's end or at the
    // end of the request, so ++k is the right successor.
    for (size_t k = memberAt(t); done < count; ++k) {
        if (k >= _sounding.size()) {
            std::fill(out + done, out + count, heldSample());
            return;
        }
        const uint64_t begin = k == 0 ? 0 : _ends[k - 1];
        // The subtraction is done in 64 bits, and the minimum with the remaining count makes the
        // result fit 32 bits again.
        const uint32_t n = uint32_t(std::min<uint64_t>(count - done, _ends[k] - t));
        _sounding[k]->samplesInRange(uint32_t(t - begin), n, out + done);
        done += n;
        t += n;
    }
}

void PTSynthesizerArray::estimatesInRange(uint32_t start, uint32_t count, double* estimate,
                                          double* bound) const {
    uint64_t t = start;
    uint32_t done = 0;
    for (size_t k = memberAt(t); done < count; ++k) {
        if (k >= _sounding.size()) {
            std::fill(estimate + done, estimate + count, heldSample());
            std::fill(bound + done, bound + count, 0.0);
            return;
        }
        const uint64_t begin = k == 0 ? 0 : _ends[k - 1];
        const uint32_t n = uint32_t(std::min<uint64_t>(count - done, _ends[k] - t));
        // Members are joined without mixing, so each one's bounds hold unchanged for the sequence.
        _sounding[k]->estimatesInRange(uint32_t(t - begin), n, estimate + done, bound + done);
        done += n;
        t += n;
    }
}

void PTSynthesizerArray::samplesAtIndices(const uint32_t* indices, uint32_t count, double* out) const {
    // Runs of indices inside one member go to that member in one call, straight into place. The
    // read positions of an oscillator rise through the members in long runs; indices in no order
    // at all cost one call each.
    constexpr uint32_t kBlock = 256;
    uint32_t local[kBlock];
    const size_t members = _sounding.size();
    for (uint32_t i = 0; i < count;) {
        const size_t k = memberAt(indices[i]);
        if (k >= members) {
            out[i++] = heldSample();
            continue;
        }
        const uint64_t begin = k == 0 ? 0 : _ends[k - 1];
        const uint64_t length = _ends[k] - begin;
        uint32_t n = 0;
        // The first index always passes, as memberAt() has just placed it in this member, so n is
        // at least 1 and the outer loop advances.
        for (; n < kBlock && i + n < count; ++n) {
            const uint64_t offset = uint64_t(indices[i + n]) - begin; // wraps around when below
            // One comparison covers both sides: with begin 8, index 5 wraps to 2^64 - 3, far above
            // any length.
            if (offset >= length) break;
            local[n] = uint32_t(offset);
        }
        _sounding[k]->samplesAtIndices(local, n, out + i);
        i += n;
    }
}
