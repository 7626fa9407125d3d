// Opening, replacing, positions, properties and failures of SRAudioFile.

#include "sonarith/files/SRAudioFile.h"
#include "sonarith/platform/ExtAudioFileService.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>

#include "FileTestSupport.h"

using namespace sonarith;
using namespace sonarith::detail;

using filetest::BufferList;
using filetest::ScratchFolder;
using sonarith::fourcc;

namespace {

// One frame in this format is 2 bytes, which is where the 2000-byte buffers for 1000 frames and
// the packet size of 2 in the tests below come from.
SRAudioFormat wav16Mono() {
    return SRAudioFormat(filetest::pcmFormat(44100, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked));
}

// Sets mono 64-bit float as the client format first, replacing whatever the caller had set, so the
// samples reach the file through a converter. The byte count follows from that format: 100 frames
// take 800 bytes.
void writeSine(SRAudioFile& file, size_t frames) {
    file.setClientFormat(SRAudioFormat(filetest::monoFloat64(44100)));
    std::vector<double> s = filetest::sine(440, 44100, frames);
    BufferList list({s.data()}, UInt32(frames * 8));
    file.write(list, UInt32(frames));
}

// The file is completed by the destructor at the closing brace, so a caller may open or compare
// the path as soon as this returns.
void makeWav(const std::string& path, size_t frames) {
    SRAudioFile file(path, SRAudioFileType(kAudioFileWAVEType), wav16Mono(), nullptr, true);
    writeSine(file, frames);
}

// A path that cannot be opened yields an empty string rather than an error, so a comparison with
// the bytes of a real file also fails when the file has vanished.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in place
    // before the caller's next line. What the path held before is truncated.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs `action`, which must raise the named exception with the reason (and, when given, the
// message).
void expectRaise(const std::function<void()>& action, const std::string& name, const std::string& reason,
                 const std::string& label = "", const std::string& message = "") {
    // Only the library's own exception type is caught. Anything else leaves the helper and fails
    // the test through gtest, so a standard exception cannot pass for the expected one.
    try {
        action();
        ADD_FAILURE() << label << ": nothing raised";
    } catch (const SonarithException& e) {
        EXPECT_EQ(e.name(), name) << label;
        EXPECT_EQ(e.reason(), reason) << label;
        // An empty message means "do not compare", so this helper cannot demand that a message be
        // empty.
        if (!message.empty()) {
            EXPECT_EQ(e.what(), message) << label;
        }
    }
}

} // namespace

TEST(AudioFileTest, OpeningAndCreatingFollowThePathRules) {
    ScratchFolder dir;
    // The object is constructed inside the lambda because the constructor itself has to raise, and
    // it must do so within the helper's try block.
    expectRaise([&] { SRAudioFile f(dir.file("missing.wav")); }, "AudioFileException",
                "File not Found or invalid", "missing", "cannot find the file or folder (No such file or directory)");
    expectRaise([&] { SRAudioFile f(""); }, "AudioFileException", "File not Found or invalid");
    // With the create flag clear, a missing file gives the shorter reason. The next case sets the
    // flag, but the parent folder is missing, and gets the longer one.
    expectRaise([&] { SRAudioFile f(dir.file("missing.wav"), SRAudioFileType(kAudioFileWAVEType), wav16Mono(), nullptr, false); },
                "AudioFileException", "File not Found");
    expectRaise([&] { SRAudioFile f(dir.file("no/such/folder/a.wav"), SRAudioFileType(kAudioFileWAVEType), wav16Mono(), nullptr, true); },
                "AudioFileException", "File not Found or invalid");
    // The refused attempts must leave nothing in the folder, neither a half-made file nor a parent
    // folder created on the way.
    EXPECT_TRUE(dir.entries().empty());

    // With the create flag clear an existing file is still replaced.
    spit(dir.file("old.wav"), "not audio at all");
    {
        // The old content is plain text, so replacing a file must not depend on being able to read
        // it as audio.
        SRAudioFile f(dir.file("old.wav"), SRAudioFileType(kAudioFileWAVEType), wav16Mono(), nullptr, false);
        writeSine(f, 100);
    }
    EXPECT_EQ(SRAudioFile(dir.file("old.wav")).frameLength(), 100);

    // A bare name lands in the current folder.
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    // The current folder belongs to the whole process, so it is put back as soon as the file is
    // written; later tests would otherwise run inside a scratch folder.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    { SRAudioFile f("bare.aiff", SRAudioFileType(kAudioFileAIFFType), *SRAudioFileType(kAudioFileAIFFType).encodableFormats()[0], nullptr, true); }
    // The block above has already ended, so the file was completed while its relative name still
    // pointed into the scratch folder.
    ASSERT_EQ(chdir(previous), 0);
    // No frame was ever written, yet the file must open again with a length of 0.
    EXPECT_EQ(SRAudioFile(dir.file("bare.aiff")).frameLength(), 0);

    // A folder in the way cannot be replaced.
    std::filesystem::create_directory(dir.file("folder.wav"));
    expectRaise([&] { SRAudioFile f(dir.file("folder.wav"), SRAudioFileType(kAudioFileWAVEType), wav16Mono(), nullptr, true); },
                "ExtAudioFileException", "Could not delete file");
}

