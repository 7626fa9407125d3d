// Writing created sounds: pop-up titles of file types, the choice of the file format, the client
// format, and whole clips written to real files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <bit>
#include <cmath>
#include <cstring>

#include "export/PTAudioFileTypeNames.h"
#include "export/PTSoundExport.h"
#include "sonarith/units/SonarithStatus.h"
#include "support/ReadAudioFile.h"
#include "synthesis/PTAudioClip.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

// Builds a two-channel format on purpose, so that the tests can see the later change to mono. Each
// sample is rounded up to whole bytes: 24 bits give 2 * 3 = 6 bytes per frame, and 4 bits give 2 *
// 1 = 2. The rate stays 0, since a format offered by a type is not tied to one.
std::shared_ptr<SRAudioFormat> lpcm(UInt32 bits, UInt32 flags = kAudioFormatFlagIsSignedInteger) {
    AudioStreamBasicDescription d{};
    d.mSampleRate = 0;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mFormatFlags = flags;
    d.mBitsPerChannel = bits;
    d.mChannelsPerFrame = 2;
    d.mBytesPerFrame = d.mBytesPerPacket = 2 * ((bits + 7) / 8);
    d.mFramesPerPacket = 1;
    return SRAudioFormat::formatWithCoreFormat(d);
}

// Bits, bytes and channels stay 0, so a search by depth finds nothing to prefer between two of
// these.
std::shared_ptr<SRAudioFormat> compressed(UInt32 id) {
    AudioStreamBasicDescription d{};
    d.mFormatID = id;
    d.mFramesPerPacket = 1024;
    return SRAudioFormat::formatWithCoreFormat(d);
}

