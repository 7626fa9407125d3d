/*
 * Replaces the title, software and comment tags of a finished audio file through TagLib, as ID3v2
 * frames, Xiph comment fields or RIFF INFO fields depending on the type. Each branch of write
 * opens the file, raises if TagLib finds it invalid, drops the old values, sets the non-empty new
 * ones and saves in place. Callers ask writesType first, because write silently does nothing for a
 * type without a branch.
 */
#include "export/PTFileTags.h"

#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "sonarith/units/SonarithStatus.h"

using namespace sonarith;
using namespace sonarith::detail;

#ifndef PT_VERSION_STRING
#define PT_VERSION_STRING "0"
#endif

namespace PTFileTags {

namespace {

TagLib::String text(const std::string& s) {
    return TagLib::String(s, TagLib::String::UTF8);
}

// INFO chunks name no encoding; TagLib's default writes Latin-1 and drops what it cannot hold.
// UTF-8 is what current readers take (and what the text is).
class Utf8InfoText : public TagLib::RIFF::Info::StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override {
        return TagLib::String(data, TagLib::String::UTF8);
    }
    TagLib::ByteVector render(const TagLib::String& s) const override { return s.data(TagLib::String::UTF8); }
};

// Shared by FLAC, Ogg Vorbis and Opus. Removing each field before the empty check means an empty
// value deletes what was there. For FLAC this also clears the COMMENT of spaces that
// openForWriting stores to reserve room, even when the export has no comment.
void setXiph(TagLib::Ogg::XiphComment* comment, const Tags& tags) {
    auto set = [&](const char* field, const std::string& value) {
        comment->removeFields(field);
        if (!value.empty()) comment->addField(field, text(value), true);
    };
    set("TITLE", tags.title);
    set("ENCODER", tags.software);
    set("COMMENT", tags.comment);
}

// The word passed in completes the message, so "read" gives "the tags could not be read (path)".
[[noreturn]] void failed(const std::string& path, const char* what) {
    SonarithRaise(kAudioFileExceptionName, std::string("the tags could not be ") + what + " (" + path + ")");
}

template <class File> void saveOrFail(File& file, const std::string& path) {
    if (!file.save()) failed(path, "written");
}

} // namespace

std::string softwareName() {
    return std::string("Pebbletone ") + PT_VERSION_STRING;
}

// Keep this list in step with the branches of write: a type named here without a branch would end
// up with no tags and no error.
bool writesType(AudioFileTypeID type) {
    return type == kAudioFileMP3Type || type == kAudioFileFLACType || type == kAudioFileOggVorbisType ||
           type == kAudioFileOggOpusType || type == kAudioFileWAVEType;
}

void write(const std::string& path, AudioFileTypeID type, const Tags& tags) {
    const char* name = path.c_str();
    if (type == kAudioFileMP3Type) {
        // The false skips reading the audio properties, which tagging does not need.
        TagLib::MPEG::File file(name, false);
        if (!file.isValid()) failed(path, "read");
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        auto setText = [&](const char* id, const std::string& value) {
            tag->removeFrames(id);
            if (value.empty()) return;
            auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
            frame->setText(text(value));
            // The tag takes ownership of the frame, so it is not deleted here.
            tag->addFrame(frame);
        };
        setText("TIT2", tags.title);
        setText("TSSE", tags.software);
        tag->removeFrames("COMM");
        if (!tags.comment.empty()) {
            auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
            frame->setLanguage("eng");
            frame->setText(text(tags.comment));
            tag->addFrame(frame);
        }
        // UTF-8 text frames need ID3v2.4. StripOthers removes other tags such as ID3v1, and
        // DoNotDuplicate keeps TagLib from copying these values into a new one.
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                       TagLib::File::DoNotDuplicate))
            failed(path, "written");
    } else if (type == kAudioFileFLACType) {
        TagLib::FLAC::File file(name, false);
        if (!file.isValid()) failed(path, "read");
        setXiph(file.xiphComment(true), tags);
        saveOrFail(file, path);
    } else if (type == kAudioFileOggVorbisType) {
        TagLib::Ogg::Vorbis::File file(name, false);
        if (!file.isValid()) failed(path, "read");
        setXiph(file.tag(), tags);
        saveOrFail(file, path);
    } else if (type == kAudioFileOggOpusType) {
        TagLib::Ogg::Opus::File file(name, false);
        if (!file.isValid()) failed(path, "read");
        setXiph(file.tag(), tags);
        saveOrFail(file, path);
    } else if (type == kAudioFileWAVEType) {
        // TagLib keeps only the pointer, so the handler is static to outlive this call. It is
        // installed before the file is opened because existing INFO text is parsed during opening.
        static const Utf8InfoText utf8;
        TagLib::RIFF::Info::Tag::setStringHandler(&utf8);
        TagLib::RIFF::WAV::File file(name, false);
        if (!file.isValid()) failed(path, "read");
        TagLib::RIFF::Info::Tag* info = file.InfoTag();
        auto set = [&](const char* id, const std::string& value) {
            if (value.empty())
                info->removeField(id);
            else
                info->setFieldText(id, text(value));
        };
        set("INAM", tags.title);
        set("ISFT", tags.software);
        set("ICMT", tags.comment);
        if (!file.save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripOthers)) failed(path, "written");
    }
}

} // namespace PTFileTags
