// pebbletone-render: creates the sound of Pebbletone projects without a window and writes each as
// an audio file, the way the sound block's save button writes it.
//
//   pebbletone-render PROJECT OUTPUT [PROJECT OUTPUT ...] [OPTIONS]
//   pebbletone-render --out-dir DIR PROJECT [PROJECT ...] [OPTIONS]   (see --help)
//   pebbletone-render --list-types
//   pebbletone-render --variations N [--seed S] [--pattern P] [--out-dir DIR] PROJECT [OPTIONS]
//   pebbletone-render --sfz [--keys LOW-HIGH] [--every N] [--out-dir DIR] PROJECT [OPTIONS]
//
// Exit status: 0 when every sound was written, 1 when a project could not be read or a file not
// written (the others are still rendered), 2 for a bad command line (nothing is rendered), 3 when
// every file was written but --lufs could not level one of them (below the loudness gate), unless
// --allow-unlevelled is given.
#include <QCoreApplication>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/Coding.h"
#include "export/PTAudioFileTypeNames.h"
#include "export/PTExportOptions.h"
#include "export/PTInstrumentExport.h"
#include "export/PTSoundExport.h"
#include "export/PTWavetableExport.h"
#include "synthesis/PTSoundParameters.h"
#include "synthesis/PTSynthesizerArray.h"
#include "model/PTProjectModel.h"
#include "variations/PTVariations.h"
#include "sonarith/units/SonarithStatus.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {

using FileTypes = std::vector<std::shared_ptr<SRAudioFileType>>;

// The adjacent literals join into one string that --help prints to stdout. The ranges and defaults
// stated here are plain text: the checks sit in parseArguments, main and the export classes it
// calls, and the defaults in Options and PTExportOptions, so a changed limit or default has to be
// changed here as well.
const char* const usage =
    "usage: pebbletone-render PROJECT OUTPUT [PROJECT OUTPUT ...] [OPTIONS]\n"
    "       pebbletone-render --out-dir DIR PROJECT [PROJECT ...] [OPTIONS]\n"
    "       pebbletone-render --list-types\n"
    "       pebbletone-render --variations N [--seed S] [--pattern P] [--out-dir DIR] PROJECT\n"
    "       pebbletone-render --sfz [--keys LOW-HIGH] [--every N] [--out-dir DIR] PROJECT\n"
    "Creates the sound of each project as its window's create button does and writes it as an\n"
    "audio file. The type follows OUTPUT's extension unless --type names one (by name, code or\n"
    "extension; with --out-dir the default is WAV). Without options the file is the sound as\n"
    "created: 44100 Hz, mono, the type's deepest sample format up to 32 bits.\n"
    "\n"
    "Options:\n"
    "  --type TYPE        the file type (see --list-types)\n"
    "  --rate HZ          sampling rate, 8000 to 192000 (MP3 and Opus take only their codec's rates)\n"
    "  --channels N       1 (mono) or 2 (stereo, the sound on both)\n"
    "  --bits N           sample depth: 8, 16, 24, 32, or 64 (floating point); Nf or a codec code\n"
    "                     as --list-types shows them\n"
    "  --float            floating-point samples (32 bits unless --bits says 64)\n"
    "  --dither           triangular dither when the depth is 16 bits or fewer (the default)\n"
    "  --no-dither        no dither\n"
    "  --peak DBFS        normalise the true peak to DBFS (-60 to 0); with --lufs, the ceiling\n"
    "  --lufs TARGET      normalise the loudness to TARGET LUFS (-60 to 0) under a true-peak\n"
    "                     ceiling (-1 dBFS unless --peak gives one); a sound shorter than 400 ms\n"
    "                     is measured as one block spanning every sample of it. A sound with no\n"
    "                     400 ms block above -70 LUFS (the gate) cannot be measured: it is\n"
    "                     written at its own level (lowered only to the ceiling), a warning\n"
    "                     names it and the exit status is 3\n"
    "  --allow-unlevelled such sounds are written as they are with a warning, exit status 0\n"
    "  --fade MS          fade in and out over MS milliseconds (0 to 1000)\n"
    "  --quality Q        MP3, Ogg Vorbis and Opus: 0 (smallest) to 10 (best), a variable bit\n"
    "                     rate; for MP3, LAME's VBR setting V(9-0.9*Q): V9 to V0. Default 10 (V0).\n"
    "                     With --peak or --lufs, a lossy file is decoded and measured again and,\n"
    "                     where the codec lifted its true peak above the ceiling, encoded lower\n"
    "  --flac-level N     FLAC compression level, 0 (fastest) to 8 (smallest); the samples are\n"
    "                     the same at every level. Default 4\n"
    "  --title TEXT       the title tag (default: the project's file name without extension)\n"
    "  --comment TEXT     a comment tag (default: none)\n"
    "  --no-tags          no tags. Tags (title, software \"Pebbletone VERSION\", comment, in\n"
    "                     UTF-8) go into FLAC, Ogg Vorbis and Opus files (Vorbis comments) and MP3\n"
    "                     files (ID3v2.4); WAV and AIFF get none\n"
    "  --out-dir DIR      write PROJECT.EXT files into DIR (with --lufs: a set at one loudness)\n"
    "  --list-types       show the types and their depths\n"
    "\n"
    "Variations: N (1 to 999) mutated versions of PROJECT: new nodes for every random block,\n"
    "line and sine values moved within --mutation percent of their range; locked blocks stay.\n"
    "Variation i uses seed S + i - 1, written into the file's comment tag (also in WAV and\n"
    "AIFF: WAV's LIST INFO chunk); --variations 1 --seed with that seed makes the file again,\n"
    "bit for bit.\n"
    "  --variations N     how many (writes into --out-dir, default the current folder)\n"
    "  --seed S           the first seed, 0 to 18446744073709551615 (default: a random one)\n"
    "  --pattern P        file names: {n} is the number (01, 02, ...), {seed} the seed\n"
    "                     (default: the project's name and _{n}); the type's extension follows\n"
    "  --mutation PCT     how far line and sine values move, 0 to 100 percent (default 10)\n"
    "\n"
    "  --wavetable        write the wave form canvas alone as a wavetable: one period as a\n"
    "                     single cycle in a 32-bit float WAV file (the cycle length marked as\n"
    "                     wavetable synthesizers read it); only WAV, no other export options\n"
    "  --cycle N          the wavetable's cycle: 256, 512, 1024, 2048 (default) or 4096 samples\n"
    "  --loop             loop points around the sound (WAV's sampler chunk, AIFF's markers; other\n"
    "                     types are refused), and the join reported: each step of the sound is\n"
    "                     compared with the mean of its neighbours, and the join's departure\n"
    "                     beyond the largest within the sound is given; 0 is seamless\n"
    "  --loop-crossfade MS  with --loop: crossfade the end into the start over MS (0 to 500)\n"
    "\n"
    "Instruments: --sfz writes PROJECT as a sampler instrument into --out-dir (default the\n"
    "current folder): the sound made at every Nth key, each with its middle frequency on the key's\n"
    "pitch (A4 = key 69 = 440 Hz), as NAME_KEY.EXT files (NAME_060.wav), and NAME.sfz, which plays\n"
    "every key of the range from the nearest sample. With the export options (--rate, --bits,\n"
    "--lufs, --loop ...) for every sample; with --loop the loop points are in the files and in\n"
    "the SFZ file.\n"
    "  --sfz              write an instrument\n"
    "  --keys LOW-HIGH    the keys, 16 to 127 (default 36-96; 60 is middle C)\n"
    "  --every N          a sample every N keys, 1 to 12 (default 3)\n"
    "Values out of range are refused (exit status 2) and nothing is written.\n"
    "Exit status: 0 when every file was written, 1 when a project could not be read or a file\n"
    "not written, 2 for a bad command line, 3 when --lufs could not level a sound (see there).\n";

