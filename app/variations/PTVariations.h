#pragma once
// Variations of a sound: the project mutated from a seed (PTMutation), created and written with
// the export options, the seed in the file's comment tag (in every type, WAV and AIFF included) so
// that the file can be made again bit for bit. A set of N variations from seed S uses the seeds
// S, S + 1, ..., S + N − 1; each file's seed alone makes it again as the first of a set of one.
// Used by pebbletone-render --variations and by the window's Export Variations.
//
// Threads: any; a project that nobody changes meanwhile may be varied on a worker thread.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "export/PTExportOptions.h"
#include "export/PTExportProcessing.h"
#include "model/PTProjectModel.h"

namespace PTVariations {

inline constexpr int minCount = 1, maxCount = 999;

// The seed of variation `index` (1 to count) of a set started from `seed` (wrapping past 2^64).
uint64_t seedOfVariation(uint64_t seed, int index);

// The comment tag of a variation: "Pebbletone variation, seed S", after the user's comment when
// there is one.
QString commentForSeed(uint64_t seed, const QString& userComment = {});
// The seed named in such a comment, or nothing.
std::optional<uint64_t> seedInComment(const QString& comment);

// The pattern's fault ("a name pattern ..."), empty when it can be used: not empty, no folder
// separator, at most one "{n}".
QString checkPattern(const QString& pattern);
// The file name of variation `index` of `count`: the pattern with "{n}" replaced by the index,
// zero-padded to two digits or as many as the count has, and "{seed}" by its seed; a pattern
// without "{n}" gets "_{n}" at its end. Then "." and the extension.
QString fileName(const QString& pattern, int index, int count, uint64_t seed, const QString& extension);

// Writes the project mutated from the seed (PTMutation, curve values within curveAmount) with the
// options, the seed in the comment. Raises what PTSoundExport raises; a project whose sound cannot
// be made raises std::bad_alloc.
PTExportProcessing::Result writeVariation(const PTProjectModel& project, uint64_t seed, double curveAmount,
                                          const std::string& path, const sonarith::SRAudioFileType& fileType,
                                          const PTExportOptions& options,
                                          const sonarith::SRAudioFormat* fileFormat = nullptr);

} // namespace PTVariations
