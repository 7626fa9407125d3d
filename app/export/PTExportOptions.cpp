/*
 * Checks export options, stores them in the settings and turns them, together with a file type,
 * into the format to write. check() judges the values by themselves; checkForType() runs it first
 * and then compares the options with what the type's encodable formats allow; fileFormatForType()
 * picks and fills in one of those formats. depthsOfType() and load() hold no limits of their own:
 * they put a value into otherwise default options and ask check(). A limit changed there therefore
 * reaches the offered depths and the stored settings too, and the defaults themselves must always
 * pass check().
 */
#include "export/PTExportOptions.h"

#include <QSettings>
#include <algorithm>
#include <cmath>

#include "export/PTSoundExport.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

constexpr UInt32 kFLAC = sonarith::fourcc("flac");
constexpr UInt32 kALAC = sonarith::fourcc("alac");
constexpr UInt32 kMP3 = sonarith::fourcc(".mp3");
constexpr UInt32 kOpus = sonarith::fourcc("opus");

// Offered for types whose codec sets no rates of its own. Every entry must lie within
// minSamplingRate and maxSamplingRate, or a menu would offer a rate that check() refuses.
const std::vector<int> kUsualRates = {8000,  11025, 16000, 22050,  32000, 44100,
                                      48000, 88200, 96000, 176400, 192000};

// Zero bits per channel means that the format states no depth, so such a format is left out even
// when its codec is one of the three.
bool hasDepth(const SRAudioFormat& format) {
    const UInt32 id = format.formatID();
    return (id == kAudioFormatLinearPCM || id == kFLAC || id == kALAC) && format.bitsPerChannel() != 0;
}

// Format flags have a meaning of their own for each format ID, so the float bit is read for linear
// PCM only; FLAC and Apple Lossless depths count as integer.
PTExportOptions::Depth depthOf(const SRAudioFormat& format) {
    const bool isFloat =
        format.formatID() == kAudioFormatLinearPCM && (format.flags() & kAudioFormatFlagIsFloat);
    return {int(format.bitsPerChannel()), isFloat};
}

bool isNumber(double v) {
    return std::isfinite(v);
}

} // namespace

// The tests run in a fixed order and the first that fails gives the message, so later faults show
// only once earlier ones are mended.
QString PTExportOptions::check() const {
    if (samplingRate < minSamplingRate || samplingRate > maxSamplingRate)
        return QStringLiteral("the sampling rate must be between %1 and %2 Hz")
            .arg(minSamplingRate)
            .arg(maxSamplingRate);
    if (channels != 1 && channels != 2) return QStringLiteral("the sound is written in 1 or 2 channels");
    const bool intBits = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // Zero bits passes whatever isFloat says, as the type then chooses. Otherwise the two are
    // judged as a pair: 32 passes either way, 64 only as floating point, 16 only as integer.
    if (bits != 0 && !(isFloat ? (bits == 32 || bits == 64) : intBits))
        return isFloat ? QStringLiteral("floating-point samples have 32 or 64 bits")
                       : QStringLiteral("samples have 8, 16, 24 or 32 bits (or 32 or 64 floating-point)");
    // NaN compares false with both limits and would slip through the range test, hence isNumber()
    // before it; the other floating-point fields are guarded in the same way.
    if (!isNumber(ceiling) || ceiling < minCeiling || ceiling > maxCeiling)
        return QStringLiteral("the true-peak ceiling must be between %1 and %2 dBFS")
            .arg(minCeiling)
            .arg(maxCeiling);
    if (!isNumber(loudness) || loudness < minLoudness || loudness > maxLoudness)
        return QStringLiteral("the loudness target must be between %1 and %2 LUFS")
            .arg(minLoudness)
            .arg(maxLoudness);
    if (!isNumber(fadeIn) || !isNumber(fadeOut) || fadeIn < minFade || fadeIn > maxFade ||
        fadeOut < minFade || fadeOut > maxFade)
        return QStringLiteral("a fade lasts between %1 and %2 ms").arg(minFade).arg(maxFade);
    if (quality < minQuality || quality > maxQuality)
        return QStringLiteral("the quality must be between %1 and %2").arg(minQuality).arg(maxQuality);
    if (flacLevel < minFlacLevel || flacLevel > maxFlacLevel)
        return QStringLiteral("the FLAC compression level must be between %1 and %2")
            .arg(minFlacLevel)
            .arg(maxFlacLevel);
    // Tested even when loop is off, so a crossfade out of range is a fault in either case.
    if (!isNumber(loopCrossfade) || loopCrossfade < minLoopCrossfade || loopCrossfade > maxLoopCrossfade)
        return QStringLiteral("the loop's crossfade lasts between %1 and %2 ms").arg(minLoopCrossfade).arg(maxLoopCrossfade);
    return {};
}