TEST(AudioFileTest, ReplacedFileStaysUntilTheNewOneIsComplete) {
    ScratchFolder dir;
    std::string path = dir.file("keep.wav");
    makeWav(path, 1000);
    const std::string original = contents(path);

    // Creation fails: a format the type cannot hold, an unknown type.
    AudioStreamBasicDescription mp3{};
    // Only the format ID is set and the rest stays zero; the refusal must come at creation, before
    // any frame is written.
    mp3.mFormatID = kAudioFormatMPEGLayer3;
    // The reason shows the status as a decimal number, then as its four characters: 'f', 'm', 't',
    // '?' are the bytes 66 6D 74 3F in hexadecimal, which make 1718449215.
    expectRaise([&] { SRAudioFile f(path, SRAudioFileType(kAudioFileWAVEType), SRAudioFormat(mp3), nullptr, true); },
                "ExtAudioFileException", "1718449215 'fmt?'");
    expectRaise([&] { SRAudioFile f(path, SRAudioFileType(fourcc("zzzz")), wav16Mono(), nullptr, true); },
                "ExtAudioFileException", "1954115647 'typ?'");
    EXPECT_EQ(contents(path), original);

    {
        SRAudioFile f(path, SRAudioFileType(kAudioFileWAVEType), wav16Mono(), nullptr, true);
        writeSine(f, 500);
        EXPECT_EQ(contents(path), original); // still the old file while writing
    }
    EXPECT_EQ(SRAudioFile(path).frameLength(), 500);
    // Replacement must also leave no second name behind, so the folder lists exactly the one file.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.wav"});
}

TEST(AudioFileTest, FullDiskKeepsTheOldFileAndLeavesNothingBehind) {
    ScratchFolder dir;
    std::string path = dir.file("big.wav");
    makeWav(path, 1000);
    const std::string original = contents(path);

    // A file-size limit makes writes fail as a full disk does. Written at once, or by the
    // writer thread, whose failure comes back from a later call.
    for (bool waitUntilDone : {true, false}) {
        // Going over the file-size limit raises SIGXFSZ, which ends the process by default. Once
        // it is ignored, the write call returns an error instead, and the library can report it.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Only the soft limit is lowered; with the hard limit untouched, the old value can be
        // restored without privileges. Each write adds 20000 frames of 2 bytes, 40000 in all, so
        // the second one passes the limit of 65536.
        small.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
        bool raised = false;
        // The file object lives inside the try block, so it is destroyed while the limit still
        // applies, whether or not something is raised. Its clean-up is thus tested under the same
        // shortage.
        try {
            SRAudioFile f(path, SRAudioFileType(kAudioFileWAVEType), wav16Mono(), nullptr, true);
            f.setClientFormat(SRAudioFormat(filetest::monoFloat64(44100)));
            std::vector<double> s = filetest::sine(440, 44100, 20000);
            BufferList list({s.data()}, UInt32(s.size() * 8));
            for (int i = 0; i < 10; ++i) f.write(list, 20000, waitUntilDone);
            // The explicit call gives a failure from the writer thread a last place to be raised.
            // Left to the destructor, it would go to the diagnostic handler, and the flag below
            // would stay false.
            f.dispose();
        } catch (const SonarithException& e) {
            raised = true;
            EXPECT_EQ(e.name(), "ExtAudioFileException");
            EXPECT_EQ(e.reason(), "-34");
        }
        // The limit and the signal handler are process-wide, so both are restored before the
        // checks and before the next round.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_TRUE(raised) << waitUntilDone;
        EXPECT_EQ(contents(path), original) << waitUntilDone;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"big.wav"}) << waitUntilDone;
    }
}

