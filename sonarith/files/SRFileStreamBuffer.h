#pragma once

// A stream buffer that reads an audio file, in the stream's format: creating it sets the file's
// client format to that format. While the reader runs, only the reader thread touches the file.

#include <memory>

#include "sonarith/files/SRAudioFile.h"
#include "sonarith/files/SRAudioStreamBuffer.h"
#include "sonarith/units/Export.h"

namespace sonarith {

class SONARITH_EXPORT SRFileStreamBuffer : public SRAudioStreamBuffer {
public:
    static std::shared_ptr<SRFileStreamBuffer> create(std::shared_ptr<SRAudioFile> file,
                                                      const SRAudioFormat& format, detail::UInt32 length);
    ~SRFileStreamBuffer() override;

    const std::shared_ptr<SRAudioFile>& file() const { return _file; }
    detail::UInt32 fillBuffer(detail::AudioBufferList* buffer, detail::UInt32 frames) override;

private:
    SRFileStreamBuffer(std::shared_ptr<SRAudioFile> file, const SRAudioFormat& format, detail::UInt32 length);
    std::shared_ptr<SRAudioFile> _file;
};

} // namespace sonarith
