/*
 * Holds sample memory in one of two ways, chosen by size in the constructor. Below 2 MiB it comes
 * from aligned operator new and is cleared by hand; from 2 MiB up it is an anonymous mapping,
 * which the kernel hands over zeroed. A non-null _mapping marks the second kind, and both
 * prefault() and the destructor go by it. An empty buffer owns nothing and its _data stays null.
 */
#include "synthesis/PTSampleBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kAlignment = 64;
} // namespace

PTSampleBuffer::PTSampleBuffer(size_t byteLength) : _byteLength(byteLength) {
    if (byteLength == 0) return;
    if (byteLength < kHugePage) {
        // Rounds up to whole 64-byte units: 100 bytes become 128.
        const size_t rounded = (byteLength + kAlignment - 1) / kAlignment * kAlignment;
        _data = static_cast<std::byte*>(::operator new(rounded, std::align_val_t(kAlignment)));
        std::memset(_data, 0, rounded);
        return;
    }
    const size_t length = (byteLength + kHugePage - 1) / kHugePage * kHugePage;
    // mmap promises only ordinary page alignment, so one extra huge page guarantees an aligned
    // stretch of the full length. For 3 MiB, length is 4 MiB and 6 MiB are mapped; a start 1 MiB
    // past a boundary then loses 1 MiB in front and 1 MiB behind.
    const size_t mappedLength = length + kHugePage;
    void* mapping = mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    // Give back the slack before and after the aligned part.
    if (aligned > start) munmap(mapping, aligned - start);
    const size_t tail = start + mappedLength - (aligned + length);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    _mapping = reinterpret_cast<void*>(aligned);
    _mappingLength = length;
    madvise(_mapping, _mappingLength, MADV_HUGEPAGE);
    _data = static_cast<std::byte*>(_mapping);
}

void PTSampleBuffer::prefault(unsigned part, unsigned parts) {
    if (!_mapping || parts == 0 || part >= parts) return;
    const size_t pages = _mappingLength / kHugePage;
    // Neighbouring parts share their boundary, so nothing is skipped or done twice: 5 pages in 2
    // parts give 0 to 2 and 2 to 5.
    const size_t from = pages * part / parts, to = pages * (part + 1) / parts;
    // Kernels before 5.14 refuse this; the pages are then made resident by the first writes.
    if (to > from)
        madvise(static_cast<std::byte*>(_mapping) + from * kHugePage, (to - from) * kHugePage,
                MADV_POPULATE_WRITE);
}

PTSampleBuffer::~PTSampleBuffer() {
    // _data is set for both kinds of memory, so _mapping has to be tested first.
    if (_mapping)
        munmap(_mapping, _mappingLength);
    else if (_data)
        ::operator delete(_data, std::align_val_t(kAlignment));
}

std::shared_ptr<const PTSampleBuffer> PTSampleBuffer::withBytes(const void* bytes, size_t byteLength) {
    auto buffer = std::make_shared<PTSampleBuffer>(byteLength);
    if (byteLength > 0) std::memcpy(buffer->_data, bytes, byteLength);
    return buffer;
}

std::shared_ptr<const PTSampleBuffer> PTSampleBuffer::withSamples(std::span<const double> samples) {
    return withBytes(samples.data(), samples.size_bytes());
}

uint32_t PTSampleBuffer::sampleCount() const {
    return uint32_t(std::min<size_t>(_byteLength / sizeof(double), UINT32_MAX));
}
