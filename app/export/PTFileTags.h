#pragma once
// Tags of written audio files, through TagLib: the title, the software ("Pebbletone <version>") and
// a comment, in the form each type's readers know: an ID3v2.4 tag in UTF-8 for MP3 (no ID3v1 tag),
// Vorbis comments (TITLE, ENCODER, COMMENT) for FLAC, Ogg Vorbis and Opus, and a LIST INFO chunk
// (INAM, ISFT, ICMT) for WAV, in UTF-8 (INFO declares no encoding; TagLib would write Latin-1
// and lose what it cannot hold, and UTF-8 is what current writers put there). AIFF files keep the
// text chunks the file service writes.
//
// Threads: one export at a time (TagLib's INFO text handler is process-wide).

#include <string>

#include "sonarith/files/SRAudioFileType.h"

namespace PTFileTags {

struct Tags {
    std::string title, software, comment; // UTF-8; empty: not written
};

// The software tag's text: "Pebbletone" and the program's version.
std::string softwareName();

// Whether tags of this type are written here (after the file is complete) rather than by the file
// service.
bool writesType(sonarith::detail::AudioFileTypeID type);

// Writes the tags into the complete file at the path; raises "AudioFileException" when TagLib
// cannot open or save it.
void write(const std::string& path, sonarith::detail::AudioFileTypeID type, const Tags& tags);

} // namespace PTFileTags
