#pragma once

// One audio file type of the audio file service, by its four-character ID. Every answer is asked
// of the service at the time of the call; nothing is cached. Equality is identity. Any thread.

#include <memory>
#include <string>
#include <vector>

#include "sonarith/files/SRAudioFormat.h"
#include "sonarith/files/AudioFileTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

class SONARITH_EXPORT SRAudioFileType {
public:
    explicit SRAudioFileType(detail::AudioFileTypeID fileTypeID) : _fileTypeID(fileTypeID) {}
    /// Asks the service nothing: an unknown ID fails only when the type is asked something.
    static std::shared_ptr<SRAudioFileType> fileTypeWithFileTypeID(detail::AudioFileTypeID fileTypeID);

    detail::AudioFileTypeID fileTypeID() const { return _fileTypeID; }
    std::string name() const;
    std::vector<std::string> extensions() const;

    /// Every stream format a file of this type can hold, grouped by format ID in the service's order.
    std::vector<std::shared_ptr<SRAudioFormat>> availableFormats() const;
    std::vector<std::shared_ptr<SRAudioFormat>> encodableFormats() const;
    std::vector<std::shared_ptr<SRAudioFormat>> decodableFormats() const;
    std::vector<std::shared_ptr<SRAudioFormat>> _formatsForDecoding(bool decoding) const;

    /// The writable (readable) types with at least one encodable (decodable) format, in the
    /// service's order. A failure for any type raises and returns no list.
    static std::vector<std::shared_ptr<SRAudioFileType>> encodableFileTypes();
    static std::vector<std::shared_ptr<SRAudioFileType>> decodableFileTypes();

    /// "<SRAudioFileType: WAVE, (\n    wav,\n    wave\n)>"
    std::string description() const;

private:
    detail::AudioFileTypeID _fileTypeID;
};

using SRAudioFileTypeArray = std::vector<std::shared_ptr<SRAudioFileType>>;

/// Removes, in place, every type whose decodable (flag set) or encodable (flag clear) formats are empty.
SONARITH_EXPORT void removeIfNotDecodable(SRAudioFileTypeArray& types, bool decodable);

} // namespace sonarith
