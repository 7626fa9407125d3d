#pragma once

/// @file
/// SRFileStreamBuffer, a stream buffer that reads an audio file.

#include <memory>

#include "sonarith/files/SRAudioFile.h"
#include "sonarith/files/SRAudioStreamBuffer.h"
#include "sonarith/units/Export.h"

namespace sonarith {

/// A stream buffer that reads an audio file, in the stream's format: creating it sets the file's
/// client format to that format. While the reader runs, only the reader thread touches the file.
///
/// Ownership: the stream buffer holds its file; threading as for SRAudioStreamBuffer.
class SONARITH_EXPORT SRFileStreamBuffer : public SRAudioStreamBuffer {
public:
    /// A stream buffer of `length` frames per buffer in `format`, reading `file` from where it
    /// stands; sets the file's client format to `format`.
    static std::shared_ptr<SRFileStreamBuffer> create(std::shared_ptr<SRAudioFile> file,
                                                      const SRAudioFormat& format, detail::UInt32 length);
    /// Stops the reader, then lets go of the file.
    ~SRFileStreamBuffer() override;

    /// The file read.
    const std::shared_ptr<SRAudioFile>& file() const { return _file; }
    /// Reads the next frames of the file, on the reader thread.
    detail::UInt32 fillBuffer(detail::AudioBufferList* buffer, detail::UInt32 frames) override;

private:
    SRFileStreamBuffer(std::shared_ptr<SRAudioFile> file, const SRAudioFormat& format, detail::UInt32 length);
    std::shared_ptr<SRAudioFile> _file;
};

} // namespace sonarith