// Converts the text to the encoding of the user's locale and writes it with one newline. The byte
// array from toLocal8Bit is a temporary that lives to the end of the full expression, so its
// constData pointer is still valid while fputs reads it. Don't split it into a stored pointer.
void printLine(FILE* stream, const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
}

// Puts the program's name in front and writes to stderr, which keeps errors and warnings apart
// from the progress and report lines on stdout. It ends nothing: the caller chooses the return
// value or exit status.
void fail(const QString& text) { printLine(stderr, QStringLiteral("pebbletone-render: ") + text); }

// Reads the code from its highest byte down, so 0x57415645 gives the bytes 0x57, 0x41, 0x56, 0x45
// and the text "WAVE". A zero byte ends the text early, so a code of 0 gives an empty string.
QString fourCharCode(uint32_t code) {
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        if (c == 0) break;
        text += QLatin1Char(c);
    }
    // Codes shorter than four letters are padded with blanks. Trimming them lets a user type the
    // letters alone, and lets the comparisons in findType and depthLabel succeed without the
    // padding.
    return text.trimmed();
}

// Keeps the order in which the type lists its extensions. That order matters: main takes the first
// one for the files it names itself, and an empty list makes its value(0) an empty string.
QStringList extensionsOf(const SRAudioFileType& type) {
    QStringList list;
    for (const std::string& e : type.extensions()) list << QString::fromStdString(e);
    return list;
}

// How --list-types names a format and --bits picks it: linear PCM by its bits ("16", "32f" for
// floating point), lossless codecs by their bits ("24"), other codecs by their code ("ulaw", "vorb").
QString depthLabel(const SRAudioFormat& format) {
    // The tests run from the most specific to the least: linear PCM first, then the two lossless
    // codecs, then the bare code. A PCM format of 32 bits with the float flag becomes "32f", and
    // without the flag "32".
    const uint32_t id = format.formatID();
    if (id == kAudioFormatLinearPCM)
        return QString::number(format.bitsPerChannel()) +
               ((format.flags() & kAudioFormatFlagIsFloat) ? QStringLiteral("f") : QString());
    // A lossless format may leave its bits per channel at 0. It then falls through to the last
    // return and is labelled by its code, "flac" or "alac", instead of a meaningless "0".
    if ((fourCharCode(id) == QLatin1String("flac") || fourCharCode(id) == QLatin1String("alac")) &&
        format.bitsPerChannel() != 0)
        return QString::number(format.bitsPerChannel());
    return fourCharCode(id);
}

// Formats that differ in something other than depth share a label, so repeats are dropped and the
// first position is kept: labels 16, 16, 24 give "16 24". The result is used for --list-types and
// for the message that refuses an unsuitable --bits.
QStringList depthsOf(const SRAudioFileType& type) {
    QStringList depths;
    for (const auto& format : type.encodableFormats())
        if (!depths.contains(depthLabel(*format))) depths << depthLabel(*format);
    return depths;
}

// A type by its code ("WAVE"), its name or one of its extensions, any letter case.
std::shared_ptr<SRAudioFileType> findType(const FileTypes& types, const QString& text) {
    // Code and name are tried on each type in turn, and extensions are looked up after the whole
    // list has failed. A code or name therefore wins over an extension of the same spelling on
    // another type. The result can be null, which main tests before it uses the type.
    for (const auto& type : types)
        if (fourCharCode(type->fileTypeID()).compare(text, Qt::CaseInsensitive) == 0 ||
            QString::fromStdString(type->name()).compare(text, Qt::CaseInsensitive) == 0)
            return type;
    return fileTypeForExtension(types, text.toStdString());
}

// One project with the place its result goes, before the file type is settled. parseArguments
// fills it and main copies it into a Plan.
struct Job {
    QString project;
    // Its meaning depends on the mode: a complete file path for PROJECT OUTPUT pairs, a path
    // without extension for plain --out-dir, and just the folder for --variations and --sfz.
    QString output;
    // With --out-dir: the output is the folder and base name, the type's extension comes later.
    bool addExtension = false;
};

