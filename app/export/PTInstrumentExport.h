#pragma once
// A project as a sampler instrument: its sound created at sampled keys of the MIDI keyboard, each
// key's sound with its middle frequency on the key's pitch (equal temperament, A4 = key 69 =
// 440 Hz; the pitch canvas bends around it as usual), each written as a file of its own, and an SFZ
// file that maps every key of the range to the nearest sampled key below or above, played at the
// key's pitch from it. With the loop option the files carry their loop points and the SFZ file
// says the same.
//
// Threads: any; a project that nobody changes meanwhile may be exported on a worker thread.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/PTExportOptions.h"
#include "export/PTExportProcessing.h"
#include "model/PTProjectModel.h"

namespace sonarith {
class SRAudioFileType;
class SRAudioFormat;
} // namespace sonarith

namespace PTInstrumentExport {

// The keys a sample may be made at: those whose pitch the project's pitch range reaches (20 Hz
// and up) up to the keyboard's last key.
inline constexpr int lowestKey = 16, highestKey = 127;
inline constexpr int maxEvery = 12;

// A sampled key and the keys it plays.
struct Zone {
    int key = 0;
    int lowKey = 0, highKey = 0;
};

// The fault of a range of keys and a sampling step ("…"), empty when they can be used.
QString checkKeys(int lowKey, int highKey, int every);
// The sampled keys from lowKey up every `every` keys (the last one at or below highKey), each
// playing the keys nearest to it; the first reaches down to lowKey and the last up to highKey.
std::vector<Zone> zones(int lowKey, int highKey, int every);
// The project's pitch (octaves about 80 Hz) that puts the middle frequency on the key.
double pitchForKey(int key);
// "C4" for key 60, "F#2" for key 42.
QString noteName(int key);

// A written sample: its zone, its file name (in the instrument's folder) and its length in frames.
struct Sample {
    Zone zone;
    QString fileName;
    uint64_t frames = 0;
};
// The SFZ text: one region per sample, its key range, root key and, with loop, its loop over the
// whole file.
QString sfzText(const QString& title, const std::vector<Sample>& samples, bool loop);

// The file name of a zone's sample: NAME_KEY.EXT (NAME_060.wav).
QString sampleFileName(const QString& name, int key, const QString& extension);
// Writes the zone's sample into `folder` (the project's sound at the key's pitch, titled with the
// note's name); raises what PTSoundExport raises.
Sample writeSample(const PTProjectModel& project, const Zone& zone, const QString& folder,
                   const QString& name, const sonarith::SRAudioFileType& fileType,
                   const PTExportOptions& options, const sonarith::SRAudioFormat* fileFormat = nullptr,
                   PTExportProcessing::Result* result = nullptr);
// Writes NAME.sfz into `folder`, whole or not at all; "AudioFileException" when it cannot.
// Returns its path.
QString writeSfz(const QString& folder, const QString& name, const QString& title,
                 const std::vector<Sample>& samples, bool loop);

// Writes the instrument into `folder`: NAME_KEY.EXT for every zone (NAME_060.wav) and NAME.sfz.
// progress(index, count, path) after each file. Raises what PTSoundExport raises, and
// "AudioFileException" when the SFZ file cannot be written; a sound that cannot be made raises
// std::bad_alloc. Returns each sample's export result, in key order.
std::vector<PTExportProcessing::Result>
write(const PTProjectModel& project, const QString& folder, const QString& name,
      const std::vector<Zone>& zones, const sonarith::SRAudioFileType& fileType,
      const PTExportOptions& options, const sonarith::SRAudioFormat* fileFormat = nullptr,
      const std::function<void(int index, int count, const QString& path)>& progress = {});

} // namespace PTInstrumentExport