// Sets the fields that leave the samples alone back to their defaults and compares the rest. A
// field added to the struct thus counts as changing the sound until it is reset here.
// loopCrossfade is deliberately not among them, since a crossfade mixes the end into the start.
bool PTExportOptions::keepsSound() const {
    PTExportOptions plain = *this;
    const PTExportOptions defaults;
    plain.quality = defaults.quality;
    plain.flacLevel = defaults.flacLevel;
    plain.tags = defaults.tags;
    plain.title = defaults.title;
    plain.comment = defaults.comment;
    plain.tagsInEveryType = defaults.tagsInEveryType;
    plain.loop = defaults.loop; // loop points alone leave the samples as they are
    return plain == defaults;
}

bool PTExportOptions::typeHoldsTags(const SRAudioFileType& type) {
    const AudioFileTypeID id = type.fileTypeID();
    return id == kAudioFileFLACType || id == kAudioFileMP3Type || id == kAudioFileOggVorbisType ||
           id == kAudioFileOggOpusType;
}

bool PTExportOptions::typeHoldsLoops(const SRAudioFileType& type) {
    const AudioFileTypeID id = type.fileTypeID();
    // W64 has a place for a sampler chunk in principle, but no reader looks for one there (and
    // libsndfile writes none): a loop there would be one in name only.
    return id == kAudioFileWAVEType || id == kAudioFileAIFFType;
}

// Expects the type to be the one that will be written; the answer is empty when both the values
// and the type allow the export.
QString PTExportOptions::checkForType(const SRAudioFileType& type) const {
    if (QString fault = check(); !fault.isEmpty()) return fault;
    const QString name = QString::fromStdString(type.name());
    if (loop && !typeHoldsLoops(type))
        return QStringLiteral("%1 files hold no loop points that players read; WAV and AIFF do").arg(name);
    const std::vector<int> rates = ratesOfType(type);
    // An empty list means that the codec sets no limit, so it must not be searched as if it
    // allowed nothing. For MP3 at 96000 Hz the list ends at 48000, and the message names all nine
    // rates.
    if (!rates.empty() && std::find(rates.begin(), rates.end(), samplingRate) == rates.end()) {
        QStringList list;
        for (int r : rates)
            list << QString::number(r);
        return QStringLiteral("%1 cannot be written at %2 Hz; it takes %3 Hz")
            .arg(name)
            .arg(samplingRate)
            .arg(list.join(QStringLiteral(", ")));
    }
    // With zero bits the type picks its own depth, so there is nothing to refuse.
    if (bits != 0) {
        const std::vector<Depth> depths = depthsOfType(type);
        if (std::find(depths.begin(), depths.end(), Depth{bits, isFloat}) == depths.end()) {
            QStringList list;
            for (const Depth& d : depths)
                list << depthTitle(d);
            // A type without any depth, such as a lossy one, gets its own wording, as there is
            // nothing to list as an alternative.
            return list.isEmpty()
                       ? QStringLiteral("%1 cannot be written as %2; its codec sets the depth")
                             .arg(name, depthTitle({bits, isFloat}))
                       : QStringLiteral("%1 cannot be written as %2; it takes %3")
                             .arg(name, depthTitle({bits, isFloat}), list.join(QStringLiteral(", ")));
        }
    }
    return {};
}