// What parseArguments found on the command line. After a successful parse jobs holds at least one
// entry unless listTypes is set, and exactly one with --variations or --sfz, which is what lets
// main use plans.front() in those modes.
struct Options {
    std::vector<Job> jobs;
    QString type;
    // Holds the text of --bits during parsing. A number is moved into exportOptions and this is
    // cleared, so after parsing a text left here is a codec's code that still has to be looked up
    // among the type's formats.
    QString bits;
    bool listTypes = false;
    PTExportOptions exportOptions;
    // Tells a rate the user asked for from the default with the same value. Main may move the
    // default to one the codec takes, but it leaves a given rate alone and lets the checks refuse
    // it.
    bool rateGiven = false;
    bool allowUnlevelled = false;
    // Absent means that the project's base name becomes the title. Present but empty is a choice
    // of its own and is passed on as an empty title.
    std::optional<QString> title;
    // --variations
    int variations = 0;
    // Optional because 0 is a valid seed: absence, not a special number, is what makes main draw a
    // random one.
    std::optional<uint64_t> seed;
    QString pattern;
    double mutation = 10.0; // percent
    // --sfz
    bool sfz = false;
    int lowKey = 36, highKey = 96, every = 3;
    // Set by --keys and by --every, so that either of them without --sfz can be refused even when
    // the value given equals the default.
    bool keysGiven = false;
    // --wavetable
    bool wavetable = false;
    uint32_t cycle = PTWavetableExport::defaultLength;
};

// A number for an option, or nothing (the reason is printed).
std::optional<double> numberFor(const char* option, const QString& text) {
    // The conversion takes a decimal point whatever the user's locale. It also accepts words such
    // as "nan" and "inf", so the result must be finite as well; the range tests and the casts to
    // int in parseArguments rely on that.
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        fail(QStringLiteral("%1: %2 is not a number").arg(QLatin1String(option), text));
        return std::nullopt;
    }
    return v;
}

