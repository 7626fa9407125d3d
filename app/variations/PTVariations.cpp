/*
 * Turns a project and a seed into a mutated copy written as a sound file, and records the seed in
 * the file's comment tag so that it can be read back. Each variation's seed follows from a base
 * seed and its index; the naming functions check a pattern and fill it in. Nothing here keeps
 * state between calls.
 */
#include "variations/PTVariations.h"

#include "synthesis/PTSoundParameters.h"

#include <QRegularExpression>

#include "export/PTSoundExport.h"
#include "model/PTMutation.h"

namespace PTVariations {

// Index 1 gives the base seed itself, index 3 gives seed + 2. Unsigned arithmetic wraps at 2^64
// instead of overflowing.
uint64_t seedOfVariation(uint64_t seed, int index) { return seed + uint64_t(int64_t(index) - 1); }

QString commentForSeed(uint64_t seed, const QString& userComment) {
    const QString text = QStringLiteral("Pebbletone variation, seed %1").arg(seed);
    return userComment.isEmpty() ? text : userComment + QLatin1Char('\n') + text;
}

// The wording must match commentForSeed. Twenty digits can exceed 64 bits, so a failed conversion
// also yields nullopt.
std::optional<uint64_t> seedInComment(const QString& comment) {
    static const QRegularExpression seed(QStringLiteral("Pebbletone variation, seed (\\d{1,20})"));
    const QRegularExpressionMatch match = seed.match(comment);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qulonglong value = match.captured(1).toULongLong(&ok);
    if (!ok) return std::nullopt;
    return uint64_t(value);
}

// An empty result means the pattern is acceptable; otherwise it is the message.
QString checkPattern(const QString& pattern) {
    if (pattern.trimmed().isEmpty()) return QStringLiteral("a name pattern must not be empty");
    if (pattern.contains(QLatin1Char('/')) || pattern.contains(QLatin1Char('\\')))
        return QStringLiteral("a name pattern names files, not folders (no / in it)");
    if (pattern.count(QLatin1String("{n}")) > 1) return QStringLiteral("a name pattern has at most one {n}");
    return {};
}

QString fileName(const QString& pattern, int index, int count, uint64_t seed, const QString& extension) {
    // At least two digits: "bell", index 3, count 12 and "wav" give "bell_03.wav"; count 150 gives
    // "bell_003.wav".
    const int width = std::max<int>(2, int(QString::number(count).size()));
    QString name = pattern;
    if (!name.contains(QLatin1String("{n}"))) name += QLatin1String("_{n}");
    name.replace(QLatin1String("{n}"), QStringLiteral("%1").arg(index, width, 10, QLatin1Char('0')));
    name.replace(QLatin1String("{seed}"), QString::number(seed));
    if (!extension.isEmpty()) name += QLatin1Char('.') + extension;
    return name;
}

PTExportProcessing::Result writeVariation(const PTProjectModel& project, uint64_t seed, double curveAmount,
                                          const std::string& path, const sonarith::SRAudioFileType& fileType,
                                          const PTExportOptions& options, const sonarith::SRAudioFormat* fileFormat) {
    PTExportOptions withSeed = options;
    // Tags are forced on, whatever the caller's options say, or the seed could be lost.
    withSeed.tags = true;
    withSeed.tagsInEveryType = true;
    withSeed.comment = commentForSeed(seed, options.comment);
    return PTSoundExport::writeProject(PTMutation::mutated(project, seed, curveAmount), path, fileType, withSeed,
                                       fileFormat);
}

} // namespace PTVariations