std::vector<int> PTExportOptions::ratesOfType(const SRAudioFileType& type) {
    // The codecs' own limits: MPEG-1/2/2.5 layer III and Opus define only these rates.
    for (const auto& format : type.encodableFormats()) {
        // The first format with one of these two IDs decides for the whole type.
        if (format->formatID() == kMP3) return {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
        if (format->formatID() == kOpus) return {8000, 12000, 16000, 24000, 48000};
    }
    return {};
}

// A limited type shows its codec's full list, which can include rates missing from the usual ones,
// such as 12000 and 24000 Hz.
std::vector<int> PTExportOptions::usualRatesOfType(const SRAudioFileType& type) {
    const std::vector<int> only = ratesOfType(type);
    if (only.empty()) return kUsualRates;
    return only;
}

std::vector<PTExportOptions::Depth> PTExportOptions::depthsOfType(const SRAudioFileType& type) {
    std::vector<Depth> depths;
    for (const auto& format : type.encodableFormats()) {
        if (!hasDepth(*format)) continue;
        const Depth d = depthOf(*format);
        // All other fields keep their defaults, so check() can only object to the depth: 24-bit
        // passes, 20-bit fails and is dropped.
        PTExportOptions probe;
        probe.bits = d.bits, probe.isFloat = d.isFloat;
        // Odd depths (20-bit Apple Lossless) are not offered; the same depth in linear PCM is.
        if (probe.check().isEmpty() && std::find(depths.begin(), depths.end(), d) == depths.end())
            depths.push_back(d);
    }
    return depths;
}

QString PTExportOptions::depthTitle(const Depth& depth) {
    return depth.isFloat ? QStringLiteral("%1-bit float").arg(depth.bits)
                         : QStringLiteral("%1-bit").arg(depth.bits);
}

PTExportOptions::Depth PTExportOptions::defaultDepthOfType(const SRAudioFileType& type) {
    std::shared_ptr<SRAudioFormat> best = PTSoundExport::_findBestFormat(type.encodableFormats());
    // Zero bits is the same value that stands for "no choice" in the options; here it says that
    // the codec sets the depth.
    if (!best || !hasDepth(*best)) return {0, false};
    return depthOf(*best);
}

std::shared_ptr<SRAudioFormat> PTExportOptions::fileFormatForType(const SRAudioFileType& type) const {
    const auto formats = type.encodableFormats();
    std::shared_ptr<SRAudioFormat> chosen;
    if (bits == 0) {
        chosen = PTSoundExport::_findBestFormat(formats);
    } else {
        // The first match wins, so the order of the type's formats decides between several of
        // equal depth.
        for (const auto& format : formats)
            if (hasDepth(*format) && depthOf(*format) == Depth{bits, isFloat}) {
                chosen = format;
                break;
            }
    }
    if (!chosen) return nullptr;
    // The channel count and rate go in unchecked, and a negative count would become a huge
    // unsigned one, so the options should have passed checkForType() first.
    PTSoundExport::makePacked(*chosen, UInt32(channels));
    chosen->setSamplingRate(samplingRate);
    return chosen;
}

// 16-bit FLAC counts as well as 16-bit PCM; 24-bit, floating-point and lossy formats do not.
bool PTExportOptions::reducesToFewBits(const SRAudioFormat& format) {
    return hasDepth(format) && !depthOf(format).isFloat && format.bitsPerChannel() <= 16;
}

// The keys must match those in load(). Values are written as they are; load() does the checking.
void PTExportOptions::save(QSettings& settings) const {
    settings.beginGroup(QStringLiteral("export"));
    settings.setValue(QStringLiteral("samplingRate"), samplingRate);
    settings.setValue(QStringLiteral("channels"), channels);
    settings.setValue(QStringLiteral("bits"), bits);
    settings.setValue(QStringLiteral("float"), isFloat);
    settings.setValue(QStringLiteral("dither"), dither);
    // The level is stored as a word, so reordering the enum does not change the meaning of
    // settings already saved.
    settings.setValue(QStringLiteral("level"), level == Level::Peak       ? QStringLiteral("peak")
                                               : level == Level::Loudness ? QStringLiteral("loudness")
                                                                          : QStringLiteral("none"));
    settings.setValue(QStringLiteral("ceiling"), ceiling);
    settings.setValue(QStringLiteral("loudness"), loudness);
    settings.setValue(QStringLiteral("fadeIn"), fadeIn);
    settings.setValue(QStringLiteral("fadeOut"), fadeOut);
    settings.setValue(QStringLiteral("quality"), quality);
    settings.setValue(QStringLiteral("flacLevel"), flacLevel);
    settings.setValue(QStringLiteral("tags"), tags);
    settings.setValue(QStringLiteral("comment"), comment);
    settings.setValue(QStringLiteral("loop"), loop);
    settings.setValue(QStringLiteral("loopCrossfade"), loopCrossfade);
    settings.endGroup();
}

// Works in two passes: first each value is read, with its default standing in for a missing or
// unreadable one, then values outside the limits are replaced. The title and tagsInEveryType are
// not stored and come back as defaults.
PTExportOptions PTExportOptions::load(QSettings& settings) {
    const PTExportOptions defaults;
    PTExportOptions o;
    settings.beginGroup(QStringLiteral("export"));
    auto number = [&](const char* key, double fallback) {
        bool ok = false;
        const double v = settings.value(QLatin1String(key)).toDouble(&ok);
        return ok && std::isfinite(v) ? v : fallback;
    };
    o.samplingRate = int(number("samplingRate", defaults.samplingRate));
    o.channels = int(number("channels", defaults.channels));
    o.bits = int(number("bits", defaults.bits));
    o.isFloat = settings.value(QStringLiteral("float"), defaults.isFloat).toBool();
    o.dither = settings.value(QStringLiteral("dither"), defaults.dither).toBool();
    const QString level = settings.value(QStringLiteral("level")).toString();
    // A missing or unknown word gives None.
    o.level = level == QLatin1String("peak")       ? Level::Peak
              : level == QLatin1String("loudness") ? Level::Loudness
                                                   : Level::None;
    o.ceiling = number("ceiling", defaults.ceiling);
    o.loudness = number("loudness", defaults.loudness);
    o.fadeIn = number("fadeIn", defaults.fadeIn);
    o.fadeOut = number("fadeOut", defaults.fadeOut);
    o.quality = int(number("quality", defaults.quality));
    o.flacLevel = int(number("flacLevel", defaults.flacLevel));
    o.tags = settings.value(QStringLiteral("tags"), defaults.tags).toBool();
    o.comment = settings.value(QStringLiteral("comment"), defaults.comment).toString();
    o.loop = settings.value(QStringLiteral("loop"), defaults.loop).toBool();
    o.loopCrossfade = number("loopCrossfade", defaults.loopCrossfade);
    settings.endGroup();

    // Each value that is out of range on its own falls back alone.
    auto keepIf = [&](auto PTExportOptions::*field, const PTExportOptions& probe) {
        if (!probe.check().isEmpty()) o.*field = defaults.*field;
    };
    // Only the one field differs from the defaults, so a fault found by check() belongs to it
    // alone. With a stored rate of 500000 and a ceiling of -3, the rate returns to 44100 and the
    // ceiling stays.
    auto probeOf = [&](auto PTExportOptions::*field) {
        PTExportOptions probe = defaults;
        probe.*field = o.*field;
        return probe;
    };
    // Each field that check() limits needs its turn here. The switches, the level and the comment
    // have no invalid values and are left out.
    keepIf(&PTExportOptions::samplingRate, probeOf(&PTExportOptions::samplingRate));
    keepIf(&PTExportOptions::channels, probeOf(&PTExportOptions::channels));
    {
        // Bits and isFloat are probed together because neither can be judged alone: 64 would fail
        // beside the default isFloat of false. A stored 16 with float fails as a pair, and both
        // return to their defaults.
        PTExportOptions probe = defaults;
        probe.bits = o.bits;
        probe.isFloat = o.isFloat;
        if (!probe.check().isEmpty()) o.bits = defaults.bits, o.isFloat = defaults.isFloat;
    }
    keepIf(&PTExportOptions::ceiling, probeOf(&PTExportOptions::ceiling));
    keepIf(&PTExportOptions::loudness, probeOf(&PTExportOptions::loudness));
    keepIf(&PTExportOptions::fadeIn, probeOf(&PTExportOptions::fadeIn));
    keepIf(&PTExportOptions::fadeOut, probeOf(&PTExportOptions::fadeOut));
    keepIf(&PTExportOptions::quality, probeOf(&PTExportOptions::quality));
    keepIf(&PTExportOptions::flacLevel, probeOf(&PTExportOptions::flacLevel));
    keepIf(&PTExportOptions::loopCrossfade, probeOf(&PTExportOptions::loopCrossfade));
    return o;
}
