// Feeds arbitrary bytes to the project reader, through the same model the program and
// pebbletone-render read files into. Any crash, leak, hang or sanitizer report is a fault; a
// KeyedArchiveError is the expected answer to a bad file. A project that reads cleanly is written
// again; what was written must read back and write the same bytes once more, and the project must
// make a short sound.
#include "archive/Coding.h"
#include "model/PTProjectModel.h"

#include <cstdint>
#include <cstdlib>

namespace {
// Enough samples to run every synthesizer the project makes, few enough to keep each input fast.
constexpr uint32_t renderedSamples = 512;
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
    if (again.encodeProject() != written) std::abort();

    const auto clip = project.createSound(44100, renderedSamples);
    if (!clip || clip->sampleCount() != renderedSamples) std::abort();
    return 0;
}
