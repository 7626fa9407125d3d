#pragma once

/// @file
/// SRAudioFileType, one audio file type.

#include <memory>
#include <string>
#include <vector>

#include "sonarith/files/SRAudioFormat.h"
#include "sonarith/files/AudioFileTypes.h"
#include "sonarith/units/Export.h"

namespace sonarith {

/// One audio file type of the audio file service, by its four-character ID. Every answer is asked
/// of the service at the time of the call; nothing is cached. Equality is identity. Any thread.
class SONARITH_EXPORT SRAudioFileType {
public:
    /// The type of an ID (kAudioFileWAVEType, ...); asks the service nothing.
    explicit SRAudioFileType(detail::AudioFileTypeID fileTypeID) : _fileTypeID(fileTypeID) {}
    /// Asks the service nothing: an unknown ID fails only when the type is asked something.
    static std::shared_ptr<SRAudioFileType> fileTypeWithFileTypeID(detail::AudioFileTypeID fileTypeID);

    /// The type's ID.
    detail::AudioFileTypeID fileTypeID() const { return _fileTypeID; }
    /// The type's name ("WAVE"); raises "AudioFileException" for an ID the service does not know.
    std::string name() const;
    /// The file name extensions of the type, without the dot.
    std::vector<std::string> extensions() const;

    /// Every stream format a file of this type can hold, grouped by format ID in the service's order.
    std::vector<std::shared_ptr<SRAudioFormat>> availableFormats() const;
    /// The available formats whose format ID can be encoded to.
    std::vector<std::shared_ptr<SRAudioFormat>> encodableFormats() const;
    /// The available formats whose format ID can be decoded from.
    std::vector<std::shared_ptr<SRAudioFormat>> decodableFormats() const;
    /// decodableFormats() (true) or encodableFormats() (false).
    std::vector<std::shared_ptr<SRAudioFormat>> _formatsForDecoding(bool decoding) const;

    ///@{

    /// The writable (readable) types with at least one encodable (decodable) format, in the
    /// service's order. A failure for any type raises and returns no list.
    static std::vector<std::shared_ptr<SRAudioFileType>> encodableFileTypes();
    static std::vector<std::shared_ptr<SRAudioFileType>> decodableFileTypes();
    ///@}

    /// "<SRAudioFileType: WAVE, (\n    wav,\n    wave\n)>"
    std::string description() const;

private:
    detail::AudioFileTypeID _fileTypeID;
};

/// A list of file types.
using SRAudioFileTypeArray = std::vector<std::shared_ptr<SRAudioFileType>>;

/// Removes, in place, every type whose decodable (flag set) or encodable (flag clear) formats are empty.
SONARITH_EXPORT void removeIfNotDecodable(SRAudioFileTypeArray& types, bool decodable);

} // namespace sonarith
