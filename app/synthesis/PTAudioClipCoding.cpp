// The clip's coding in project files.
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "synthesis/PTAudioClip.h"

#include <bit>

// The file stores the samples in the program's byte order, which is little-endian.
static_assert(std::endian::native == std::endian::little, "project files hold little-endian samples");

PTAudioClip::PTAudioClip() : PTAudioClip(0, nullptr) {}

void PTAudioClip::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeDouble(_samplingRate, "samplingRate");
    // A view of the shared buffer: copies of one clip store their samples once.
    coder.encodeData(QByteArray::fromRawData(reinterpret_cast<const char*>(_data->bytes()),
                                             static_cast<qsizetype>(_data->byteLength())),
                     "data");
}

void PTAudioClip::initWithCoder(KeyedUnarchiver& coder) {
    _samplingRate = coder.decodeDoubleForKey("samplingRate");
    if (std::optional<QByteArray> bytes = coder.decodeDataForKey("data"))
        _data = PTSampleBuffer::withBytes(bytes->constData(), static_cast<size_t>(bytes->size()));
}
