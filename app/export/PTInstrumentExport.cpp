/*
 * Turns one project into a set of pitched sound files and a text map that ties them to key ranges.
 * The zones come first; write() then takes them in order, and for each one writeSample() retunes a
 * copy of the project and hands it to PTSoundExport. The Sample it returns carries the zone, the
 * bare file name and the frame count actually written, and sfzText() builds the map from these
 * alone. No state is kept between calls.
 */
#include "export/PTInstrumentExport.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

#include "export/PTSoundExport.h"
#include "sonarith/files/SRAudioFileType.h"
#include "sonarith/units/SonarithStatus.h"
#include "synthesis/PTSoundParameters.h"

using namespace sonarith;

namespace PTInstrumentExport {

QString checkKeys(int lowKey, int highKey, int every) {
    if (lowKey < lowestKey || highKey > highestKey || lowKey > highKey)
        return QStringLiteral("give keys from %1 to %2, the lower first (key %1 is 20.6 Hz, the lowest the "
                              "pitch goes; 60 is middle C)")
            .arg(lowestKey)
            .arg(highestKey);
    // A step below 1 must be refused: with 0 the loop in zones() would never end.
    if (every < 1 || every > maxEvery) return QStringLiteral("sample every 1 to %1 keys").arg(maxEvery);
    return {};
}

// Unusable arguments give an empty list. For keys 60 to 67 every 3, the sampled keys are 60, 63
// and 66, and their zones 60-61, 62-64 and 65-67, without gaps or overlaps.
std::vector<Zone> zones(int lowKey, int highKey, int every) {
    std::vector<Zone> list;
    if (!checkKeys(lowKey, highKey, every).isEmpty()) return list;
    for (int key = lowKey; key <= highKey; key += every)
        list.push_back({key, key, key});
    // Between two sampled keys, each key goes to the nearer one; a key halfway goes to the one
    // below, which plays it a little higher rather than lower.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        const int middle = (list[i].key + list[i + 1].key) / 2;
        list[i].highKey = middle;
        list[i + 1].lowKey = middle + 1;
    }
    // The list holds at least lowKey here, since checkKeys() refuses a reversed range. The last
    // sample also covers the keys left over above it, fewer than one step.
    list.back().highKey = highKey;
    return list;
}

// Key 69 gives log2(440 / 80), about 2.46; key 60 gives about 1.71.
double pitchForKey(int key) {
    return std::log2(440.0 * std::exp2((key - 69) / 12.0) / 80.0);
}

// Needs a key of 0 or more, as the remainder indexes the table. Key 16 gives "E0": 16 % 12 is 4,
// and 16 / 12 - 1 is 0.
QString noteName(int key) {
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return QLatin1String(names[key % 12]) + QString::number(key / 12 - 1);
}

QString sfzText(const QString& title, const std::vector<Sample>& samples, bool loop) {
    QString text =
        QStringLiteral("// %1, made with Pebbletone: one sample every few keys, each played at the "
                       "pitch of the keys nearest to it\n")
            .arg(title);
    text += loop ? QStringLiteral("<group> loop_mode=loop_continuous\n")
                 : QStringLiteral("<group> loop_mode=no_loop\n");
    for (const Sample& s : samples) {
        // The note on a line of its own: a sample's name runs to the end of its line (it may hold
        // spaces), so it comes last.
        text += QStringLiteral("// %1\n<region> lokey=%2 hikey=%3 pitch_keycenter=%4")
                    .arg(noteName(s.zone.key))
                    .arg(s.zone.lowKey)
                    .arg(s.zone.highKey)
                    .arg(s.zone.key);
        // SFZ counts the end frame as part of the loop, so 48000 frames end at 47999. The count is
        // unsigned: without the check, 0 frames would wrap around to a huge end.
        if (loop && s.frames > 0) text += QStringLiteral(" loop_start=0 loop_end=%1").arg(s.frames - 1);
        text += QStringLiteral(" sample=%1\n").arg(s.fileName);
    }
    return text;
}

QString sampleFileName(const QString& name, int key, const QString& extension) {
    // Padding the key to three digits keeps the files in key order when sorted by name.
    return QStringLiteral("%1_%2.%3").arg(name).arg(key, 3, 10, QLatin1Char('0')).arg(extension);
}

Sample writeSample(const PTProjectModel& project, const Zone& zone, const QString& folder,
                   const QString& name, const SRAudioFileType& fileType, const PTExportOptions& options,
                   const SRAudioFormat* fileFormat, PTExportProcessing::Result* result) {
    const QString extension = QString::fromStdString(
        fileType.extensions().empty() ? std::string("wav") : fileType.extensions().front());
    // The caller's project is const and stays as it is; only the copy is retuned.
    PTProjectModel atKey = project;
    atKey.frequency = pitchForKey(zone.key);
    const QString fileName = sampleFileName(name, zone.key, extension);
    PTExportOptions keyOptions = options;
    // Both texts go in with one arg() call, so a "%2" inside a title is not taken for a place to
    // fill.
    keyOptions.title =
        QStringLiteral("%1 %2").arg(options.title.isEmpty() ? name : options.title, noteName(zone.key));
    const PTExportProcessing::Result written =
        PTSoundExport::writeProject(atKey, QFile::encodeName(QDir(folder).filePath(fileName)).toStdString(),
                                    fileType, keyOptions, fileFormat);
    if (result) *result = written;
    // The file name stays without its folder, so the map finds the sample beside itself and the
    // folder can be moved. The frames are those of the written file, which resampling may have
    // changed, so the loop end fits it.
    return {zone, fileName, written.frames};
}

QString writeSfz(const QString& folder, const QString& name, const QString& title,
                 const std::vector<Sample>& samples, bool loop) {
    const QString path = QDir(folder).filePath(name + QStringLiteral(".sfz"));
    QSaveFile file(path);
    const QByteArray text = sfzText(title, samples, loop).toUtf8();
    // Until commit() succeeds, an existing map at this path remains untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        SonarithRaise(kAudioFileExceptionName,
                      (path + QStringLiteral(": ") + file.errorString()).toStdString());
    return path;
}

std::vector<PTExportProcessing::Result> write(const PTProjectModel& project, const QString& folder,
                                              const QString& name, const std::vector<Zone>& zones,
                                              const SRAudioFileType& fileType, const PTExportOptions& options,
                                              const SRAudioFormat* fileFormat,
                                              const std::function<void(int, int, const QString&)>& progress) {
    const int count = int(zones.size());
    // Sized once at the start, so the pointers to its elements given to writeSample() stay valid.
    std::vector<PTExportProcessing::Result> results(zones.size());
    std::vector<Sample> samples;
    for (int i = 0; i < count; ++i) {
        samples.push_back(writeSample(project, zones[size_t(i)], folder, name, fileType, options, fileFormat,
                                      &results[size_t(i)]));
        if (progress) progress(i + 1, count + 1, QDir(folder).filePath(samples.back().fileName));
    }
    // The map last, so that it never names a sample not yet there.
    const QString path =
        writeSfz(folder, name, options.title.isEmpty() ? name : options.title, samples, options.loop);
    // The map counts as one more step: three zones report 1 of 4 up to 4 of 4. When a sample
    // raises, this is not reached, and the samples already written stay in the folder.
    if (progress) progress(count + 1, count + 1, path);
    return results;
}

} // namespace PTInstrumentExport
