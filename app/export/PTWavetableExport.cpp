/*
 * Renders one cycle of a wave form and stores it as a WAV file. write() refuses a bad length
 * first, has period() sample the cycle as doubles, then looks up the file type and format before
 * it opens the file. Nothing is kept between calls.
 */
#include "export/PTWavetableExport.h"

#include <bit>

#include "export/PTAudioFileTypeNames.h"
#include "export/PTExportOptions.h"
#include "export/PTSoundExport.h"
#include "sonarith/files/SRAudioFile.h"
#include "sonarith/units/SonarithStatus.h"
#include "synthesis/PTOscillator.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace PTWavetableExport {

QString checkLength(uint32_t length) {
    // A power of two has exactly one bit set: 2048 passes, while 3000 lies within the range but is
    // refused.
    if (length < minLength || length > maxLength || !std::has_single_bit(length))
        return QStringLiteral("a cycle has 256, 512, 1024, 2048 or 4096 samples");
    return {};
}

std::vector<double> period(const PTSynthesizable& waveForm, uint32_t length) {
    // The oscillator's loop form repeats its wave form once over `length` samples: the table the
    // engine reads a sound of that length from.
    PTOscillator oscillator(waveForm, 1, length);
    std::vector<double> samples(length);
    // The length is not checked here; 0 gives an empty list without asking the oscillator.
    if (length) oscillator.nextSamples(samples.data(), length);
    return samples;
}

std::string cycleMarker(uint32_t length) { return "<!>" + std::to_string(length) + " 00000000 wavetable (Pebbletone)"; }

void write(const PTSynthesizable& waveForm, uint32_t length, const std::string& path) {
    if (const QString fault = checkLength(length); !fault.isEmpty())
        SonarithRaise(kAudioFileExceptionName, fault.toStdString());
    const std::vector<double> samples = period(waveForm, length);
    const auto type = fileTypeForExtension(SRAudioFileType::encodableFileTypes(), "wav");
    if (!type) SonarithRaise(kAudioFileExceptionName, "WAV files cannot be written here");
    PTExportOptions floats;
    floats.bits = 32;
    floats.isFloat = true;
    const auto format = floats.fileFormatForType(*type);
    if (!format) SonarithRaise(kAudioFileExceptionName, "WAV files cannot be written as 32-bit floats here");

    SRAudioFile file(path, *type, *format, nullptr, true);
    file.addChunk("clm ", cycleMarker(length));
    file.setLoopPoints(0, length);
    file.setClientFormat(*SRAudioFormat::formatWithCoreFormat(PTSoundExport::clientFormatForSamplingRate(samplingRate)));
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = 1;
    // The size counts the doubles handed over, not the 32-bit floats of the file: 2048 samples are
    // 16384 bytes.
    list.mBuffers[0].mDataByteSize = UInt32(samples.size() * sizeof(double));
    list.mBuffers[0].mData = const_cast<double*>(samples.data());
    // With one channel a frame is one sample, so the cycle's length is also the frame count.
    file.write(&list, length);
    file.dispose();
}

} // namespace PTWavetableExport
