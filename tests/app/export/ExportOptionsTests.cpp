// Export options: their limits, what each file type takes, remembering them, the default writing
// exactly what it always wrote, and when the sound is made anew at a higher rate. The files'
// fields, levels, pitch and dither are judged by outside tools in tests/app/render.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>

#include "export/PTAudioFileTypeNames.h"
#include "export/PTExportOptions.h"
#include "export/PTExportProcessing.h"
#include "export/PTSoundExport.h"
#include "sonarith/files/SRAudioFile.h"
#include "sonarith/units/SonarithStatus.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTSampleBuffer.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

// Makes a 452 Hz sine whose phase is worked out from the rate, so clips of different rates hold
// the same tone and differ only in how densely it is sampled. A count of 0 gives an empty clip.
std::shared_ptr<PTAudioClip> toneClip(size_t count, double rate = 44100.0, double amplitude = 0.5) {
    std::vector<double> samples(count);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * std::sin(2 * M_PI * 452.0 * double(i) / rate);
    return PTAudioClip::audioClipeWithSamplingRate(rate, PTSampleBuffer::withSamples(samples));
}

// An unknown extension is reported but null is still returned, because a fatal assertion cannot be
// used in a function with a return value. The loops over types therefore check the result before
// using it.
std::shared_ptr<SRAudioFileType> typeFor(const std::string& extension) {
    auto type = fileTypeForExtension(SRAudioFileType::encodableFileTypes(), extension);
    EXPECT_NE(type, nullptr) << extension;
    return type;
}

// A file that cannot be opened gives an empty array, so two missing files would compare equal; a
// caller has to check for emptiness as well.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each case changes one setting of otherwise default options, or two that belong together, so a
// fault can be put down to that change. The values sit on both sides of a limit: 8000 and 192000
// Hz pass, 7999 and 192001 do not. NAN needs its own case because it compares false with any
// bound, so a plain test for a ceiling above 0 would let it through.
TEST(ExportOptionsTest, ValuesOutOfRangeAreNamed) {
    struct Case {
        const char* what;
        std::function<void(PTExportOptions&)> change;
        const char* named; // empty: accepted
    } cases[] = {
        {"defaults", [](PTExportOptions&) {}, ""},
        {"lowest rate", [](PTExportOptions& o) { o.samplingRate = 8000; }, ""},
        {"highest rate", [](PTExportOptions& o) { o.samplingRate = 192000; }, ""},
        {"rate too low", [](PTExportOptions& o) { o.samplingRate = 7999; }, "sampling rate"},
        {"rate too high", [](PTExportOptions& o) { o.samplingRate = 192001; }, "sampling rate"},
        {"no channels", [](PTExportOptions& o) { o.channels = 0; }, "channels"},
        {"three channels", [](PTExportOptions& o) { o.channels = 3; }, "channels"},
        {"12 bits", [](PTExportOptions& o) { o.bits = 12; }, "bits"},
        {"16-bit float", [](PTExportOptions& o) { o.bits = 16, o.isFloat = true; }, "floating-point"},
        {"64-bit float", [](PTExportOptions& o) { o.bits = 64, o.isFloat = true; }, ""},
        {"ceiling above 0", [](PTExportOptions& o) { o.ceiling = 0.1; }, "ceiling"},
        {"ceiling not a number", [](PTExportOptions& o) { o.ceiling = NAN; }, "ceiling"},
        {"target too low", [](PTExportOptions& o) { o.loudness = -60.5; }, "loudness"},
        {"target infinite", [](PTExportOptions& o) { o.loudness = INFINITY; }, "loudness"},
        {"negative fade", [](PTExportOptions& o) { o.fadeIn = -1; }, "fade"},
        {"fade too long", [](PTExportOptions& o) { o.fadeOut = 1000.5; }, "fade"},
        {"quality above 10", [](PTExportOptions& o) { o.quality = 11; }, "quality"},
        {"negative quality", [](PTExportOptions& o) { o.quality = -1; }, "quality"},
        {"FLAC level 9", [](PTExportOptions& o) { o.flacLevel = 9; }, "FLAC"},
        {"FLAC level 0", [](PTExportOptions& o) { o.flacLevel = 0; }, ""},
    };
    for (const Case& c : cases) {
        PTExportOptions o;
        c.change(o);
        // The text is empty when the options are accepted and otherwise says which setting is at
        // fault; only a word of it is compared, so the wording may change around that word.
        const QString fault = o.check();
        if (*c.named == 0)
            EXPECT_TRUE(fault.isEmpty()) << c.what << ": " << fault.toStdString();
        else
            EXPECT_TRUE(fault.contains(QLatin1String(c.named))) << c.what << ": " << fault.toStdString();
    }
}

