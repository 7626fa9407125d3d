/*
 * Checks the catalogue of file types: which can be read and written, their names and extensions,
 * and the formats each can hold. Type lists are reduced to their IDs and compared, so the order of
 * the lists is tested along with their content. A type object can be made from an unknown ID; the
 * lookup of its properties is what raises, and filtering a list meets the same failure.
 */
#include "sonarith/files/SRAudioFile.h"
#include "sonarith/files/SRAudioFileType.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sonarith;
using namespace sonarith::detail;

using sonarith::fourcc;

namespace {

// Keeps order and duplicates, so comparing two results also compares the order of the lists.
std::vector<AudioFileTypeID> ids(const SRAudioFileTypeArray& types) {
    std::vector<AudioFileTypeID> v;
    for (const auto& t : types) v.push_back(t->fileTypeID());
    return v;
}

} // namespace

TEST(AudioFileTypeTest, OffersTheCommonTypesWithNamesAndExtensions) {
    struct Case {
        AudioFileTypeID id;
        const char* name;
        const char* firstExtension;
    };
    // The first extension matters by position: it is compared with index 0, while further ones,
    // such as "aif" for AIFF, may follow it.
    const Case cases[] = {
        {fourcc("WAVE"), "WAVE", "wav"},      {fourcc("AIFF"), "AIFF", "aiff"},
        {fourcc("AIFC"), "AIFC", "aifc"},     {fourcc("caff"), "CAF", "caf"},
        {fourcc("flac"), "FLAC", "flac"},     {fourcc("OggV"), "Ogg Vorbis", "ogg"},
        {fourcc("Opus"), "Ogg Opus", "opus"}, {fourcc("MPG3"), "MPEG Layer 3", "mp3"},
        {fourcc("NeXT"), "NeXT/Sun", "au"},   {fourcc("W64f"), "Wave64", "w64"},
        {fourcc("RF64"), "RF64", "rf64"},
    };
    auto writable = ids(SRAudioFile::writableFileTypes());
    auto readable = ids(SRAudioFile::readableFileTypes());
    for (const Case& c : cases) {
        EXPECT_NE(std::find(writable.begin(), writable.end(), c.id), writable.end()) << c.name;
        EXPECT_NE(std::find(readable.begin(), readable.end(), c.id), readable.end()) << c.name;
        SRAudioFileType type(c.id);
        EXPECT_EQ(type.name(), c.name);
        // Stops the test before index 0 is read from an empty list.
        ASSERT_FALSE(type.extensions().empty());
        EXPECT_EQ(type.extensions()[0], c.firstExtension);
    }
    EXPECT_EQ(SRAudioFileType(fourcc("AIFF")).description(), "<SRAudioFileType: AIFF, (\n    aiff,\n    aif\n)>");
}

TEST(AudioFileTypeTest, EncodableTypesKeepTheWritableOrder) {
    auto writable = ids(SRAudioFile::writableFileTypes());
    auto encodable = ids(SRAudioFileType::encodableFileTypes());
    ASSERT_FALSE(encodable.empty());
    // A subsequence of the writable list.
    auto it = writable.begin();
    for (AudioFileTypeID id : encodable) {
        // The search resumes at the last match, so an ID that stands earlier in the writable list
        // is not found. With writable A, B, C, the list A, C passes and C, A fails.
        it = std::find(it, writable.end(), id);
        ASSERT_NE(it, writable.end());
    }
    for (const auto& t : SRAudioFileType::encodableFileTypes()) EXPECT_FALSE(t->encodableFormats().empty());
    EXPECT_EQ(ids(SRAudioFileType::decodableFileTypes()), ids(SRAudioFile::readableFileTypes()));
}

TEST(AudioFileTypeTest, AvailableFormatsListEveryDepthInOrder) {
    auto formats = SRAudioFileType(fourcc("WAVE")).encodableFormats();
    // Only ID and depth are kept, so the integer and the float entry of 32 bits look the same
    // here. The flags checked afterwards tell them apart: index 3 is integer, index 4 float.
    std::vector<std::pair<UInt32, UInt32>> got; // format ID, bits
    for (const auto& f : formats) {
        got.push_back({f->formatID(), f->bitsPerChannel()});
        EXPECT_EQ(f->samplingRate(), 0); // any rate
        EXPECT_EQ(f->channelsPerFrame(), 0u);
    }
    const UInt32 lpcm = fourcc("lpcm");
    std::vector<std::pair<UInt32, UInt32>> expected = {{lpcm, 8},  {lpcm, 16}, {lpcm, 24},         {lpcm, 32},
                                                       {lpcm, 32}, {lpcm, 64}, {fourcc("ulaw"), 8}, {fourcc("alaw"), 8}};
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(formats[4]->flags() & kAudioFormatFlagIsFloat);
    EXPECT_FALSE(formats[3]->flags() & kAudioFormatFlagIsFloat);

    auto flac = SRAudioFileType(fourcc("flac")).availableFormats();
    ASSERT_EQ(flac.size(), 3u);
    EXPECT_EQ(flac[2]->bitsPerChannel(), 24u);
}

// Making the object checks nothing and the ID reads back unchanged. Name, extensions and formats
// each raise the same exception when asked for.
TEST(AudioFileTypeTest, UnknownTypeFailsOnlyWhenAsked) {
    auto type = SRAudioFileType::fileTypeWithFileTypeID(fourcc("zzzz"));
    EXPECT_EQ(type->fileTypeID(), fourcc("zzzz"));
    // The plus sign turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one list.
    for (auto ask : {+[](const SRAudioFileType& t) { t.name(); }, +[](const SRAudioFileType& t) { t.extensions(); },
                     +[](const SRAudioFileType& t) { t.availableFormats(); }}) {
        try {
            ask(*type);
            ADD_FAILURE();
        } catch (const SonarithException& e) {
            EXPECT_EQ(e.name(), "AudioFileException");
            EXPECT_EQ(e.reason(), "File Type Unsupported");
        }
    }
    // Filtering keeps known types and aborts on an unknown one.
    SRAudioFileTypeArray types = {SRAudioFileType::fileTypeWithFileTypeID(fourcc("WAVE")),
                                  SRAudioFileType::fileTypeWithFileTypeID(fourcc("flac"))};
    removeIfNotDecodable(types, false);
    EXPECT_EQ(types.size(), 2u);
    // Added at the end, so the two known types come before it in the list.
    types.push_back(type);
    EXPECT_THROW(removeIfNotDecodable(types, true), SonarithException);
}
