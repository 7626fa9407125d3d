#pragma once
// How a sound is written beyond its file type: sampling rate, channels, sample depth, dither,
// level (none, a true-peak ceiling, or a loudness target under a true-peak ceiling) and short
// fades at the ends. The save panel and pebbletone-render share these, their limits and their
// checks; the panel remembers them between runs (QSettings).
//
// The defaults (44100 Hz, mono, the type's deepest format up to 32 bits, no level change, no
// fades) write the sound exactly as it was created.
//
// Threads: any; QSettings as Qt allows.

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "sonarith/files/SRAudioFileType.h"
#include "sonarith/files/SRAudioFormat.h"

class QSettings;

struct PTExportOptions {
    enum class Level { None, Peak, Loudness };

    static constexpr int minSamplingRate = 8000;
    static constexpr int maxSamplingRate = 192000;
    static constexpr double minCeiling = -60.0, maxCeiling = 0.0;   // dBFS, true peak
    static constexpr double minLoudness = -60.0, maxLoudness = 0.0; // LUFS
    static constexpr double minFade = 0.0, maxFade = 1000.0;        // milliseconds
    // Lossy types (MP3, Ogg Vorbis, Opus): 0 (smallest) to 10 (best), a variable bit rate; for MP3
    // quality q is LAME's VBR setting V(9 - 0.9 q), V9 to V0. FLAC: compression level 0 (fastest)
    // to 8 (smallest), the same samples at every level.
    static constexpr int minQuality = 0, maxQuality = 10;
    static constexpr int minFlacLevel = 0, maxFlacLevel = 8;
    static constexpr double minLoopCrossfade = 0.0, maxLoopCrossfade = 500.0; // milliseconds
    static constexpr const char* software = "Pebbletone";

    int samplingRate = 44100;
    int channels = 1;
    // 0: the type's deepest format up to 32 bits (as without options); else 8, 16, 24, 32 or 64.
    int bits = 0;
    bool isFloat = false;
    // Triangular dither when the samples are reduced to 16 or 8 bits.
    bool dither = true;
    Level level = Level::None;
    double ceiling = -1.0;              // dBFS true peak: the target of Peak, the limit of Loudness
    double loudness = -16.0;            // LUFS, integrated (see PTExportProcessing for short sounds)
    double fadeIn = 0.0, fadeOut = 0.0; // milliseconds
    int quality = 10;  // lossy types; 10: MP3 V0, the best variable bit rate (PTSoundExport::encoderQualityFor)
    int flacLevel = 4; // FLAC
    // Tags, written where the type holds them in a tag block (FLAC, Ogg Vorbis, Opus: Vorbis
    // comments; MP3: ID3v2.4), through TagLib in UTF-8: the title (the project's name, given by the
    // caller, not remembered), the software ("Pebbletone <version>") and the comment. WAV and AIFF
    // stay without tags unless tagsInEveryType asks for them (the save panel does for WAV when
    // its Tags switch is on), their bytes otherwise as plain as strict readers expect.
    bool tags = true;
    QString title;
    QString comment;
    // Tags in WAV and AIFF as well (WAV's LIST INFO chunk, AIFF's text chunks): variations carry
    // their seed in the comment whatever the type.
    bool tagsInEveryType = false;
    // Loop points around the whole sound as written (WAV's sampler chunk, AIFF's markers and
    // instrument chunk), for types that hold them (loopTypeHolds). With a crossfade, the last
    // loopCrossfade milliseconds are mixed into the start (equal power) and the sound ends before
    // them, so that its end runs on into its start; the sound is that much shorter.
    bool loop = false;
    double loopCrossfade = 0.0;

    bool operator==(const PTExportOptions&) const = default;
    // Whether the samples written are those of the plain export (no option changes the sound;
    // quality, FLAC level and tags may differ).
    bool keepsSound() const;
    // Whether the type holds the tags written (see `tags`).
    static bool typeHoldsTags(const sonarith::SRAudioFileType& type);
    // Whether the type holds loop points that readers find (WAV, AIFF).
    static bool typeHoldsLoops(const sonarith::SRAudioFileType& type);

    // The first fault of values that no type could take ("the sampling rate must be between 8000
    // and 192000 Hz"); empty when there is none.
    QString check() const;
    // The same, and then what the type cannot take (a depth it lacks, a rate its codec refuses).
    QString checkForType(const sonarith::SRAudioFileType& type) const;

    // The rates a type's codec takes, when it takes only some (MP3, Opus); empty: any in range.
    static std::vector<int> ratesOfType(const sonarith::SRAudioFileType& type);
    // The usual rates that the type takes, for menus.
    static std::vector<int> usualRatesOfType(const sonarith::SRAudioFileType& type);

    // One depth a type can write: bits and whether floating point. The list has each once, in the
    // type's order; it is empty for lossy types (their depth is the codec's business).
    struct Depth {
        int bits;
        bool isFloat;
        bool operator==(const Depth&) const = default;
    };
    static std::vector<Depth> depthsOfType(const sonarith::SRAudioFileType& type);
    // "16-bit", "32-bit float".
    static QString depthTitle(const Depth& depth);
    // The depth written without a choice: that of the type's deepest format up to 32 bits.
    static Depth defaultDepthOfType(const sonarith::SRAudioFileType& type);

    // The file format for these options: the type's first encodable format of the chosen depth
    // (or the default choice), packed with the chosen channels at the chosen rate. Null when the
    // type has no such depth.
    std::shared_ptr<sonarith::SRAudioFormat> fileFormatForType(const sonarith::SRAudioFileType& type) const;
    // Whether the samples are rounded to 16 bits or fewer in that format (where dither applies).
    static bool reducesToFewBits(const sonarith::SRAudioFormat& format);

    // Stored under "export/..."; values out of range or unreadable fall back to the defaults.
    void save(QSettings& settings) const;
    static PTExportOptions load(QSettings& settings);
};