TEST(AudioFileTest, AFileItsDestructorCannotCompleteIsReportedToTheDiagnosticHandler) {
    ScratchFolder dir;
    const std::string path = dir.file("lost.wav");
    auto writeAndDrop = [&] {
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // The limit is 16384 bytes, while 20000 frames need 40000, so the single write cannot fit.
        small.rlim_cur = 16 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
        {
            SRAudioFile f(path, SRAudioFileType(kAudioFileWAVEType), wav16Mono(), nullptr, true);
            // Taken by the writer thread, whose failure only completion can report.
            f.setClientFormat(SRAudioFormat(filetest::monoFloat64(44100)));
            // Declared after the file, the samples and the list are destroyed before it. The
            // file's destructor then completes a write whose source is gone, which works only
            // because unwaited writes copy their frames.
            std::vector<double> s = filetest::sine(440, 44100, 20000);
            BufferList list({s.data()}, UInt32(s.size() * 8));
            f.write(list, 20000, false);
        }
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    };

    std::vector<std::pair<std::string, std::string>> heard;
    // The handler holds a reference to the local vector, so it must be removed before the vector
    // goes out of scope.
    SonarithSetDiagnosticHandler([&](const SonarithException& e) { heard.emplace_back(e.name(), e.reason()); });
    writeAndDrop();
    SonarithSetDiagnosticHandler(nullptr);
    // One lost file must give exactly one report, though both the write and the completion are
    // affected.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, "ExtAudioFileException");
    EXPECT_EQ(heard[0].second, "-34");
    // The path held no file beforehand, so after the failure the folder must be empty.
    EXPECT_TRUE(dir.entries().empty());

    // Without a handler, standard error hears it, in words.
    testing::internal::CaptureStderr();
    writeAndDrop();
    // The handler above checked the bare status "-34" as the reason; standard error gets the
    // readable message for the same failure.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "sonarith: ExtAudioFileException: cannot write to the file (the disk is full)\n");
}

TEST(AudioFileTest, BadFilesRaiseInsteadOfCrashing) {
    ScratchFolder dir;
    // The .wav extension does not help: the content decides, and the status is the one for an
    // unknown type.
    spit(dir.file("text.wav"), "This is a plain text file, not a sound.\n");
    // The message gives libsndfile's own words.
    expectRaise([&] { SRAudioFile f(dir.file("text.wav")); }, "ExtAudioFileException", "1954115647 'typ?'",
                "text", "cannot read the file (Format not recognised.)");
    spit(dir.file("empty.wav"), "");
    EXPECT_THROW(SRAudioFile f(dir.file("empty.wav")), SonarithException);
    // The bytes 64 74 61 3F in hexadecimal spell 'dta?' and make 1685348671. A folder gets this
    // status rather than the one for an unknown type.
    expectRaise([&] { SRAudioFile f(dir.path()); }, "ExtAudioFileException", "1685348671 'dta?'", "folder",
                "cannot read the file (it is not a regular file)");

    // Truncated files read what they hold.
    for (const char* ext : {"wav", "flac"}) {
        std::string good = dir.file(std::string("good.") + ext), cut = dir.file(std::string("cut.") + ext);
        {
            SRAudioFileType type(std::string(ext) == "wav" ? kAudioFileWAVEType : kAudioFileFLACType);
            // The listed format carries no sample rate; the client format set in writeSine
            // supplies it before the first frame.
            SRAudioFile f(good, type, *type.encodableFormats()[1], nullptr, true);
            writeSine(f, 44100);
        }
        std::string bytes = contents(good);
        spit(cut, bytes.substr(0, bytes.size() / 2));
        // Two outcomes are accepted for a cut file: fewer frames than were written, or the
        // library's own exception. Which one occurs may differ by type.
        try {
            SRAudioFile f(cut);
            std::vector<double> buf(50000);
            f.setClientFormat(SRAudioFormat(filetest::monoFloat64(44100)));
            BufferList list({buf.data()}, UInt32(buf.size() * 8));
            UInt32 total = 0, n;
            while ((n = f.read(list, 4096)) > 0) total += n;
            EXPECT_LT(total, 44100u) << ext;
        } catch (const SonarithException& e) {
            EXPECT_EQ(e.name(), "ExtAudioFileException") << ext;
        }
        // Garbage in the middle of the data.
        std::string corrupt = bytes;
        // The damage runs from one third to one half of the file, so the header at the start and
        // the total size stay intact. Each value is the low byte of i * 7, for example 188 for i =
        // 100, so every run damages the file alike.
        for (size_t i = bytes.size() / 3; i < bytes.size() / 2; ++i) corrupt[i] = char(i * 7);
        spit(cut, corrupt);
        try {
            SRAudioFile f(cut);
            std::vector<double> buf(4096);
            f.setClientFormat(SRAudioFormat(filetest::monoFloat64(44100)));
            BufferList list({buf.data()}, UInt32(buf.size() * 8));
            // The number of frames is not checked here; what matters is that reading comes to an
            // end or raises the library's exception.
            while (f.read(list, 4096) > 0) {
            }
        } catch (const SonarithException& e) {
            EXPECT_EQ(e.name(), "ExtAudioFileException") << ext;
        }
    }
}