// Tries rate and depth together against a file type. Values within the general limits may still be
// refused by a type: FLAC takes 24 bits but not 32, and MP3 takes 48000 Hz but not 96000.
TEST(ExportOptionsTest, EachTypeTakesOnlyWhatItCanEncode) {
    struct Case {
        std::string extension;
        // A depth of 0 means that none was chosen. The compressed types here are accepted with 0,
        // while MP3 with 16 bits is refused.
        int rate, bits;
        bool isFloat;
        bool accepted;
    } cases[] = {
        {"wav", 96000, 8, false, true},    {"wav", 44100, 64, true, true},   {"wav", 192000, 24, false, true},
        {"aiff", 44100, 8, false, false},  {"aiff", 44100, 32, true, false}, {"flac", 48000, 24, false, true},
        {"flac", 44100, 32, false, false}, {"mp3", 48000, 0, false, true},   {"mp3", 96000, 0, false, false},
        {"mp3", 44100, 16, false, false},  {"opus", 48000, 0, false, true},  {"opus", 44100, 0, false, false},
        {"ogg", 96000, 0, false, true},
    };
    for (const Case& c : cases) {
        auto type = typeFor(c.extension);
        ASSERT_TRUE(type);
        PTExportOptions o;
        o.samplingRate = c.rate, o.bits = c.bits, o.isFloat = c.isFloat;
        EXPECT_EQ(o.checkForType(*type).isEmpty(), c.accepted)
            << c.extension << " " << c.rate << " " << c.bits << ": " << o.checkForType(*type).toStdString();
        // What a menu offers for the type is always accepted.
        for (int rate : PTExportOptions::usualRatesOfType(*type))
            for (const auto& depth : PTExportOptions::depthsOfType(*type)) {
                // Starts from fresh options for each pair, so that the settings of the table's
                // case do not leak into the offer.
                PTExportOptions offered;
                offered.samplingRate = rate, offered.bits = depth.bits, offered.isFloat = depth.isFloat;
                EXPECT_TRUE(offered.checkForType(*type).isEmpty())
                    << offered.checkForType(*type).toStdString();
            }
    }
    // FLAC's default differs from WAV's because 32 bits is refused for it in the table above.
    EXPECT_EQ(PTExportOptions::defaultDepthOfType(*typeFor("wav")), (PTExportOptions::Depth{32, false}));
    EXPECT_EQ(PTExportOptions::defaultDepthOfType(*typeFor("flac")), (PTExportOptions::Depth{24, false}));
    // MP3 has no depths to offer, in line with its refusal of 16 bits above.
    EXPECT_TRUE(PTExportOptions::depthsOfType(*typeFor("mp3")).empty());
}

// Saves a full set of options, reads it back as equal, then spoils five stored values and checks
// that the others survive. The comment holds a letter outside ASCII, so its encoding in the ini
// file is tested too.
TEST(ExportOptionsTest, RememberedAndFallingBackFieldByField) {
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.ini");
    PTExportOptions o;
    o.samplingRate = 48000, o.channels = 2, o.bits = 16, o.dither = false,
    o.level = PTExportOptions::Level::Loudness;
    o.loudness = -18.5, o.ceiling = -2, o.fadeIn = o.fadeOut = 5;
    o.quality = 3, o.flacLevel = 8, o.tags = false, o.comment = QStringLiteral("für Level 3");
    {
        // Each QSettings lives in its own block because its destructor writes pending changes to
        // the file, before the next object is made.
        QSettings s(file, QSettings::IniFormat);
        o.save(s);
    }
    {
        QSettings s(file, QSettings::IniFormat);
        EXPECT_EQ(PTExportOptions::load(s), o);
        // A damaged or hand-edited file: each bad value falls back alone.
        s.setValue("export/samplingRate", 500);
        // Text that is no number has to give the default depth, not the 0 that a failed conversion
        // yields in Qt.
        s.setValue("export/bits", "many");
        // The two numbers changed here are well formed but out of range, a ceiling above 0 and a
        // quality above 10, so loading has to apply the limits and not just parse.
        s.setValue("export/ceiling", 3.0);
        s.setValue("export/level", "shout");
        s.setValue("export/quality", 12);
    }
    QSettings s(file, QSettings::IniFormat);
    const PTExportOptions back = PTExportOptions::load(s);
    const PTExportOptions defaults;
    EXPECT_EQ(back.samplingRate, defaults.samplingRate);
    EXPECT_EQ(back.bits, defaults.bits);
    EXPECT_EQ(back.ceiling, defaults.ceiling);
    EXPECT_EQ(back.level, PTExportOptions::Level::None);
    // Channels, loudness and the FLAC level were left alone, so they have to keep their saved
    // values although their neighbours fell back.
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.loudness, -18.5);
    EXPECT_EQ(back.quality, defaults.quality);
    EXPECT_EQ(back.flacLevel, 8);
    // Some rules span two settings, such as 16 bits with floating point, so a mix of kept and
    // default values has to pass as a whole.
    EXPECT_TRUE(back.check().isEmpty());
}