// The count is truncated to whole samples: 2.0 s at 44100 Hz gives 88200. The small term adds up
// to 6e-9, more than a 32-bit step (about 4.7e-10) but less than a 24-bit one (about 1.2e-7), so a
// file that quietly lost its depth would fail the 32-bit tolerance.
std::shared_ptr<PTAudioClip> sineClip(double seconds, double rate = 44100.0) {
    std::vector<double> samples(size_t(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5 * std::sin(double(i) * 0.031) + 1e-9 * double(i % 7);
    return PTAudioClip::audioClipeWithSamplingRate(rate, PTSampleBuffer::withSamples(samples));
}

// EXPECT is used because ASSERT only works in functions returning void. A missing type fails the
// test here by name, and the null still goes to the caller.
std::shared_ptr<SRAudioFileType> encodableType(const std::string& extension) {
    auto type = fileTypeForExtension(SRAudioFileType::encodableFileTypes(), extension);
    EXPECT_NE(type, nullptr) << extension;
    return type;
}

} // namespace

TEST(FileTypeTitleTest, NameThenExtensionsInBrackets) {
    struct Case {
        std::string name;
        std::vector<std::string> extensions;
        std::string title;
    } cases[] = {
        {"AIFF", {"aiff", "aif"}, "AIFF    [aiff ,aif]"},
        {"FLAC", {"flac"}, "FLAC    [flac]"},
        {"AIFC", {"aifc", "aiff", "aif"}, "AIFC    [aifc ,aiff ,aif]"},
        {"Odd", {}, "Odd    []"},
    };
    for (const Case& c : cases) EXPECT_EQ(nameAndExtensions(c.name, c.extensions), c.title);

    // The library's own types: one title per type, a comma exactly when there is a second extension.
    for (const auto& type : SRAudioFileType::encodableFileTypes()) {
        // Searching with rfind from position 0 can only match at the very start, which makes it a
        // prefix check. Reading front() relies on each encodable type listing at least one
        // extension.
        const std::string title = nameAndExtensions(*type);
        EXPECT_EQ(title.rfind(type->name() + "    [" + type->extensions().front(), 0), 0u) << title;
        EXPECT_EQ(title.find(',') != std::string::npos, type->extensions().size() > 1) << title;
    }
}

TEST(FileTypeTitleTest, TypeForExtensionTakesTheFirstTypeListingIt) {
    const auto types = SRAudioFileType::encodableFileTypes();
    // The upper-case request shows that letter case is ignored. The order of the list decides
    // between types sharing an extension, so reordering it can change the type picked.
    EXPECT_EQ(fileTypeForExtension(types, "WAV")->name(), "WAVE"); // before RF64, which lists wav too
    EXPECT_EQ(fileTypeForExtension(types, "aif")->name(), "AIFF");
    EXPECT_EQ(fileTypeForExtension(types, "flac")->name(), "FLAC");
    EXPECT_EQ(fileTypeForExtension(types, "txt"), nullptr);
    EXPECT_EQ(fileTypeForExtension(types, ""), nullptr);
}

// The first format is the starting choice, and a later one replaces it only if it is strictly
// deeper and has at most 32 bits. In the second case 8 gives way to 16, 24 and 32; the 32-bit
// float only ties and the 64-bit one is too wide, so index 3 stays. The limit does not apply to
// the first format, hence 8 bytes in the fourth case.
TEST(FindBestFormatTest, DeepestUpTo32BitsMadeMonoAndPacked) {
    const UInt32 f = kAudioFormatFlagIsFloat;
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<SRAudioFormat>> formats;
        size_t chosen;
        UInt32 bytes; // bytes per packet and frame afterwards
    } cases[] = {
        {"16, 24, 32", {lpcm(16), lpcm(24), lpcm(32)}, 2, 4},
        {"ties keep the earlier", {lpcm(8), lpcm(16), lpcm(24), lpcm(32), lpcm(32, f), lpcm(64, f)}, 3, 4},
        {"wider than 32 after", {lpcm(16), lpcm(64, f)}, 0, 2},
        {"wider than 32 first", {lpcm(64, f), lpcm(16)}, 0, 8},
        {"single", {lpcm(24)}, 0, 3},
    };
    for (const Case& c : cases) {
        // Must be read before the call: the chosen format is changed in place, so reading it later
        // would compare the flags with themselves.
        const UInt32 flagsBefore = c.formats[c.chosen]->flags();
        auto best = PTSoundExport::_findBestFormat(c.formats);
        ASSERT_EQ(best, c.formats[c.chosen]) << c.what; // the listed object, adjusted in place
        EXPECT_EQ(best->bytesPerPacket(), c.bytes) << c.what;
        EXPECT_EQ(best->bytesPerFrame(), c.bytes) << c.what;
        EXPECT_EQ(best->framesPerPacket(), 1u) << c.what;
        EXPECT_EQ(best->channelsPerFrame(), 1u) << c.what;
        EXPECT_EQ(best->flags(), flagsBefore) << c.what;
    }

    // A compressed format first, nothing deeper after it: used as the type offered it.
    auto vorbis = compressed(0x766F7262);
    // A copy by value, taken before the call because the object returned is the listed one.
    const AudioStreamBasicDescription before = vorbis->coreFormat();
    EXPECT_EQ(PTSoundExport::_findBestFormat({vorbis, compressed(0x6F707573)}), vorbis);
    const AudioStreamBasicDescription after = vorbis->coreFormat();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // Linear PCM of fewer than 8 bits is not repacked.
    auto nibble = lpcm(4);
    // Still the two channels that lpcm set, so the change to mono was skipped as well.
    EXPECT_EQ(PTSoundExport::_findBestFormat({nibble})->channelsPerFrame(), 2u);
    EXPECT_EQ(PTSoundExport::_findBestFormat({}), nullptr);
}

TEST(SoundExportTest, ClientFormatIsTheClipsMonoDoubles) {
    const AudioStreamBasicDescription d = PTSoundExport::clientFormatForSamplingRate(22050);
    EXPECT_EQ(d.mSampleRate, 22050);
    EXPECT_EQ(d.mFormatID, kAudioFormatLinearPCM);
    // The two values differ by 2, Core Audio's big-endian flag: the doubles are described in the
    // machine's own byte order.
    EXPECT_EQ(d.mFormatFlags, std::endian::native == std::endian::little ? 41u : 43u);
    EXPECT_EQ(d.mBytesPerPacket, 8u);
    EXPECT_EQ(d.mFramesPerPacket, 1u);
    EXPECT_EQ(d.mBytesPerFrame, 8u);
    EXPECT_EQ(d.mChannelsPerFrame, 1u);
    EXPECT_EQ(d.mBitsPerChannel, 64u);
    EXPECT_EQ(d.mReserved, 0u);
}

