/*
 * Builds the text a type is listed under, and finds a type by extension in a list the caller
 * supplies, comparing both sides in lower case.
 */
#include "export/PTAudioFileTypeNames.h"

#include <algorithm>
#include <cctype>

using namespace sonarith;
using namespace sonarith::detail;

std::string nameAndExtensions(const std::string& name, const std::vector<std::string>& extensions) {
    std::string title = name + "    [";
    for (size_t i = 0; i < extensions.size(); ++i) {
        if (i > 0) title += " ,";
        title += extensions[i];
    }
    return title + "]";
}

std::string nameAndExtensions(const SRAudioFileType& fileType) {
    return nameAndExtensions(fileType.name(), fileType.extensions());
}

namespace {
std::string lowered(std::string text) {
    // std::tolower is undefined for negative values, so each character is taken as an unsigned
    // char first.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}
} // namespace

std::shared_ptr<SRAudioFileType> fileTypeForExtension(const std::vector<std::shared_ptr<SRAudioFileType>>& types,
                                                      const std::string& extension) {
    const std::string wanted = lowered(extension);
    // Without this, a file name with no extension could match a type that lists an empty one.
    if (wanted.empty()) return nullptr;
    for (const auto& type : types)
        for (const std::string& candidate : type->extensions())
            if (lowered(candidate) == wanted) return type;
    return nullptr;
}
