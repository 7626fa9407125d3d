// Names and small helpers of the platform's keyed-archive form, shared by the archiver and the
// unarchiver.
#pragma once

#include "archive/Coding.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace keyedarchive {

inline constexpr const char* kArchiverKey = "$archiver";
inline constexpr const char* kArchiver = "NSKeyedArchiver";
inline constexpr const char* kVersionKey = "$version";
inline constexpr uint64_t kVersion = 100000;
inline constexpr const char* kTopKey = "$top";
inline constexpr const char* kObjectsKey = "$objects";
inline constexpr const char* kNull = "$null";
inline constexpr const char* kClass = "$class";
inline constexpr const char* kClassName = "$classname";
inline constexpr const char* kClasses = "$classes";
inline constexpr const char* kArrayObjects = "NS.objects";
inline constexpr const char* kDataBytes = "NS.data";
inline constexpr const char* kStringText = "NS.string";
inline constexpr const char* kColorSpace = "NSColorSpace";
inline constexpr const char* kRGB = "NSRGB";
inline constexpr const char* kWhite = "NSWhite";
inline constexpr uint64_t kCalibratedRGB = 1;
inline constexpr uint64_t kDeviceRGB = 2;
inline constexpr uint64_t kCalibratedWhite = 3;
inline constexpr uint64_t kDeviceWhite = 4;

// "r g b a" in the C locale, each component in the shortest form that reads back exactly.
QByteArray colorComponentsText(const ArchiveColor& color);

// Reads up to `maximum` space-separated numbers from the platform's component text (which may end
// in zero bytes). Answers nothing when the text holds anything else or no number at all.
std::optional<std::vector<double>> parseColorComponents(const QByteArray& text, int maximum);

} // namespace keyedarchive