// Writes the same clip three times per type: without options, with default options, and with the
// default depth spelled out. All three files have to be the same byte for byte, headers included.
TEST(ExportOptionsTest, DefaultOptionsWriteTheFileAsBefore) {
    QTemporaryDir dir;
    const auto clip = toneClip(22050);
    for (const std::string extension : {"wav", "aiff", "flac", "caf"}) {
        auto type = typeFor(extension);
        ASSERT_TRUE(type);
        const QString before = dir.filePath(QString::fromStdString("before." + extension));
        const QString after = dir.filePath(QString::fromStdString("after." + extension));
        PTSoundExport::writeAudioClip(*clip, before.toStdString(), *type);
        PTSoundExport::writeAudioClip(*clip, after.toStdString(), *type, PTExportOptions());
        // Choosing the type's own depth and 44100 Hz mono changes nothing either.
        PTExportOptions same;
        const auto depth = PTExportOptions::defaultDepthOfType(*type);
        // Dither is turned off because its noise would change the samples and so the bytes.
        same.bits = depth.bits, same.isFloat = depth.isFloat, same.dither = false;
        const QString chosen = dir.filePath(QString::fromStdString("chosen." + extension));
        PTSoundExport::writeAudioClip(*clip, chosen.toStdString(), *type, same);
        // Guards the comparisons below, which two unreadable files would pass.
        EXPECT_FALSE(contents(before).isEmpty());
        EXPECT_EQ(contents(before), contents(after)) << extension;
        EXPECT_EQ(contents(before), contents(chosen)) << extension;
    }
}

