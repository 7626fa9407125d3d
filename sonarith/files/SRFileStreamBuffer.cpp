#include "sonarith/files/SRFileStreamBuffer.h"

#include <algorithm>
#include <vector>

namespace sonarith {

using namespace detail;

std::shared_ptr<SRFileStreamBuffer> SRFileStreamBuffer::create(std::shared_ptr<SRAudioFile> file,
                                                               const SRAudioFormat& format, UInt32 length) {
    return std::shared_ptr<SRFileStreamBuffer>(new SRFileStreamBuffer(std::move(file), format, length));
}

SRFileStreamBuffer::SRFileStreamBuffer(std::shared_ptr<SRAudioFile> file, const SRAudioFormat& format,
                                       UInt32 length)
    : SRAudioStreamBuffer(format, length), _file(std::move(file)) {
    _file->setClientFormat(format);
}

SRFileStreamBuffer::~SRFileStreamBuffer() { stop(); }

UInt32 SRFileStreamBuffer::fillBuffer(AudioBufferList* buffer, UInt32 frames) {
    const std::size_t bpf = format().bytesPerFrame();
    std::vector<void*> bases(buffer->mNumberBuffers);
    for (UInt32 i = 0; i < buffer->mNumberBuffers; ++i) bases[i] = buffer->mBuffers[i].mData;
    // Every read is given the whole space left (a short read leaves smaller byte sizes behind),
    // and the list is put back as it came, whatever happens.
    auto point = [&](UInt32 done) {
        for (UInt32 i = 0; i < buffer->mNumberBuffers; ++i) {
            buffer->mBuffers[i].mData = static_cast<uint8_t*>(bases[i]) + done * bpf;
            buffer->mBuffers[i].mDataByteSize = UInt32((frames - done) * bpf);
        }
    };
    UInt32 done = 0;
    try {
        // The file may deliver fewer frames than asked before its end.
        while (done < frames) {
            point(done);
            const UInt32 n = _file->read(buffer, frames - done);
            if (n == 0) break;
            done += std::min(n, frames - done);
        }
    } catch (...) {
        point(0);
        throw;
    }
    point(0);
    return done;
}

} // namespace sonarith