TEST(AudioFileTest, ReadingPositionsAndTheEnd) {
    ScratchFolder dir;
    std::string path = dir.file("pos.wav");
    makeWav(path, 88200);
    SRAudioFile file(path);
    EXPECT_EQ(file.frameLength(), 88200);
    EXPECT_TRUE(file.description().ends_with(" frame count: 88200"));
    EXPECT_EQ(file.primeInfoOfConverter().leadingFrames, 0u);
    // No client format has been set, so frames are delivered as stored and there is no converter
    // yet.
    EXPECT_EQ(file._audioConverter(), nullptr);

    std::vector<int16_t> buf(1000);
    BufferList list({buf.data()}, 2000);
    // Position 88000 leaves 200 of the 88200 frames, so the request for 1000 delivers 200 frames,
    // or 400 bytes.
    file.setFramePosition(88000);
    EXPECT_EQ(file.framePosition(), 88000);
    EXPECT_EQ(file.read(list, 1000), 200u);
    EXPECT_EQ(list.list()->mBuffers[0].mDataByteSize, 400u); // what was delivered
    // The short read lowered the stated size to 400 bytes. It is set back because the size also
    // tells the next read how much room there is, and 1000 frames need 2000 bytes.
    list.list()->mBuffers[0].mDataByteSize = 2000;
    EXPECT_EQ(file.read(list, 1000), 0u); // at the end: nothing, no failure
    EXPECT_EQ(file.framePosition(), 88200);
    // 88200, the position just reached by reading, is the end; one frame beyond it is refused, as
    // is a negative position.
    expectRaise([&] { file.setFramePosition(88201); }, "ExtAudioFileException", "Invalid Seek");
    expectRaise([&] { file.setFramePosition(-1); }, "ExtAudioFileException", "Invalid Seek");

    // The same frames after a seek back, also through a converter.
    file.setFramePosition(1000);
    std::vector<int16_t> first(1000);
    BufferList firstList({first.data()}, 2000);
    file.read(firstList, 1000);
    file.setClientFormat(SRAudioFormat(filetest::monoFloat64(44100)));
    EXPECT_NE(file._audioConverter(), nullptr);
    EXPECT_EQ(file.primeInfoOfConverter().trailingFrames, 0u);
    file.setFramePosition(1000);
    EXPECT_EQ(file.framePosition(), 1000);
    std::vector<double> again(1000);
    BufferList againList({again.data()}, 8000);
    file.read(againList, 1000);
    // Exact equality is right here: dividing a 16-bit integer by 32768, a power of two, loses
    // nothing in a double. A stored 16384 must come back as 0.5.
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(again[i], first[i] / 32768.0);

    // Too small a buffer is refused before anything is read.
    std::vector<int16_t> tiny(10);
    // Back in the 16-bit format, the 20-byte buffer holds exactly 10 frames; asking for 11 needs
    // 22 bytes and gives -50.
    file.setClientFormat(wav16Mono());
    BufferList tinyList({tiny.data()}, 20);
    expectRaise([&] { file.read(tinyList, 11); }, "ExtAudioFileException", "-50");
}

