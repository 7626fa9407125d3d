#pragma once
// What the application shows of an audio file type: its pop-up title, and finding a type by a
// file name's extension. Sonarith names types; how they are listed is the program's business.
//
// Threads: any (the file type service allows it).

#include <memory>
#include <string>
#include <vector>

#include "sonarith/files/SRAudioFileType.h"

// The pop-up entry of a type: the name, four spaces, then the extensions in brackets, the first
// as it is and each further one after " ,": "AIFF    [aiff ,aif]", "FLAC    [flac]".
std::string nameAndExtensions(const sonarith::SRAudioFileType& fileType);
std::string nameAndExtensions(const std::string& name, const std::vector<std::string>& extensions);

// The first type of the list that lists the extension (without the dot, any letter case); null
// when none does.
std::shared_ptr<sonarith::SRAudioFileType> fileTypeForExtension(const std::vector<std::shared_ptr<sonarith::SRAudioFileType>>& types,
                                                      const std::string& extension);