TEST(ExportOptionsTest, OptionsTheTypeCannotTakeRaiseAndWriteNothing) {
    QTemporaryDir dir;
    PTExportOptions o;
    // 96000 Hz is within the general limits, so the refusal has to come from the file type.
    o.samplingRate = 96000;
    const std::string path = dir.filePath("x.mp3").toStdString();
    try {
        PTSoundExport::writeAudioClip(*toneClip(4410), path, *typeFor("mp3"), o);
        FAIL() << "96000 Hz MP3 was written";
    } catch (const SonarithException& e) {
        // The reason has to name the refused rate, so that the user can tell which setting to
        // change.
        EXPECT_NE(e.reason().find("96000"), std::string::npos) << e.reason();
    }
    // The refusal must not leave an empty or partial file at the chosen path.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

// The sound is made anew when the rate goes up and count × rate / 44100 is whole. 11025 samples at
// 192000 Hz give exactly 48000, so they qualify; 44101 at 48000 Hz would give 48001.09, so that
// sound is converted instead.
TEST(ExportProcessingTest, MadeAnewOnlyAboveTheCreatedRateAndWhenTheLengthIsExact) {
    struct Case {
        uint32_t count;
        int rate;
        bool madeAnew;
    } cases[] = {
        {44100, 48000, true},                         // 1 s
        {44100, 96000, true},  {44100, 22050, false}, // below: converted, no folded harmonics
        {44101, 48000, false},                        // 44101 × 48000 / 44100 is not whole
        {11025, 192000, true},                        // 0.25 s
    };
    for (const Case& c : cases) {
        const auto clip = toneClip(c.count);
        std::vector<std::pair<double, uint32_t>> asked;
        // Notes each request before answering it with a tone of the asked rate and length, so the
        // test can tell whether it was called and with what.
        const PTExportProcessing::Renderer renderer = [&](double rate, uint32_t count) {
            asked.emplace_back(rate, count);
            return toneClip(count, rate);
        };
        PTExportOptions o;
        o.samplingRate = c.rate;
        const PTExportProcessing::Processed r = PTExportProcessing::process(*clip, o, renderer);
        EXPECT_EQ(r.result.createdAtRate, c.madeAnew) << c.count << " " << c.rate;
        // The question can also be asked without processing, and both have to agree, or a caller
        // would be told something other than what then happens.
        EXPECT_EQ(PTExportProcessing::createsAnew(c.count, 44100, o), c.madeAnew);
        EXPECT_EQ(asked.size(), c.madeAnew ? 1u : 0u);
        if (c.madeAnew) {
            EXPECT_EQ(asked.front(),
                      (std::pair<double, uint32_t>(c.rate, uint32_t(uint64_t(c.count) * c.rate / 44100))));
        }
        // Holds on both paths. For the converted 44101 samples, 48001.09 is rounded to 48001; for
        // 44100 at 22050 Hz it is 22050.
        EXPECT_EQ(r.samples.size(), size_t(std::llround(double(c.count) * c.rate / 44100.0)));
        EXPECT_EQ(r.result.samplingRate, c.rate);
    }
}

// Silence has a peak of 0, so no finite gain brings it to a target; the gain has to stay at 0 dB
// and the samples at exactly 0. The counts of 0 and 1 also put both fades on a sound with hardly
// anything to fade.
TEST(ExportProcessingTest, SilenceAndEmptySoundsKeepTheirLevel) {
    for (size_t count : {size_t(0), size_t(1), size_t(30), size_t(44100)}) {
        const auto clip = PTAudioClip::audioClipeWithSamplingRate(
            44100, PTSampleBuffer::withSamples(std::vector<double>(count)));
        for (auto level : {PTExportOptions::Level::Peak, PTExportOptions::Level::Loudness}) {
            PTExportOptions o;
            o.level = level;
            o.fadeIn = o.fadeOut = 20;
            // No renderer is passed, and none is needed as the length has to stay as it was.
            const PTExportProcessing::Processed r = PTExportProcessing::process(*clip, o, {});
            ASSERT_EQ(r.samples.size(), count);
            for (double s : r.samples)
                EXPECT_EQ(s, 0.0);
            EXPECT_EQ(r.result.gainDb, 0.0);
            // Silence cannot be brought to a loudness: the result says so.
            EXPECT_EQ(r.result.belowGate, level == PTExportOptions::Level::Loudness);
        }
    }
}

// The meter works on blocks of 400 ms, which are 17640 samples at 44100 Hz. The clips of 4410
// samples (100 ms) and 17000 (about 385 ms) do not fill one, so each has to be measured whole, and
// both have to agree with the 2 s tone.
TEST(ExportProcessingTest, ShortSoundsAreMeasuredAsOneBlock) {
    // A steady tone has the same loudness over 100 ms as over 2 s (the 2 s measure is gated).
    auto samplesOf = [](const PTAudioClip& clip) {
        return std::vector<double>(clip.data()->samples(), clip.data()->samples() + clip.sampleCount());
    };
    const double longTone = PTExportProcessing::loudness(samplesOf(*toneClip(88200)), 44100, 1);
    const std::vector<double> shortTone = samplesOf(*toneClip(4410));
    const double mono = PTExportProcessing::loudness(shortTone, 44100, 1);
    // With full blocks alone a 100 ms sound would have nothing to average, and its loudness would
    // come out as minus infinity.
    EXPECT_TRUE(std::isfinite(mono));
    EXPECT_NEAR(mono, longTone, 0.1);
    // Written on two channels it is 3 dB louder, as BS.1770 sums the channels.
    EXPECT_NEAR(PTExportProcessing::loudness(shortTone, 44100, 2) - mono, 10 * std::log10(2.0), 0.01);
    // Just under the gate's 400 ms.
    EXPECT_NEAR(PTExportProcessing::loudness(samplesOf(*toneClip(17000)), 44100, 1), longTone, 0.1);
}