TEST(AudioFileTest, PropertiesByCodeAndSize) {
    ScratchFolder dir;
    SRAudioFile file(dir.file("p.caf"), SRAudioFileType(kAudioFileCAFType), wav16Mono(), nullptr, true);
    EXPECT_EQ(file.format()->formatID(), kAudioFormatLinearPCM);
    EXPECT_EQ(file.maxPacketSize(), 2u);
    EXPECT_EQ(file.channelLayout().mChannelLayoutTag, kAudioChannelLayoutTag_Mono);
    AudioChannelLayout layout{};
    layout.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    // The structure has room for one description in itself, which is enough for a mono file; more
    // channels would need a larger allocation.
    layout.mNumberChannelDescriptions = 1;
    layout.mChannelDescriptions[0].mChannelLabel = 3;
    file.setChannelLayout(layout);
    EXPECT_EQ(file.channelLayout().mChannelDescriptions[0].mChannelLabel, 3u);

    int storage = 0;
    // Only the address is compared, to show that the pointer passes through the setter and getter
    // unchanged.
    file.setBuffer(&storage);
    EXPECT_EQ(file.buffer(), &storage);
    file.setConverterConfig(&storage);
    EXPECT_EQ(file.converterConfig(), &storage);
    // Set before writing so that 10000 frames of 8 bytes, 80000 in all, cannot pass through the
    // buffer in one piece.
    file.setBufferSize(4096);
    EXPECT_EQ(file.bufferSize(), 4096u);

    writeSine(file, 10000); // in chunks of the smaller buffer
    // This is the client side, one 64-bit float per packet, as against the 2 bytes of the file
    // side checked above.
    EXPECT_EQ(file.clientMaxPacketSize(), 8u);
    EXPECT_EQ(file.frameLength(), 10000);
    // The length is cut while the file is still open for writing; reopening it below proves that
    // the shorter length was stored.
    file.setFrameLength(6000);
    EXPECT_EQ(file.frameLength(), 6000);
    file.dispose();
    SRAudioFile back(dir.file("p.caf"));
    EXPECT_EQ(back.frameLength(), 6000);
    // A file opened by path alone is for reading, so its length cannot be changed.
    expectRaise([&] { back.setFrameLength(10); }, "ExtAudioFileException", "1886547263 'prm?'");

    // Unknown codes and wrong sizes at the service.
    UInt32 value = 0, size = 4;
    EXPECT_EQ(ExtAudioFileGetProperty(back.coreExtendedAudioFile(), fourcc("zzzz"), &size, &value),
              kExtAudioFileError_InvalidProperty);
    // The property is a 4-byte number, so a stated size of 2 must be refused. The code itself is
    // valid, unlike in the call above.
    size = 2;
    EXPECT_EQ(ExtAudioFileGetProperty(back.coreExtendedAudioFile(), kExtAudioFileProperty_FileMaxPacketSize, &size, &value),
              kExtAudioFileError_InvalidPropertySize);
    AudioStreamBasicDescription bad = filetest::monoFloat64(44100);
    // The rest of the description stays that of mono float PCM, so the format ID alone causes the
    // refusal.
    bad.mFormatID = kAudioFormatFLAC;
    expectRaise([&] { back.setClientFormat(SRAudioFormat(bad)); }, "ExtAudioFileException", "Non PCM Client Format");
}

TEST(AudioFileTest, AsynchronousWritesCopyTheFrames) {
    ScratchFolder dir;
    std::string path = dir.file("async.flac");
    {
        SRAudioFileType flac(kAudioFileFLACType);
        SRAudioFile file(path, flac, *flac.encodableFormats()[1], nullptr, true);
        file.setClientFormat(SRAudioFormat(filetest::pcmFormat(44100, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked)));
        std::vector<int16_t> chunk(1000);
        BufferList list({chunk.data()}, 2000);
        for (int round = 0; round < 50; ++round) {
            // Each round overwrites the samples just handed over. Had the writer kept the pointer
            // instead of a copy, earlier rounds could show later values in the file.
            std::fill(chunk.begin(), chunk.end(), int16_t(round * 100));
            file.write(list, 1000, false); // the buffer is reused at once
        }
        // The position must already count all 50 rounds of 1000 frames, although no write was
        // asked to wait.
        EXPECT_EQ(file.framePosition(), 50000);
    }
    SRAudioFile file(path);
    std::vector<int16_t> back(50000);
    BufferList list({back.data()}, 100000);
    ASSERT_EQ(file.read(list, 50000), 50000u);
    // Checks the last frame of each round; for round 3 that is index 3999, which must hold 300.
    // FLAC is lossless, so the values must match exactly.
    for (int round = 0; round < 50; ++round) ASSERT_EQ(back[size_t(round) * 1000 + 999], round * 100);
}

