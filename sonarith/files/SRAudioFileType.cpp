/*
 * Looks up an audio file type's name, extensions and formats by passing its type ID to the audio
 * file service's global info queries. Formats are gathered in stages: the format IDs of the type,
 * then the stream descriptions of each ID, then a filter against the IDs that SRAudioFormat
 * reports as decodable or encodable. The lists of file types start from what SRAudioFile can read
 * or write and drop the types for which that filter leaves nothing. No result is kept here, so
 * each call asks the service again, and every status goes through CheckAudioFileStatus.
 */
#include "sonarith/files/SRAudioFileType.h"

#include <cctype>

#include "sonarith/files/SRAudioFile.h"
#include "sonarith/units/SonarithStatus.h"
#include "sonarith/platform/AudioFileService.h"

namespace sonarith {

using namespace detail;

std::shared_ptr<SRAudioFileType> SRAudioFileType::fileTypeWithFileTypeID(AudioFileTypeID fileTypeID) {
    return std::make_shared<SRAudioFileType>(fileTypeID);
}

std::string SRAudioFileType::name() const {
    // The service fills in a pointer to a string, so the size passed is that of the pointer, not
    // of the text. The string is copied on return and not freed here; a pointer left null gives an
    // empty name.
    const std::string* value = nullptr;
    UInt32 size = sizeof value;
    CheckAudioFileStatus(AudioFileGetGlobalInfo(kAudioFileGlobalInfo_FileTypeName, sizeof _fileTypeID,
                                                &_fileTypeID, &size, &value));
    return value ? *value : std::string();
}

std::vector<std::string> SRAudioFileType::extensions() const {
    const std::vector<std::string>* value = nullptr;
    UInt32 size = sizeof value;
    CheckAudioFileStatus(AudioFileGetGlobalInfo(kAudioFileGlobalInfo_ExtensionsForType, sizeof _fileTypeID,
                                                &_fileTypeID, &size, &value));
    return value ? *value : std::vector<std::string>();
}

std::vector<std::shared_ptr<SRAudioFormat>> SRAudioFileType::availableFormats() const {
    UInt32 size = 0;
    CheckAudioFileStatus(AudioFileGetGlobalInfoSize(kAudioFileGlobalInfo_AvailableFormatIDs, sizeof _fileTypeID,
                                                    &_fileTypeID, &size));
    // An ID takes four bytes: a reported size of 12 makes room for three.
    std::vector<AudioFormatID> ids(size / 4);
    // Taken from the vector, so the size passed never exceeds the room allocated.
    UInt32 ioSize = UInt32(ids.size() * 4);
    CheckAudioFileStatus(AudioFileGetGlobalInfo(kAudioFileGlobalInfo_AvailableFormatIDs, sizeof _fileTypeID,
                                                &_fileTypeID, &ioSize, ids.data()));
    std::vector<std::shared_ptr<SRAudioFormat>> formats;
    for (AudioFormatID id : ids) {
        // The descriptions depend on the file type and the format together, so the pair is the
        // specifier. One ID may add several formats to the result, or none.
        AudioFileTypeAndFormatID typeAndFormat{_fileTypeID, id};
        UInt32 descSize = 0;
        CheckAudioFileStatus(AudioFileGetGlobalInfoSize(kAudioFileGlobalInfo_AvailableStreamDescriptionsForFormat,
                                                        sizeof typeAndFormat, &typeAndFormat, &descSize));
        std::vector<AudioStreamBasicDescription> descs(descSize / sizeof(AudioStreamBasicDescription));
        UInt32 ioDescSize = UInt32(descs.size() * sizeof(AudioStreamBasicDescription));
        CheckAudioFileStatus(AudioFileGetGlobalInfo(kAudioFileGlobalInfo_AvailableStreamDescriptionsForFormat,
                                                    sizeof typeAndFormat, &typeAndFormat, &ioDescSize, descs.data()));
        for (const auto& d : descs) formats.push_back(SRAudioFormat::formatWithCoreFormat(d));
    }
    return formats;
}

std::vector<std::shared_ptr<SRAudioFormat>> SRAudioFileType::_formatsForDecoding(bool decoding) const {
    auto available = availableFormats();
    auto ids = decoding ? SRAudioFormat::decodableFormatIDs() : SRAudioFormat::encodableFormatIDs();
    std::vector<std::shared_ptr<SRAudioFormat>> result;
    for (const auto& format : available)
        for (int32_t id : ids)
            if (format->formatID() == UInt32(id)) result.push_back(format);
    return result;
}

std::vector<std::shared_ptr<SRAudioFormat>> SRAudioFileType::encodableFormats() const {
    return _formatsForDecoding(false);
}

std::vector<std::shared_ptr<SRAudioFormat>> SRAudioFileType::decodableFormats() const {
    return _formatsForDecoding(true);
}

SRAudioFileTypeArray SRAudioFileType::encodableFileTypes() {
    SRAudioFileTypeArray types = SRAudioFile::writableFileTypes();
    removeIfNotDecodable(types, false);
    return types;
}

SRAudioFileTypeArray SRAudioFileType::decodableFileTypes() {
    SRAudioFileTypeArray types = SRAudioFile::readableFileTypes();
    removeIfNotDecodable(types, true);
    return types;
}

// With decodable false this tests the encodable formats instead. The array is changed in place and
// the remaining types keep their order.
void removeIfNotDecodable(SRAudioFileTypeArray& types, bool decodable) {
    // The index moves on only past a type that stays: after erasing index 1 of three, the former
    // third type sits at index 1 and is tested next.
    for (size_t i = 0; i < types.size();) {
        auto formats = decodable ? types[i]->decodableFormats() : types[i]->encodableFormats();
        if (formats.empty())
            types.erase(types.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

namespace {

// How the platform prints an array of strings: quoted only when they hold more than letters,
// digits and underscores.
std::string describeStrings(const std::vector<std::string>& items) {
    if (items.empty()) return "(\n)";
    std::string text = "(\n";
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& s = items[i];
        // An empty string starts as not plain, so it prints as a pair of quotes.
        bool plain = !s.empty();
        // The cast matters because isalnum is undefined for negative char values, which bytes
        // outside ASCII can be.
        for (char c : s) plain = plain && (std::isalnum((unsigned char)c) || c == '_');
        text += "    " + (plain ? s : "\"" + s + "\"");
        text += i + 1 < items.size() ? ",\n" : "\n";
    }
    return text + ")";
}

} // namespace

std::string SRAudioFileType::description() const {
    return "<SRAudioFileType: " + name() + ", " + describeStrings(extensions()) + ">";
}

} // namespace sonarith
