#pragma once

/// @file
/// SONARITH_EXPORT, and what the library's namespace holds.

/// @def SONARITH_EXPORT
/// Marks what libsonarith shows to the programs that link it: its classes and functions. The
/// library is built with every other symbol hidden.
#if defined(__GNUC__) || defined(__clang__)
#define SONARITH_EXPORT __attribute__((visibility("default")))
#else
#define SONARITH_EXPORT
#endif

/// Sonarith's classes and functions: audio units (Sonarith, SROutputUnit) and the components
/// they are opened from (SonarithComponent, SonarithUnitType), their properties and parameters,
/// processing graphs (SonarithGraph), audio files and formats (SRAudioFile, SRAudioFormat,
/// SRAudioFileType), streaming playback (SRAudioFilePlayer), and the statuses and exceptions of
/// SonarithStatus.h. Each class page states who owns what and which threads may call it.
namespace sonarith {}