// Parses the command line; nothing on a bad one (the reason is printed).
std::optional<Options> parseArguments(const QStringList& arguments) {
    // Parsing has two stages. The loop reads options in whatever order they come and checks each
    // value by itself. What depends on several options, such as the mode, the folder and the
    // pairing of projects with outputs, is settled after the loop, when nothing more can change
    // it.
    Options options;
    QString outDir;
    // Plain arguments are only collected here. Whether they are projects, or projects alternating
    // with outputs, depends on options that may still follow.
    QStringList positional;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Takes the next argument as the option's value and moves the loop's index past it, so
        // call it once for an option. It doesn't look at leading dashes, which is what lets
        // "--peak -3" work: "-3" is consumed here and not read as an argument of its own.
        auto value = [&](const char* option) -> std::optional<QString> {
            // An empty argument counts as missing. Options that accept an empty text, --title and
            // --comment, therefore read their value without this helper.
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                fail(QStringLiteral("%1 needs a value").arg(QLatin1String(option)));
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (a == QLatin1String("--type")) {
            auto v = value("--type");
            if (!v) return std::nullopt;
            options.type = *v;
        } else if (a == QLatin1String("--bits")) {
            auto v = value("--bits");
            if (!v) return std::nullopt;
            options.bits = *v;
        } else if (a == QLatin1String("--rate") || a == QLatin1String("--channels") ||
                   a == QLatin1String("--peak") || a == QLatin1String("--lufs") ||
                   a == QLatin1String("--fade") || a == QLatin1String("--quality") ||
                   a == QLatin1String("--flac-level")) {
            // The byte array keeps the option's name alive for the const char* that value and
            // numberFor take, so it has to outlast both calls.
            const QByteArray name = a.toLatin1();
            auto v = value(name.constData());
            if (!v) return std::nullopt;
            std::optional<double> n;
            // The words are turned into numbers here, "mono" into 1 and "stereo" into 2, and then
            // pass through the same checks as a number.
            if (a == QLatin1String("--channels") &&
                (*v == QLatin1String("mono") || *v == QLatin1String("stereo")))
                n = *v == QLatin1String("mono") ? 1 : 2;
            else
                n = numberFor(name.constData(), *v);
            if (!n) return std::nullopt;
            PTExportOptions& e = options.exportOptions;
            // The magnitude limit keeps the casts to int below in range: 44100 passes, 44100.5
            // fails because it has a fraction, and 1e10 fails because an int could not hold it.
            const bool whole = *n == std::floor(*n) && std::fabs(*n) < 1e9;
            if ((a == QLatin1String("--rate") || a == QLatin1String("--channels") || a == QLatin1String("--quality") ||
                 a == QLatin1String("--flac-level")) &&
                !whole) {
                fail(QStringLiteral("%1: %2 is not a whole number").arg(a, *v));
                return std::nullopt;
            }
            if (a == QLatin1String("--rate")) {
                e.samplingRate = int(*n);
                options.rateGiven = true;
            } else if (a == QLatin1String("--channels")) {
                e.channels = int(*n);
            } else if (a == QLatin1String("--peak")) {
                // The ceiling is stored in either case, but the level becomes Peak just when
                // nothing was chosen before. With --lufs later setting Loudness outright, "--lufs
                // -14 --peak -2" and "--peak -2 --lufs -14" both end as loudness -14 under a
                // ceiling of -2.
                e.ceiling = *n;
                if (e.level == PTExportOptions::Level::None) e.level = PTExportOptions::Level::Peak;
            } else if (a == QLatin1String("--lufs")) {
                e.loudness = *n;
                e.level = PTExportOptions::Level::Loudness;
            } else if (a == QLatin1String("--quality")) {
                e.quality = int(*n);
            } else if (a == QLatin1String("--flac-level")) {
                e.flacLevel = int(*n);
            } else {
                // This branch is --fade, the one name left over from the outer condition. A new
                // option added to that condition needs its own branch above, or its value would be
                // stored as a fade.
                e.fadeIn = e.fadeOut = *n;
            }
            // Checking after each option, not once at the end, lets the message name the option
            // and value at hand: the settings had passed every check made before this one.
            if (const QString fault = e.check(); !fault.isEmpty()) {
                fail(QStringLiteral("%1 %2: %3").arg(a, *v, fault));
                return std::nullopt;
            }
        } else if (a == QLatin1String("--variations") || a == QLatin1String("--mutation") ||
                   a == QLatin1String("--loop-crossfade")) {
            const QByteArray name = a.toLatin1();
            auto v = value(name.constData());
            if (!v) return std::nullopt;
            std::optional<double> n = numberFor(name.constData(), *v);
            if (!n) return std::nullopt;
            if (a == QLatin1String("--variations")) {
                // The range is tested before the cast, so int(*n) is exact. Zero stays reserved
                // for the absence of the option, because the later code takes variations > 0 as
                // the sign that this mode is on.
                if (*n != std::floor(*n) || *n < PTVariations::minCount || *n > PTVariations::maxCount) {
                    fail(QStringLiteral("--variations %1: give a whole number from %2 to %3")
                             .arg(*v)
                             .arg(PTVariations::minCount)
                             .arg(PTVariations::maxCount));
                    return std::nullopt;
                }
                options.variations = int(*n);
            } else if (a == QLatin1String("--mutation")) {
                if (*n < 0 || *n > 100) {
                    fail(QStringLiteral("--mutation %1: give 0 to 100 percent").arg(*v));
                    return std::nullopt;
                }
                // Kept in percent as typed. Main divides by 100 when it makes a variation, so the
                // default of 10 is passed on as 0.1.
                options.mutation = *n;
            } else {
                options.exportOptions.loopCrossfade = *n;
                if (const QString fault = options.exportOptions.check(); !fault.isEmpty()) {
                    fail(QStringLiteral("%1 %2: %3").arg(a, *v, fault));
                    return std::nullopt;
                }
            }
        } else if (a == QLatin1String("--seed")) {
            auto v = value("--seed");
            if (!v) return std::nullopt;
            bool ok = false;
            // Parsed as a 64-bit integer and not through numberFor: a double holds each whole
            // number exactly only up to 2^53, so large seeds would be rounded and a repeated run
            // would make a different sound.
            const qulonglong seed = v->trimmed().toULongLong(&ok, 10);
            if (!ok) {
                fail(QStringLiteral("--seed %1: give a whole number from 0 to 18446744073709551615").arg(*v));
                return std::nullopt;
            }
            options.seed = uint64_t(seed);
        } else if (a == QLatin1String("--pattern")) {
            auto v = value("--pattern");
            if (!v) return std::nullopt;
            if (const QString fault = PTVariations::checkPattern(*v); !fault.isEmpty()) {
                fail(QStringLiteral("--pattern %1: %2").arg(*v, fault));
                return std::nullopt;
            }
            options.pattern = *v;
        } else if (a == QLatin1String("--sfz")) {
            options.sfz = true;
        } else if (a == QLatin1String("--keys")) {
            auto v = value("--keys");
            if (!v) return std::nullopt;
            // Exactly two parts are required. "36-96" splits into 36 and 96, while "36" gives one
            // part and "-5-10" gives three. In both of those cases the flags stay false and the
            // general message is used instead of a range check.
            const QStringList ends = v->trimmed().split(QLatin1Char('-'));
            bool lowOk = false, highOk = false;
            const int low = ends.size() == 2 ? ends[0].toInt(&lowOk) : 0;
            const int high = ends.size() == 2 ? ends[1].toInt(&highOk) : 0;
            // The range is checked with a step of 1 because --every may come later or not at all.
            // Its own branch checks the step, so the two options can stand in either order.
            const QString fault = lowOk && highOk ? PTInstrumentExport::checkKeys(low, high, 1)
                                                  : QStringLiteral("give the keys as LOW-HIGH, such as 36-96");
            if (!fault.isEmpty()) {
                fail(QStringLiteral("--keys %1: %2").arg(*v, fault));
                return std::nullopt;
            }
            options.lowKey = low, options.highKey = high, options.keysGiven = true;
        } else if (a == QLatin1String("--every")) {
            auto v = value("--every");
            if (!v) return std::nullopt;
            bool ok = false;
            const int every = v->trimmed().toInt(&ok);
            // Checks the step alone by pairing it with a one-key range. Text that isn't a number
            // is passed as 0, below the smallest step of 1, so the same message covers both
            // mistakes.
            if (const QString fault = PTInstrumentExport::checkKeys(PTInstrumentExport::lowestKey,
                                                                    PTInstrumentExport::lowestKey, ok ? every : 0);
                !fault.isEmpty()) {
                fail(QStringLiteral("--every %1: %2").arg(*v, fault));
                return std::nullopt;
            }
            options.every = every, options.keysGiven = true;
        } else if (a == QLatin1String("--wavetable")) {
            options.wavetable = true;
        } else if (a == QLatin1String("--cycle")) {
            auto v = value("--cycle");
            if (!v) return std::nullopt;
            bool ok = false;
            const uint32_t cycle = v->trimmed().toUInt(&ok);
            // Text that isn't a number is handed over as 0, which is none of the lengths the
            // option takes, so one check answers for bad text and for unsuitable numbers.
            if (const QString fault = PTWavetableExport::checkLength(ok ? cycle : 0); !fault.isEmpty()) {
                fail(QStringLiteral("--cycle %1: %2").arg(*v, fault));
                return std::nullopt;
            }
            options.cycle = cycle;
        } else if (a == QLatin1String("--loop")) {
            options.exportOptions.loop = true;
        } else if (a == QLatin1String("--title") || a == QLatin1String("--comment")) {
            // Text may be empty here: an empty title or comment writes none.
            if (i + 1 >= arguments.size()) {
                fail(QStringLiteral("%1 needs a value").arg(a));
                return std::nullopt;
            }
            if (a == QLatin1String("--title"))
                options.title = arguments[++i];
            else
                options.exportOptions.comment = arguments[++i];
        } else if (a == QLatin1String("--no-tags")) {
            options.exportOptions.tags = false;
        } else if (a == QLatin1String("--allow-unlevelled")) {
            options.allowUnlevelled = true;
        } else if (a == QLatin1String("--float")) {
            options.exportOptions.isFloat = true;
        } else if (a == QLatin1String("--dither") || a == QLatin1String("--no-dither")) {
            options.exportOptions.dither = a == QLatin1String("--dither");
        } else if (a == QLatin1String("--out-dir")) {
            auto v = value("--out-dir");
            if (!v) return std::nullopt;
            outDir = *v;
        } else if (a == QLatin1String("--list-types")) {
            options.listTypes = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Help ends the program from inside the parser, before a project is read. Since
            // arguments are taken in order, a mistake in front of --help is still reported first,
            // and whatever follows it is not looked at.
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (a.startsWith(QLatin1String("--"))) {
            fail(QStringLiteral("unknown option %1").arg(a));
            return std::nullopt;
        } else {
            positional << a;
        }
    }
    // --bits: a depth (8 to 64, "32f"), else a codec's code that picks its format directly.
    PTExportOptions& e = options.exportOptions;
    // Done after the loop because --float may come before or after --bits, and both decide the
    // sample format.
    if (!options.bits.isEmpty()) {
        QString digits = options.bits;
        bool isFloat = e.isFloat;
        // Works on a copy, so a codec's code that happens to end in f is still whole in
        // options.bits when the number test fails. For "32f" the copy becomes "32" and the float
        // flag is set.
        if (digits.endsWith(QLatin1Char('f'), Qt::CaseInsensitive)) digits.chop(1), isFloat = true;
        bool ok = false;
        const int bits = digits.toInt(&ok);
        // A number goes into the export options and the text is cleared, which leaves main to
        // choose the format from those options. "24" gives 24 bits, and "64" turns floating point
        // on by itself. "ulaw" isn't a number, so its text stays for formatForBits.
        if (ok) {
            e.bits = bits;
            e.isFloat = isFloat || bits == 64;
            options.bits.clear();
            if (const QString fault = e.check(); !fault.isEmpty()) {
                fail(QStringLiteral("--bits %1: %2").arg(digits, fault));
                return std::nullopt;
            }
        }
    }
    // Floating point without a depth means 32 bits. This has to follow the --bits step, or a depth
    // the user gave would not be known yet.
    if (e.isFloat && e.bits == 0) e.bits = 32;
    // Handled before the test for missing projects, since listing needs none. The options in front
    // of this point have still been checked, so a bad value is refused even here.
    if (options.listTypes) {
        if (!positional.isEmpty() || !outDir.isEmpty()) {
            fail(QStringLiteral("--list-types takes no projects"));
            return std::nullopt;
        }
        return options;
    }
    if (positional.isEmpty()) {
        fail(QStringLiteral("no project given (see --help)"));
        return std::nullopt;
    }
    // The wavetable is written without the export options, so settings that would have no effect
    // are refused instead of silently ignored. The file type isn't known yet; main checks that it
    // is WAV.
    if (options.wavetable && (options.variations > 0 || !options.bits.isEmpty() || options.rateGiven ||
                              !options.exportOptions.keepsSound() || options.exportOptions.loop ||
                              options.exportOptions.channels != 1)) {
        fail(QStringLiteral("--wavetable writes one period as it is: no variations or other export options"));
        return std::nullopt;
    }
    // --variations and --sfz write the files of one project into a folder (the current one unless
    // --out-dir names another).
    auto folderForOneProject = [&](const char* option) -> std::optional<QString> {
        if (positional.size() != 1) {
            fail(QStringLiteral("%1 takes one project (the files go into --out-dir)").arg(QLatin1String(option)));
            return std::nullopt;
        }
        // The current folder stands in for a missing --out-dir. The folder must already exist: it
        // is tested here, before anything is rendered, and isn't created.
        const QString folder = outDir.isEmpty() ? QStringLiteral(".") : outDir;
        if (!QFileInfo(folder).isDir()) {
            fail(QStringLiteral("%1: no such folder").arg(folder));
            return std::nullopt;
        }
        return folder;
    };
    if (options.keysGiven && !options.sfz) {
        fail(QStringLiteral("--keys and --every go with --sfz"));
        return std::nullopt;
    }
    // Comes before the rules for --variations, so a command line with both gets the message about
    // the conflict. Returning from here also skips the pairing of projects with outputs, where a
    // single project would count as one without an output.
    if (options.sfz) {
        if (options.variations > 0 || options.wavetable) {
            fail(QStringLiteral("--sfz writes an instrument: no --variations or --wavetable with it"));
            return std::nullopt;
        }
        const std::optional<QString> folder = folderForOneProject("--sfz");
        if (!folder) return std::nullopt;
        // The job carries the folder itself. Setting addExtension keeps main from refusing it as
        // "a folder, not an output file".
        options.jobs.push_back({positional[0], *folder, true});
        return options;
    }
    // The seed is tested for presence, not for its value, so "--seed 0" without --variations is
    // refused like other seeds.
    if (options.variations == 0 && (options.seed || !options.pattern.isEmpty())) {
        fail(QStringLiteral("--seed and --pattern go with --variations"));
        return std::nullopt;
    }
    if (options.variations > 0) {
        const std::optional<QString> folder = folderForOneProject("--variations");
        if (!folder) return std::nullopt;
        // The default is filled in here, after the rule above has used an empty pattern to mean
        // that none was given.
        if (options.pattern.isEmpty()) options.pattern = QFileInfo(positional[0]).completeBaseName();
        options.jobs.push_back({positional[0], *folder, true});
        return options;
    }
    if (!outDir.isEmpty()) {
        if (!QFileInfo(outDir).isDir()) {
            fail(QStringLiteral("%1: no such folder").arg(outDir));
            return std::nullopt;
        }
        // The output names are made once the type is known; they must not collide.
        QSet<QString> names;
        // Folders and the last extension drop out of the output name, so a/bell.x and b/bell.x
        // would both become "bell" and the second would overwrite the first. Such a list is
        // refused before any file is written. "kick.v2.x" keeps "kick.v2".
        for (const QString& project : positional) {
            const QString name = QFileInfo(project).completeBaseName();
            if (names.contains(name)) {
                fail(QStringLiteral("two projects named %1 would write the same file in %2").arg(name, outDir));
                return std::nullopt;
            }
            names.insert(name);
        }
        for (const QString& project : positional)
            options.jobs.push_back({project, QDir(outDir).filePath(QFileInfo(project).completeBaseName()), true});
        return options;
    }
    // An odd count leaves the last argument without a partner. With PROJECT OUTPUT PROJECT, the
    // third one is named in the message.
    if (positional.size() % 2 != 0) {
        fail(QStringLiteral("%1 has no output file (give PROJECT OUTPUT pairs, or --out-dir)").arg(positional.last()));
        return std::nullopt;
    }
    // The third member of Job keeps its default of false here, so main uses the output path as
    // written and tells the type from its extension.
    for (qsizetype i = 0; i < positional.size(); i += 2) options.jobs.push_back({positional[i], positional[i + 1]});
    return options;
}

// Writes one line for each type with tabs between code, name, extensions and depths, so other
// programs can split it. Several extensions are joined by commas and several depths by blanks. The
// 0 becomes the exit status.
int listTypes(const FileTypes& types) {
    for (const auto& type : types)
        printLine(stdout, QStringLiteral("%1\t%2\t%3\t%4")
                              .arg(fourCharCode(type->fileTypeID()), QString::fromStdString(type->name()),
                                   extensionsOf(*type).join(QLatin1Char(',')), depthsOf(*type).join(QLatin1Char(' '))));
    return 0;
}

// The file format for --bits: the type's first format of that label; a plain number also takes a
// floating-point format when there is no integer one ("64" on WAV). Null when the type has none.
std::shared_ptr<SRAudioFormat> formatForBits(const SRAudioFileType& type, const QString& bits) {
    // The wanted labels form the outer loop, so an exact match late in the list wins over a match
    // with an added "f" near its start. Swapping the loops would let the order of the formats
    // decide.
    const auto formats = type.encodableFormats();
    for (const QString& wanted : {bits, bits + QLatin1Char('f')})
        for (const auto& format : formats)
            if (depthLabel(*format).compare(wanted, Qt::CaseInsensitive) == 0) {
                // The listed format goes through makeMonoPacked before it is handed back, so
                // callers get one that is already prepared for the export. The channel count and
                // rate the user chose travel separately in PTExportOptions.
                PTSoundExport::makeMonoPacked(*format);
                return format;
            }
    return nullptr;
}

// What the export did beyond writing: a loudness it could not measure, a ceiling that held the
// loudness, the loop's join. Answers false when the sound was not levelled as asked.
bool reportResult(const QString& output, const PTExportOptions& options, const PTExportProcessing::Result& result) {
    // A sound below the gate ends the report here, so its ceiling and loop join are not printed.
    // The message goes to stderr as a warning, because the file has been written; the false answer
    // is what can lead to exit status 3.
    if (result.belowGate) {
        fail(QStringLiteral("warning: %1: the sound has no 400 ms block above the loudness gate of -70 LUFS, so it "
                            "cannot be brought to %2 LUFS; it is written at its own level")
                 .arg(output)
                 .arg(options.loudness));
        return false;
    }
    // Still answers true further down: a sound held back by the ceiling counts as levelled, since
    // the loudness was asked for under that ceiling.
    if (result.ceilingWon)
        printLine(stdout, QStringLiteral("%1: the true-peak ceiling of %2 dBFS holds the loudness below %3 LUFS")
                              .arg(output)
                              .arg(options.ceiling)
                              .arg(options.loudness));
    if (options.loop)
        printLine(stdout, QStringLiteral("%1: loop join %2 (0 is seamless; the join's step departs from its "
                                         "neighbours by %3, steps within the sound by up to %4)")
                              .arg(output)
                              .arg(result.loopJoin.excess(), 0, 'g', 6)
                              .arg(result.loopJoin.joinDeparture, 0, 'g', 6)
                              .arg(result.loopJoin.largestDeparture, 0, 'g', 6));
    return true;
}

} // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // One heap for every thread: the export's threads (measuring, encoding) allocate a little now
    // and then, and each with a heap of its own would keep what it freed, which a render that holds
    // one sound of up to hours in memory can do without.
    mallopt(M_ARENA_MAX, 1);
