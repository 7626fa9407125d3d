// Feeds arbitrary bytes to the project reader, through the same model the program and
// pebbletone-render read files into. Any crash, leak, hang or sanitizer report is a fault; a
// KeyedArchiveError is the expected answer to a bad file. A project that reads cleanly is written
// again; what was written must read back and write the same archive once more, and the project must
// make a short sound.
#include "archive/Coding.h"
#include "model/PTProjectModel.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>

namespace {
// Enough samples to run every synthesizer the project makes, few enough to keep each input fast.
constexpr uint32_t renderedSamples = 512;

// An archive in XML form. Two writings of one project are compared this way, not byte for byte:
// libplist's binary writer stores equal data objects once only when their nodes happen to land in
// one bucket of its table (it hashes data nodes by address), so the binary bytes of one archive
// may differ from run to run while the XML writes every value in place.
QByteArray asXml(const QByteArray& binary) {
    plist_t root = nullptr;
    plist_from_bin(binary.constData(), static_cast<uint32_t>(binary.size()), &root);
    if (!root) std::abort();
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    plist_free(root);
    QByteArray text(xml, static_cast<qsizetype>(length));
    std::free(xml);
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    PTProjectModel project;
    try {
        project = PTProjectModel::fromData(data);
    } catch (const KeyedArchiveError&) {
        return 0;
    }
    const QByteArray written = project.encodeProject();
    const PTProjectModel again = PTProjectModel::fromData(written); // must not throw
    if (asXml(again.encodeProject()) != asXml(written)) std::abort();

    const auto clip = project.createSound(44100, renderedSamples);
    if (!clip || clip->sampleCount() != renderedSamples) std::abort();
    return 0;
}
