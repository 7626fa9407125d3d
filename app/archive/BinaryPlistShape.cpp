/*
 * Judges a binary property list by its references, in two passes. The first checks the trailer,
 * the offsets and the references against the file's bounds and gathers the children of all
 * containers in one flat list. The second walks from the top object and works out the size and
 * depth of each reached node's expansion. It indexes without further checks, so it relies on the
 * first pass having refused bad references.
 */
#include "archive/BinaryPlistShape.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace keyedarchive {

namespace {

constexpr size_t kHeaderSize = 8;   // "bplist00"
constexpr size_t kTrailerSize = 32;

// The bytes 0x01 0x02 give 1 * 256 + 2 = 258. Callers keep size at 8 or less, since more would
// shift the leading bytes out.
uint64_t readBigEndian(const unsigned char* p, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value = (value << 8) | p[i];
    return value;
}

QString damaged() { return QStringLiteral("the property list in the file is damaged"); }

} // namespace

std::optional<QString> binaryPlistShapeProblem(const char* bytes, size_t length) {
    if (length < kHeaderSize + kTrailerSize) return damaged();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* trailer = data + length - kTrailerSize;
    const size_t offsetSize = trailer[6];
    const size_t refSize = trailer[7];
    const uint64_t count = readBigEndian(trailer + 8, 8);
    const uint64_t top = readBigEndian(trailer + 16, 8);
    const uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    const uint64_t tableEnd = length - kTrailerSize;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return damaged();
    if (count == 0 || top >= count || tableOffset < kHeaderSize || tableOffset > tableEnd) return damaged();
    // Divides because count * offsetSize could overflow. It also bounds count by the file's
    // length, and with it the vectors below.
    if (count > (tableEnd - tableOffset) / offsetSize) return damaged();

    // The children of every object (empty for values), as indices into one list.
    std::vector<uint64_t> firstChild(count + 1, 0);
    std::vector<uint64_t> children;
    for (uint64_t i = 0; i < count; ++i) {
        firstChild[i] = children.size();
        const uint64_t offset = readBigEndian(data + tableOffset + i * offsetSize, offsetSize);
        if (offset < kHeaderSize || offset >= tableOffset) return damaged();
        const unsigned type = data[offset] >> 4;
        const bool isDict = type == 0xD;
        if (type != 0xA && type != 0xC && !isDict) continue;
        uint64_t entries = data[offset] & 0xF;
        uint64_t p = offset + 1;
        // A low nibble of 15 means the count follows as an integer object, whose own low nibble
        // gives its length as a power of two: 0x11 announces 2 bytes.
        if (entries == 0xF) {
            if (p >= tableOffset || (data[p] >> 4) != 0x1) return damaged();
            const size_t sizeBytes = size_t(1) << (data[p] & 0xF);
            if (sizeBytes > 8 || p + 1 + sizeBytes > tableOffset) return damaged();
            entries = readBigEndian(data + p + 1, sizeBytes);
            p += 1 + sizeBytes;
        }
        // p is at most tableOffset here, so the subtraction cannot wrap. A dictionary needs two
        // references per entry, a key and a value.
        const uint64_t room = (tableOffset - p) / refSize;
        if (entries > room || (isDict && entries > room / 2)) return damaged();
        const uint64_t refs = isDict ? entries * 2 : entries;
        for (uint64_t r = 0; r < refs; ++r) {
            const uint64_t child = readBigEndian(data + p + r * refSize, refSize);
            if (child >= count) return damaged();
            children.push_back(child);
        }
    }
    // The extra last element lets firstChild[node + 1] close the range of the last object too.
    firstChild[count] = children.size();

    // Depth-first from the top object, without recursion: how many nodes the parse would make and
    // how deep they nest. A legitimate file refers to each list once, so its expansion is bounded
    // by its number of references, which its size bounds.
    const uint64_t budget = 4 * static_cast<uint64_t>(length) + 4096;
    std::vector<uint64_t> expanded(count, 0); // 0: not yet known
    std::vector<uint32_t> depth(count, 0);
    std::vector<unsigned char> state(count, 0); // 0 new, 1 open, 2 done
    std::vector<std::pair<uint64_t, uint64_t>> stack{{top, firstChild[top]}};
    state[top] = 1;
    while (!stack.empty()) {
        // Both names refer into the stack, so next++ moves the stored position. The emplace_back
        // below may invalidate them, hence the continue before they are used again.
        auto& [node, next] = stack.back();
        if (next < firstChild[node + 1]) {
            const uint64_t child = children[next++];
            if (state[child] == 1) return damaged(); // a list that contains itself
            if (state[child] == 0) {
                if (stack.size() >= static_cast<size_t>(maxPlistDepth))
                    return QStringLiteral("its values nest more than %1 levels deep").arg(maxPlistDepth);
                state[child] = 1;
                stack.emplace_back(child, firstChild[child]);
            }
            continue;
        }
        uint64_t total = 1;
        uint32_t deepest = 0;
        for (uint64_t c = firstChild[node]; c < firstChild[node + 1]; ++c) {
            // A value counts 1, a list naming it twice 1 + 1 + 1 = 3, and a list naming that list
            // twice 1 + 3 + 3 = 7. The cap keeps the sum from overflowing.
            total = std::min(budget + 1, total + expanded[children[c]]);
            deepest = std::max(deepest, depth[children[c]]);
        }
        // A file of 300 bytes may expand to 4 * 300 + 4096 = 5296 nodes.
        if (total > budget) return QStringLiteral("its values repeat far beyond the size of the file");
        // The stack check misses finished children that are met again: a child of depth 200 under
        // a path of 100 nodes never makes the stack too tall, but is caught here.
        if (deepest + 1 > static_cast<uint32_t>(maxPlistDepth))
            return QStringLiteral("its values nest more than %1 levels deep").arg(maxPlistDepth);
        expanded[node] = total;
        depth[node] = deepest + 1;
        state[node] = 2;
        stack.pop_back();
    }
    return std::nullopt;
}

} // namespace keyedarchive
