#pragma once

// SONARITH_EXPORT marks what libsonarith shows to the programs that link it: its classes and
// functions. The library is built with every other symbol hidden.

#if defined(__GNUC__) || defined(__clang__)
#define SONARITH_EXPORT __attribute__((visibility("default")))
#else
#define SONARITH_EXPORT
#endif