TEST(AudioFileTest, WritingNeedsAClientFormatWhenTheFileHasNoRate) {
    ScratchFolder dir;
    SRAudioFileType wave(kAudioFileWAVEType);
    SRAudioFile file(dir.file("norate.wav"), wave, *wave.encodableFormats()[1], nullptr, true);
    std::vector<double> s(10);
    BufferList list({s.data()}, 80);
    // No client format was set, so nothing supplies the rate that the file format lacks, and the
    // write is refused as out of order.
    expectRaise([&] { file.write(list, 10); }, "ExtAudioFileException", "Invalid Operation Order");
}

TEST(AudioFileTest, EncoderSettingsAndTagsGoInBeforeTheFirstFrame) {
    ScratchFolder dir;
    const std::string path = dir.file("tagged.flac");
    SRAudioFileType flac(kAudioFileFLACType);
    {
        SRAudioFile file(path, flac, *flac.encodableFormats()[1], nullptr, true);
        EXPECT_LT(file.compressionLevel(), 0); // the service's choice until set
        file.setCompressionLevel(1.0);
        file.setEncoderQuality(0.2); // no lossy encoder here: kept, not used
        EXPECT_EQ(file.compressionLevel(), 1.0);
        const double tooHigh = 1.5;
        // Called at the service level to see the plain status. 1.0 was accepted just above, so 1.5
        // tests the upper bound of the range.
        EXPECT_EQ(ExtAudioFileSetProperty(file.coreExtendedAudioFile(), kExtAudioFileProperty_CompressionLevel,
                                          sizeof tooHigh, &tooHigh),
                  paramErr);
        file.setTitle("Lava é");
        file.setSoftware("Pebbletone");
        // An empty comment is accepted but must write no tag, which the search of the bytes below
        // confirms.
        file.setComment("");
        const char* title = nullptr;
        UInt32 size = sizeof title;
        ASSERT_EQ(ExtAudioFileGetProperty(file.coreExtendedAudioFile(), kExtAudioFileProperty_Title, &size, &title), noErr);
        EXPECT_STREQ(title, "Lava é");
        writeSine(file, 1000);
        // After the first frame the header is written: nothing more can change.
        EXPECT_THROW(file.setCompressionLevel(0.0), SonarithException);
        EXPECT_THROW(file.setComment("late"), SonarithException);
        file.dispose();
    }
    // FLAC keeps its tags as plain "KEY=value" text in its comment block.
    const std::string bytes = contents(path);
    EXPECT_NE(bytes.find("title=Lava é"), std::string::npos);
    EXPECT_NE(bytes.find("software=Pebbletone"), std::string::npos);
    // Neither the empty comment nor the one refused after the first frame may have reached the
    // file.
    EXPECT_EQ(bytes.find("comment="), std::string::npos);
    SRAudioFile back(path);
    EXPECT_EQ(back.frameLength(), 1000);
}