#endif
    // The application object has to exist before QCoreApplication::arguments() is called, which
    // gives the command line already decoded to QString.
    QCoreApplication application(argc, argv);
    std::optional<Options> options = parseArguments(QCoreApplication::arguments());
    // The parser has printed the reason, so only the status for a bad command line is left to
    // give.
    if (!options) return 2;

    FileTypes types;
    try {
        types = SRAudioFileType::encodableFileTypes();
    } catch (const SonarithException& e) {
        fail(QStringLiteral("cannot list the audio file types: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    if (options->listTypes) return listTypes(types);

    // Settle every job's type and format before rendering anything, so that a bad command line
    // writes nothing.
    std::shared_ptr<SRAudioFileType> givenType;
    // The assignment inside the condition is intended: a type is looked up just when --type was
    // given, and null from findType means that no type matches. Without --type, givenType stays
    // null and each job finds its own.
    if (!options->type.isEmpty() && !(givenType = findType(types, options->type))) {
        fail(QStringLiteral("unknown file type %1 (see --list-types)").arg(options->type));
        return 2;
    }
    // A job with everything settled that writing it needs. Each has its own export options,
    // because title and sampling rate can differ from one file to the next.
    struct Plan {
        Job job;
        std::shared_ptr<SRAudioFileType> type;
        std::shared_ptr<SRAudioFormat> format;
        PTExportOptions exportOptions;
    };
    std::vector<Plan> plans;
    // The job is copied because its output may get an extension below. Each pass either adds one
    // plan or ends the program, so afterwards plans matches jobs one for one.
    for (Job job : options->jobs) {
        std::shared_ptr<SRAudioFileType> type = givenType;
        if (!job.addExtension && (job.output.isEmpty() || QFileInfo(job.output).isDir())) {
            fail(QStringLiteral("%1: is a folder, not an output file").arg(job.output));
            return 2;
        }
        // Without --type, names the program makes itself get WAV, and a name the user wrote
        // decides by the part after its last dot: "mix.final.flac" asks for "flac".
        if (!type) {
            if (job.addExtension)
                type = findType(types, QStringLiteral("wav"));
            else
                type = fileTypeForExtension(types, QFileInfo(job.output).suffix().toStdString());
        }
        if (!type) {
            fail(QStringLiteral("%1: cannot tell the file type from the name; give --type (see --list-types)")
                     .arg(job.output));
            return 2;
        }
        // Asked here and not in the parser, since the type may come from the output's extension.
        // "--wavetable bell.x bell.flac" is refused at this point.
        if (options->wavetable && type->fileTypeID() != kAudioFileWAVEType) {
            fail(QStringLiteral("%1: a wavetable is written as a WAV file").arg(job.output));
            return 2;
        }
        // Variations and instruments name their files themselves; the output stays the folder.
        if (job.addExtension && options->variations == 0 && !options->sfz) job.output += QLatin1Char('.') + extensionsOf(*type).value(0);
        std::shared_ptr<SRAudioFormat> format;
        // Reached with a codec's code such as "ulaw", as numeric depths have been moved to the
        // export options. When a format is found it is passed to the writer as the one to use;
        // otherwise the writer gets a null pointer.
        if (!options->bits.isEmpty() && !(format = formatForBits(*type, options->bits))) {
            fail(QStringLiteral("%1 cannot be written with %2 bits; it takes %3")
                     .arg(QString::fromStdString(type->name()), options->bits, depthsOf(*type).join(QLatin1Char(' '))));
            return 2;
        }
        PTExportOptions exportOptions = options->exportOptions;
        // Set on this job's own copy, so the base name of one project doesn't carry over to the
        // next.
        exportOptions.title = options->title ? *options->title : QFileInfo(job.project).completeBaseName();
        // A type whose codec does not take 44100 Hz gets the next rate it takes, unless one is given.
        const std::vector<int> rates = PTExportOptions::ratesOfType(*type);
        if (!options->rateGiven && !rates.empty() &&
            std::find(rates.begin(), rates.end(), exportOptions.samplingRate) == rates.end()) {
            // Picks the first rate that isn't below the current one, or the last in the list when
            // all are lower; both rest on the list being in ascending order. With Opus and its
            // rates from 8000 to 48000, the default of 44100 becomes 48000. An empty list leaves
            // the rate as it is.
            const auto next = std::find_if(rates.begin(), rates.end(),
                                           [&](int r) { return r >= exportOptions.samplingRate; });
            exportOptions.samplingRate = next == rates.end() ? rates.back() : *next;
        }
        // Without a picked format the options are checked against the type as a whole. With one,
        // the depth is already settled by that format, so the general check and the test for loop
        // points are made separately, and checkForType supplies the wording of the refusal.
        if (!format) {
            if (const QString fault = exportOptions.checkForType(*type); !fault.isEmpty()) {
                fail(QStringLiteral("%1: %2").arg(job.output, fault));
                return 2;
            }
        } else if (const QString fault = exportOptions.check(); !fault.isEmpty()) {
            fail(QStringLiteral("%1: %2").arg(job.output, fault));
            return 2;
        } else if (exportOptions.loop && !PTExportOptions::typeHoldsLoops(*type)) {
            fail(QStringLiteral("%1: %2").arg(job.output, exportOptions.checkForType(*type)));
            return 2;
        }
        plans.push_back({job, type, format, exportOptions});
    }

    // From here on the command line has been accepted and files may be written. The special modes
    // come first, and each returns its own exit status.
    if (options->variations > 0) {
        const Plan& plan = plans.front();
        std::optional<PTProjectModel> project;
        try {
            project = PTProjectModel::fromFile(plan.job.project);
        } catch (const KeyedArchiveError& e) {
            fail(e.reason());
            return 1;
        }
        // Two draws of 32 bits fill the upper and lower half: 1 and 2 would give 1 * 2^32 + 2 =
        // 4294967298. The cast must come before the shift, because shifting a 32-bit value by 32
        // is undefined. Each progress line shows the seed in use, so a random run can be repeated
        // too.
        const uint64_t seed = options->seed ? *options->seed : (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
        const QString extension = extensionsOf(*plan.type).value(0);
        const int count = options->variations;
        int status = 0;
        bool unlevelled = false;
        for (int i = 1; i <= count; ++i) {
            // Each variation has a seed of its own, S + i - 1: with S = 7 the third uses 9.
            // Passing 9 with --variations 1 makes that one again without the two before it.
            const uint64_t s = PTVariations::seedOfVariation(seed, i);
            const QString output =
                QDir(plan.job.output).filePath(PTVariations::fileName(options->pattern, i, count, s, extension));
            try {
                const PTExportProcessing::Result result = PTVariations::writeVariation(
                    *project, s, options->mutation / 100.0, QFile::encodeName(output).toStdString(), *plan.type,
                    plan.exportOptions, plan.format.get());
                // The progress line: one per file as it is done.
                printLine(stdout, QStringLiteral("[%1/%2] %3 (seed %4)").arg(i).arg(count).arg(output).arg(s));
                // Stdout is usually held in a buffer when it goes to a pipe or file. Flushing here
                // lets a calling program see each finished file at once instead of many lines
                // late.
                std::fflush(stdout);
                if (!reportResult(output, plan.exportOptions, result)) unlevelled = true;
            } catch (const SonarithException& e) {
                fail(QStringLiteral("%1: could not be written: %2 (%3)")
                         .arg(output, QString::fromUtf8(e.what()), QString::fromStdString(e.name())));
                // A failed file is remembered and the loop goes on, so the remaining variations
                // are still written.
                status = 1;
            } catch (const std::bad_alloc&) {
                fail(QStringLiteral("%1: there is not enough memory for this sound").arg(plan.job.project));
                // Running out of memory ends the run at once, because the following variations
                // come from the same project. This handler must stay above the one for
                // std::exception, from which std::bad_alloc derives and which would otherwise
                // catch it.
                return 1;
            } catch (const std::exception& e) {
                fail(QStringLiteral("%1: could not be written: %2").arg(output, QString::fromUtf8(e.what())));
                status = 1;
            }
        }
        // A failure outranks a loudness that could not be reached: status 1 is returned even when
        // some sound was also unlevelled. Status 3 needs every file written, an unlevelled sound
        // and no --allow-unlevelled.
        return status != 0 ? status : unlevelled && !options->allowUnlevelled ? 3 : 0;
    }

    if (options->sfz) {
        const Plan& plan = plans.front();
        std::optional<PTProjectModel> project;
        try {
            project = PTProjectModel::fromFile(plan.job.project);
        } catch (const KeyedArchiveError& e) {
            fail(e.reason());
            return 1;
        }
        const QString name = QFileInfo(plan.job.project).completeBaseName();
        bool unlevelled = false;
        try {
            // The zones are made once and used twice: for writing, and below for the names in the
            // report.
            const auto zones = PTInstrumentExport::zones(options->lowKey, options->highKey, options->every);
            const auto results = PTInstrumentExport::write(
                *project, plan.job.output, name, zones, *plan.type, plan.exportOptions, plan.format.get(),
                [&](int i, int count, const QString& path) {
                    // Called back with the number, the total and the path of a file, so progress
                    // is shown during the one long call and not after it.
                    printLine(stdout, QStringLiteral("[%1/%2] %3").arg(i).arg(count).arg(path));
                    std::fflush(stdout);
                });
            // results and zones are read side by side, so the i-th result has to belong to the
            // i-th zone. The name is rebuilt with the key padded to three digits, "bell_060" for
            // key 60, and the report shows it without an extension.
            for (size_t i = 0; i < results.size(); ++i)
                if (!reportResult(QDir(plan.job.output).filePath(QStringLiteral("%1_%2").arg(name).arg(zones[i].key, 3, 10, QLatin1Char('0'))),
                                  plan.exportOptions, results[i]))
                    unlevelled = true;
        } catch (const SonarithException& e) {
            fail(QStringLiteral("%1: the instrument could not be written: %2 (%3)")
                     .arg(plan.job.project, QString::fromUtf8(e.what()), QString::fromStdString(e.name())));
            // The instrument is made by a single call, so an error ends it as a whole; there is no
            // next file to go on with, as there is for variations. The results are not reported
            // then.
            return 1;
        } catch (const std::bad_alloc&) {
            fail(QStringLiteral("%1: there is not enough memory for this sound").arg(plan.job.project));
            return 1;
        } catch (const std::exception& e) {
            fail(QStringLiteral("%1: the instrument could not be written: %2").arg(plan.job.project, QString::fromUtf8(e.what())));
            return 1;
        }
        return unlevelled && !options->allowUnlevelled ? 3 : 0;
    }

    int status = 0;
    bool unlevelled = false;
    if (options->wavetable) {
        for (const Plan& plan : plans) {
            try {
                // Just the wave form blocks of the project are needed. No sound is created, so its
                // duration plays no part here.
                const PTProjectModel project = PTProjectModel::fromFile(plan.job.project);
                PTWavetableExport::write(PTSynthesizableArray(project.waveFormBlocks), options->cycle,
                                         QFile::encodeName(plan.job.output).toStdString());
            } catch (const KeyedArchiveError& e) {
                fail(e.reason());
                // A project that can't be read, or a file that can't be written, sets the status
                // and the loop moves on to the next plan. No levelling takes place in this mode,
                // so status 3 can't occur.
                status = 1;
            } catch (const SonarithException& e) {
                fail(QStringLiteral("%1: could not be written: %2 (%3)")
                         .arg(plan.job.output, QString::fromUtf8(e.what()), QString::fromStdString(e.name())));
                status = 1;
            }
        }
        return status;
    }
    for (const Plan& plan : plans) {
        // The clip and the project are declared outside the try blocks because the writing below
        // needs both. They are renewed in each pass, so one sound is released before the next is
        // created.
        std::shared_ptr<PTAudioClip> clip;
        std::optional<PTProjectModel> project;
        try {
            project = PTProjectModel::fromFile(plan.job.project);
            // A sound that the export would make anew at the file's rate is made there from the
            // start: one clip in memory, not two.
            const uint32_t count = PTSoundParameters::sampleCountForDuration(project->duration);
            if (PTExportProcessing::createsAnew(count, PTSoundParameters::samplingRate, plan.exportOptions))
                clip = project->createSound(
                    plan.exportOptions.samplingRate,
                    PTExportProcessing::exactSampleCount(count, PTSoundParameters::samplingRate,
                                                         plan.exportOptions.samplingRate));
            else
                clip = project->createSound();
        } catch (const KeyedArchiveError& e) {
            fail(e.reason());
            status = 1;
            // Leaves this plan before the writing step, which therefore never meets a clip that
            // wasn't created. The other plans are still rendered.
            continue;
        } catch (const std::bad_alloc&) {
            fail(QStringLiteral("%1: there is not enough memory for this sound").arg(plan.job.project));
            status = 1;
            continue;
        }
        try {
            const std::string path = QFile::encodeName(plan.job.output).toStdString();
            // Lets the export ask for the sound again at another rate and length, made from the
            // project instead of converted from the clip. It refers to the local project, so it
            // must not be kept beyond this pass of the loop.
            const PTExportProcessing::Renderer renderer = [&](double rate, uint32_t count) {
                return project->createSound(rate, count);
            };
            // A null format leaves the choice to the type and the export options. The format,
            // options and type are those that were checked before the first render.
            const PTExportProcessing::Result result = PTSoundExport::writeAudioClip(
                *clip, path, *plan.type, plan.exportOptions, renderer, plan.format.get());
            if (!reportResult(plan.job.output, plan.exportOptions, result)) unlevelled = true;
        } catch (const SonarithException& e) {
            fail(QStringLiteral("%1: could not be written: %2 (%3)")
                     .arg(plan.job.output, QString::fromUtf8(e.what()), QString::fromStdString(e.name())));
            status = 1;
        } catch (const std::exception& e) {
            fail(QStringLiteral("%1: could not be written: %2").arg(plan.job.output, QString::fromUtf8(e.what())));
            status = 1;
        }
    }
    // The same ranking as for variations: 1 when some project or file failed, else 3 for an
    // unlevelled sound that wasn't allowed, else 0.
    return status != 0 ? status : unlevelled && !options->allowUnlevelled ? 3 : 0;
}
