#pragma once

#include <cstdint>
#include <string>

namespace sonarith {

/// A four-character code: the first character in the most significant byte.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

/// The four characters of a code, most significant byte first.
inline std::string fourccString(uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = char((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

} // namespace sonarith