TEST(SoundExportTest, TwoSecondClipWritesEveryFrameInTheChosenFormat) {
    QTemporaryDir dir;
    const auto clip = sineClip(2.0);
    ASSERT_EQ(clip->sampleCount(), 88200u);
    struct Case {
        const char* extension;
        UInt32 bits;       // of the file written
        // One step of the file's depth, 1/2^31 at 32 bits and 1/2^23 at 24, so the test accepts
        // rounding as well as truncation.
        double tolerance;  // of the samples read back
    } cases[] = {{"wav", 32, 1.0 / 2147483648.0}, {"aiff", 32, 1.0 / 2147483648.0}, {"flac", 24, 1.0 / 8388608.0}};
    for (const Case& c : cases) {
        const std::string path = QDir(dir.path()).filePath(QStringLiteral("two.%1").arg(c.extension)).toStdString();
        PTSoundExport::writeAudioClip(*clip, path, *encodableType(c.extension));
        SRAudioFile file(path);
        EXPECT_EQ(file.frameLength(), 88200) << c.extension;
        EXPECT_EQ(file.format()->bitsPerChannel(), c.bits) << c.extension;
        EXPECT_EQ(file.format()->channelsPerFrame(), 1u) << c.extension;
        EXPECT_EQ(file.format()->samplingRate(), 44100) << c.extension;
        const ReadBackSound back = readAudioFileAsDoubles(path);
        // Has to stop the test on a mismatch, as the loop below indexes the clip by the length of
        // the file.
        ASSERT_EQ(back.samples.size(), 88200u) << c.extension;
        double worst = 0;
        for (size_t i = 0; i < back.samples.size(); ++i)
            worst = std::max(worst, std::fabs(back.samples[i] - clip->data()->samples()[i]));
        EXPECT_LE(worst, c.tolerance) << c.extension;
    }
}

// Doubles written to a 64-bit float file need no conversion, so the bytes themselves are compared
// and no tolerance is allowed.
TEST(SoundExportTest, FloatFileHoldsTheClipBitForBit) {
    QTemporaryDir dir;
    const auto clip = sineClip(0.5, 48000);
    const auto wave = encodableType("wav");
    std::shared_ptr<SRAudioFormat> f64;
    for (const auto& format : wave->encodableFormats())
        if (format->bitsPerChannel() == 64) f64 = format;
    ASSERT_NE(f64, nullptr);
    // A format passed in explicitly does not go through _findBestFormat, so the test makes it mono
    // and packed itself, to match the one-channel clip.
    PTSoundExport::makeMonoPacked(*f64);
    const std::string path = QDir(dir.path()).filePath("exact.wav").toStdString();
    PTSoundExport::writeAudioClip(*clip, path, *wave, *f64);
    const ReadBackSound back = readAudioFileAsDoubles(path);
    EXPECT_EQ(back.samplingRate, 48000);
    ASSERT_EQ(back.samples.size(), clip->sampleCount());
    EXPECT_EQ(std::memcmp(back.samples.data(), clip->data()->samples(), back.samples.size() * 8), 0);
}

TEST(SoundExportTest, EmptyClipWritesAnEmptyFile) {
    QTemporaryDir dir;
    // A null buffer stands for a clip without samples. The export must still produce a readable
    // file, with 0 frames, and not throw.
    const auto clip = PTAudioClip::audioClipeWithSamplingRate(44100, nullptr);
    const std::string path = QDir(dir.path()).filePath("empty.wav").toStdString();
    PTSoundExport::writeAudioClip(*clip, path, *encodableType("wav"));
    EXPECT_EQ(SRAudioFile(path).frameLength(), 0);
}

TEST(SoundExportTest, FailuresRaiseAndKeepTheOldFile) {
    QTemporaryDir dir;
    const auto clip = sineClip(0.1);
    const auto wave = encodableType("wav");

    // A folder that does not exist.
    const std::string missing = QDir(dir.path()).filePath("no/such/folder/x.wav").toStdString();
    EXPECT_THROW(PTSoundExport::writeAudioClip(*clip, missing, *wave), SonarithException);

    // A format the type cannot hold fails before anything replaces the file at the path.
    const QString existing = QDir(dir.path()).filePath("keep.wav");
    {
        // The inner block closes this handle, which flushes the old contents to disk before the
        // export runs.
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old contents");
    }
    SRAudioFormat foreign(*compressed(0x766F7262)); // Vorbis in a WAV file
    EXPECT_THROW(PTSoundExport::writeAudioClip(*clip, existing.toStdString(), *wave, foreign), SonarithException);
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old contents"));
    // Hidden files are counted too, so a leftover temporary file whose name starts with a dot
    // would also show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // nothing left beside it

    // A good export replaces it.
    f.close();
    PTSoundExport::writeAudioClip(*clip, existing.toStdString(), *wave);
    // 0.1 s at 44100 Hz is 4410 frames, which the old text could not give, so the new sound has
    // taken its place.
    EXPECT_EQ(SRAudioFile(existing.toStdString()).frameLength(), clip->sampleCount());
}