TEST(AudioFileTest, LoopPointsAndChunksGoInBeforeTheFirstFrameWhereTheTypeHoldsThem) {
    ScratchFolder dir;
    struct Case {
        AudioFileTypeID type;
        const char* name;
        bool holds;
    } cases[] = {{kAudioFileWAVEType, "loop.wav", true}, {kAudioFileAIFFType, "loop.aiff", true},
                 {kAudioFileFLACType, "loop.flac", false},
                 // libsndfile takes a loop for W64 and writes none: refused, not lost.
                 {kAudioFileWave64Type, "loop.w64", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        SRAudioFileType type(c.type);
        {
            SRAudioFile file(path, type, *type.encodableFormats().front(), nullptr, true);
            // Stored at once, applied when the file opens with the client format.
            file.setLoopPoints(10, 900);
            EXPECT_EQ(file.loopPoints().mEndFrame, 900);
            if (!c.holds) {
                // For these types the loop is accepted when set and refused only here, when the
                // file opens with the client format. The rest of the round needs an open file, so
                // it is skipped.
                EXPECT_THROW(file.setClientFormat(SRAudioFormat(filetest::monoFloat64(44100))), SonarithException);
                continue;
            }
            // The length is given because the data starts with a null byte; built from the literal
            // alone, the string would be empty.
            file.addChunk("abcd", std::string("\0\1text", 6));
            EXPECT_THROW(file.addChunk("toolong", "x"), SonarithException);
            writeSine(file, 1000);
            EXPECT_THROW(file.setLoopPoints(0, 1000), SonarithException);
            // "late" has the four characters that an identifier needs, so the refusal comes from
            // the timing and not from the name.
            EXPECT_THROW(file.addChunk("late", "x"), SonarithException);
            file.dispose();
        }
        // The file reads back whole, with the chunk of ours in it (libsndfile pads it to 4 bytes).
        SRAudioFile back(path);
        EXPECT_EQ(back.frameLength(), 1000);
        const std::string bytes = contents(path);
        const size_t id = bytes.find("abcd");
        ASSERT_NE(id, std::string::npos);
        // The data begins 8 bytes after the identifier: 4 for the identifier itself and 4 for the
        // chunk size. The null byte at its front must have survived.
        EXPECT_EQ(bytes.find(std::string("\0\1text", 6), id), id + 8);
    }
}

// Floating-point WAV data is not PCM: its fmt chunk carries the size of its extension (cbSize 0,
// 18 bytes in all), as strict readers expect; the chunks after it and the data stay whole.
TEST(AudioFileTest, FloatWaveFmtChunkCarriesItsExtensionSize) {
    ScratchFolder dir;
    SRAudioFileType wave(kAudioFileWAVEType);
    for (UInt32 bits : {32u, 64u}) {
        SCOPED_TRACE(bits);
        std::shared_ptr<SRAudioFormat> format;
        // The flag and the width must both match, since an integer format can have 32 bits too. If
        // several formats match, the last one is used.
        for (const auto& f : wave.encodableFormats())
            if ((f->flags() & kAudioFormatFlagIsFloat) && f->bitsPerChannel() == bits) format = f;
        ASSERT_NE(format, nullptr);
        const std::string path = dir.file("float.wav");
        {
            SRAudioFile file(path, wave, *format, nullptr, true);
            file.addChunk("abcd", "text");
            writeSine(file, 1000);
            file.dispose();
        }
        const std::string bytes = contents(path);
        // Copies the bytes because the position need not be aligned for a 32-bit read. WAV sizes
        // are little-endian, so the value is right on a little-endian host.
        auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, bytes.data() + at, 4); return v; };
        // The first 12 bytes are "RIFF", the total size and "WAVE". The fmt size is therefore at
        // 16, its body starts at 20, and the last 2 of its 18 bytes are at 36.
        ASSERT_EQ(bytes.substr(12, 4), "fmt ");
        EXPECT_EQ(u32(16), 18u);
        EXPECT_EQ(bytes.substr(36, 2), std::string("\0\0", 2)); // cbSize
        // The size in the RIFF header leaves out its own 8-byte header. It would be wrong if the
        // fmt chunk had grown without the total being adjusted.
        EXPECT_EQ(u32(4), bytes.size() - 8);
        // Every chunk in its place up to the data, which holds the frames.
        size_t at = 12;
        std::string ids;
        while (at + 8 <= bytes.size() && bytes.substr(at, 4) != "data") {
            ids += bytes.substr(at, 4) + " ";
            // Steps over the 8-byte header, the data and the pad byte after an odd size. From the
            // fmt chunk at 12 this leads to 12 + 8 + 18 = 38; a size of 5 would advance by 14.
            at += 8 + u32(at + 4) + (u32(at + 4) & 1);
        }
        ASSERT_EQ(bytes.substr(at, 4), "data") << ids;
        // 1000 mono frames take 4000 bytes at 32 bits and 8000 at 64.
        EXPECT_EQ(u32(at + 4), 1000 * bits / 8);
        // WAV data that is not PCM carries a fact chunk with the number of sample frames.
        EXPECT_NE(ids.find("fact"), std::string::npos) << ids;
        EXPECT_NE(ids.find("abcd"), std::string::npos) << ids;
        SRAudioFile back(path);
        EXPECT_EQ(back.frameLength(), 1000);
    }
}
