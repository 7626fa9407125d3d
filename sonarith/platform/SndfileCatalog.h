#pragma once

// What libsndfile can write on this machine, arranged as file types holding stream formats.
// Internal to the file and format services.

#include <string>
#include <vector>

#include "sonarith/platform/AudioFileService.h"

namespace sonarith::detail {


struct CatalogFormat {
    AudioStreamBasicDescription desc; // as listed: rate 0 and 0 channels mean "any"
    int sfSubtype;                    // SF_FORMAT_PCM_16, SF_FORMAT_VORBIS, ...
    int sfEndian;                     // SF_ENDIAN_FILE, _LITTLE or _BIG
    std::vector<int> rates;           // the rates the encoder takes; empty: any
};

struct CatalogType {
    AudioFileTypeID id;
    std::string name;
    std::vector<std::string> extensions;
    int sfMajor;
    std::vector<CatalogFormat> formats; // only those libsndfile can write here
};

// The types in the order the service lists them; types with no writable format are left out.
const std::vector<CatalogType>& catalogTypes();
const CatalogType* findCatalogType(AudioFileTypeID id);
const std::vector<AudioFormatID>& encodableFormatIDs();
const std::vector<AudioFormatID>& decodableFormatIDs();

// Bits of an integer-coded libsndfile subtype (PCM, ALAC, and 16 for u-law and A-law, which
// libsndfile expands to 16 bits); 0 for float and lossy subtypes.
int integerBitsOfSubtype(int sfSubtype);

// The catalogue entry matching a stream description of the given type (format ID, bits,
// number-kind and byte-order flags), or null.
const CatalogFormat* matchFormat(const CatalogType& type, const AudioStreamBasicDescription& desc);

// The stream description of an open file, from libsndfile's format code.
AudioStreamBasicDescription describeSndfile(int sfFormat, int samplerate, int channels, bool bigEndian);

} // namespace sonarith::detail
