#include "export/PTSoundExport.h"

#include <algorithm>
#include <bit>

#include "sonarith/files/SRAudioFile.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTSampleBuffer.h"

using namespace sonarith;
using namespace sonarith::detail;

void PTSoundExport::makePacked(SRAudioFormat& format, UInt32 channels) {
    const UInt32 bytes = format.bitsPerChannel() / 8;
    if (format.formatID() != kAudioFormatLinearPCM || bytes == 0) {
        format.setChannelsPerFrame(channels);
        return;
    }
    format.setBytesPerPacket(bytes * channels);
    format.setFramesPerPacket(1);
    format.setBytesPerFrame(bytes * channels);
    format.setChannelsPerFrame(channels);
}

void PTSoundExport::makeMonoPacked(SRAudioFormat& format) {
    if (format.formatID() != kAudioFormatLinearPCM) return;
    const UInt32 bytes = format.bitsPerChannel() / 8;
    if (bytes == 0) return;
    format.setBytesPerPacket(bytes);
    format.setFramesPerPacket(1);
    format.setBytesPerFrame(bytes);
    format.setChannelsPerFrame(1);
}

std::shared_ptr<SRAudioFormat> PTSoundExport::_findBestFormat(const FormatList& formats) {
    if (formats.empty()) return nullptr;
    std::shared_ptr<SRAudioFormat> best = formats.front();
    for (size_t i = 1; i < formats.size(); ++i) {
        const UInt32 bits = formats[i]->bitsPerChannel();
        if (bits > best->bitsPerChannel() && bits <= 32) best = formats[i];
    }
    makeMonoPacked(*best);
    return best;
}

AudioStreamBasicDescription PTSoundExport::clientFormatForSamplingRate(double samplingRate) {
    AudioStreamBasicDescription d{};
    d.mSampleRate = samplingRate;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    if constexpr (std::endian::native == std::endian::big) d.mFormatFlags |= kAudioFormatFlagIsBigEndian;
    d.mBytesPerPacket = 8;
    d.mFramesPerPacket = 1;
    d.mBytesPerFrame = 8;
    d.mChannelsPerFrame = 1;
    d.mBitsPerChannel = 64;
    d.mReserved = 0;
    return d;
}

void PTSoundExport::writeAudioClip(const PTAudioClip& clip, const std::string& path, const SRAudioFileType& fileType,
                                   const PTExportOptions* encoding) {
    std::shared_ptr<SRAudioFormat> format = _findBestFormat(fileType.encodableFormats());
    if (!format) SonarithRaise(kAudioFileExceptionName, "The file type offers no format to write");
    writeAudioClip(clip, path, fileType, *format, encoding);
}

void PTSoundExport::writeAudioClip(const PTAudioClip& clip, const std::string& path, const SRAudioFileType& fileType,
                                   const SRAudioFormat& fileFormat, const PTExportOptions* encodingOrNull) {
    SRAudioFile file(path, fileType, fileFormat, nullptr, true);
    const PTExportOptions& encoding = encodingOrNull ? *encodingOrNull : PTExportOptions();
    // Encoder settings and tags go in before the first frame; types without such an encoder
    // ignore the settings.
    file.setEncoderQuality(double(encoding.quality) / PTExportOptions::maxQuality);
    file.setCompressionLevel(double(encoding.flacLevel) / PTExportOptions::maxFlacLevel);
    if (encoding.tags && (encoding.tagsInEveryType || PTExportOptions::typeHoldsTags(fileType))) {
        file.setTitle(encoding.title.toStdString());
        file.setSoftware(PTExportOptions::software);
        file.setComment(encoding.comment.toStdString());
    }
    // The clip is at the file's rate here (the options' path converts first), so its samples are
    // the file's frames.
    if (encoding.loop) file.setLoopPoints(0, clip.sampleCount());
    file.setClientFormat(*SRAudioFormat::formatWithCoreFormat(clientFormatForSamplingRate(clip.samplingRate())));

    // One write of all samples. A buffer's byte size is 32 bits, so a clip of more than 2^29
    // samples (over three hours) goes in as few pieces as that allows.
    constexpr uint32_t maxFramesPerWrite = UINT32_MAX / sizeof(double);
    const double* samples = clip.data()->samples();
    uint32_t remaining = clip.sampleCount();
    do {
        const uint32_t frames = std::min(remaining, maxFramesPerWrite);
        AudioBufferList list{};
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = 1;
        list.mBuffers[0].mDataByteSize = UInt32(frames * sizeof(double));
        list.mBuffers[0].mData = const_cast<double*>(samples);
        file.write(&list, frames);
        samples += frames;
        remaining -= frames;
    } while (remaining > 0);
    // Completing the file can fail (a full disk); dispose() reports it, where the destructor
    // could only drop the new file silently.
    file.dispose();
}

PTExportProcessing::Result PTSoundExport::writeAudioClip(const PTAudioClip& clip, const std::string& path,
                                                         const SRAudioFileType& fileType,
                                                         const PTExportOptions& options,
                                                         const PTExportProcessing::Renderer& renderer,
                                                         const SRAudioFormat* fileFormat) {
    if (const QString fault = options.check(); !fault.isEmpty())
        SonarithRaise(kAudioFileExceptionName, fault.toStdString());
    if (options.loop && !PTExportOptions::typeHoldsLoops(fileType))
        SonarithRaise(kAudioFileExceptionName, options.checkForType(fileType).toStdString());
    if (options.keepsSound() && clip.samplingRate() == options.samplingRate && !fileFormat) {
        writeAudioClip(clip, path, fileType, &options);
        PTExportProcessing::Result same;
        same.samplingRate = clip.samplingRate();
        if (options.loop) same.loopJoin = PTExportProcessing::measureLoopJoin(clip.data()->samples(), clip.sampleCount());
        return same;
    }
    if (const QString fault = options.checkForType(fileType); !fault.isEmpty())
        SonarithRaise(kAudioFileExceptionName, fault.toStdString());
    std::shared_ptr<SRAudioFormat> format;
    if (fileFormat) {
        format = SRAudioFormat::formatWithCoreFormat(fileFormat->coreFormat());
        makePacked(*format, UInt32(options.channels));
        format->setSamplingRate(options.samplingRate);
    } else {
        format = options.fileFormatForType(fileType);
    }
    if (!format) SonarithRaise(kAudioFileExceptionName, "The file type offers no format to write");

    PTExportProcessing::Result result = PTExportProcessing::process(clip, options, renderer);
    if (options.dither && PTExportOptions::reducesToFewBits(*format))
        PTExportProcessing::ditherToBits(result.samples, int(format->bitsPerChannel()));
    const auto prepared = PTAudioClip::audioClipeWithSamplingRate(
        result.samplingRate, PTSampleBuffer::withSamples(result.samples));
    writeAudioClip(*prepared, path, fileType, *format, &options);
    return result;
}
