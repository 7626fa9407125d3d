// A look at the outline of a binary property list before libplist parses it.
//
// libplist copies an object once for every reference to it, at any depth, and recurses as deep as
// the objects nest. So a file of a few hundred bytes whose lists refer to one another twice over
// expands to millions of nodes, and a deep nest exhausts the stack. This check walks only the
// trailer, the offset table and the references of the lists, sets and dictionaries, and refuses a
// file whose expansion would exceed a small multiple of its size or whose objects nest too deep.
// Everything else (the values, the encodings) is left to libplist.
#pragma once

#include <QString>

#include <cstddef>
#include <optional>

namespace keyedarchive {

inline constexpr int maxPlistDepth = 256;

// Answers why the data must not be parsed, or nothing when it may be.
std::optional<QString> binaryPlistShapeProblem(const char* data, size_t length);

} // namespace keyedarchive
