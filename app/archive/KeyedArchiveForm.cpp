/*
 * Converts colour components to archive text and back with to_chars and from_chars, which ignore
 * the locale, so the decimal sign stays a point.
 */
#include "archive/KeyedArchiveForm.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace keyedarchive {

QByteArray colorComponentsText(const ArchiveColor& color) {
    QByteArray text;
    for (double component : {color.red, color.green, color.blue, color.alpha}) {
        char buffer[32];
        // The shortest form of a double takes at most 24 characters, so the buffer suffices
        // without a check.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, component);
        if (!text.isEmpty()) text.append(' ');
        text.append(buffer, result.ptr - buffer);
    }
    return text;
}

std::optional<std::vector<double>> parseColorComponents(const QByteArray& text, int maximum) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == '\0') --end;
    const char* p = text.constData();
    const char* last = p + end;
    std::vector<double> values;
    while (true) {
        while (p < last && (*p == ' ' || *p == '\t' || *p == '\n')) ++p;
        if (p == last) break;
        // With a maximum of 4, a fifth number refuses the whole text.
        if (static_cast<int>(values.size()) == maximum) return std::nullopt;
        double value = 0;
        auto result = std::from_chars(p, last, value);
        if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
        values.push_back(value);
        // Parsing resumes where the number ended, so "0.5x" yields 0.5 and then fails at the x.
        p = result.ptr;
    }
    if (values.empty()) return std::nullopt;
    return values;
}

} // namespace keyedarchive
