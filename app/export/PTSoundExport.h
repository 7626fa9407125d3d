#pragma once
// Writing a created sound to an audio file: the file format chosen among what the type can
// encode, the clip's samples handed over as they are (mono 64-bit floats), and the file service
// converting them. With export options the sound streams from the clip to the file a chunk at a
// time (PTExportProcessing): besides the clip, an export holds a few chunks, whatever it does.
// Used by the sound block's save dialog and by pebbletone-render.
//
// Tags go in through TagLib once the file is complete (PTFileTags). Lossy files written with a
// level are decoded again and their true peak measured: if the codec lifted it above the ceiling,
// the file is encoded again with the gain lowered by as much.
//
// Failures raise Sonarith's exceptions (SonarithException); the callers report them. An existing
// file at the path stays as it was until the new one is complete, and a failed export leaves no
// new file behind (the file is written beside the old one and takes its place at the end).
//
// Threads: any, one export at a time; nothing here touches widgets.

#include <memory>
#include <string>
#include <vector>

#include "export/PTExportOptions.h"
#include "export/PTExportProcessing.h"
#include "sonarith/files/SRAudioFileType.h"
#include "sonarith/files/SRAudioFormat.h"

class PTAudioClip;
class PTProjectModel;

class PTSoundExport {
public:
    using FormatList = std::vector<std::shared_ptr<sonarith::SRAudioFormat>>;

    // The format to write: the first one with the most bits per channel up to 32 (ties keep the
    // earlier; a wider format stays only when it comes first). Linear PCM is then made mono and
    // packed in place (bytes per packet and per frame = bits / 8, one frame per packet, one
    // channel), when the bits make at least one byte. Null for an empty list.
    static std::shared_ptr<sonarith::SRAudioFormat> _findBestFormat(const FormatList& formats);

    // The format in which the clip's samples are handed over: linear PCM, float, packed,
    // non-interleaved (flags 41), in the machine's byte order (big-endian adds 2: 43), 8 bytes per
    // packet and frame, 1 frame per packet, 1 channel, 64 bits.
    static sonarith::detail::AudioStreamBasicDescription clientFormatForSamplingRate(double samplingRate);

    // Writes the whole clip to a new file of the type at the path, in the format _findBestFormat
    // picks from the type's encodable formats. Of `encoding`, only the quality, the FLAC level,
    // the tags and the loop points are used; null: the defaults (transparent lossy files, FLAC
    // level 4, no title).
    static void writeAudioClip(const PTAudioClip& clip, const std::string& path,
                               const sonarith::SRAudioFileType& fileType,
                               const PTExportOptions* encoding = nullptr);
    // The same in a format of the caller's choosing (one of the type's encodable formats).
    static void writeAudioClip(const PTAudioClip& clip, const std::string& path,
                               const sonarith::SRAudioFileType& fileType,
                               const sonarith::SRAudioFormat& fileFormat,
                               const PTExportOptions* encoding = nullptr);

    // Writes the clip as the options ask (PTExportOptions, PTExportProcessing): the rate (made
    // anew by the renderer where that keeps the sound, else converted), fades, level, channels,
    // depth and dither. The default options write exactly what writeAudioClip(clip, path, type)
    // writes. Options the type cannot take raise "AudioFileException" with the reason; answers
    // what was done to the level. A file format of the caller's choosing (one of the type's
    // encodable formats) replaces the one the options' depth picks; it takes their channels and rate.
    // The clip may already be at the options' rate (made there by a caller that asked
    // PTExportProcessing::createsAnew); then it is written at that rate as it is.
    static PTExportProcessing::Result writeAudioClip(const PTAudioClip& clip, const std::string& path,
                                                     const sonarith::SRAudioFileType& fileType,
                                                     const PTExportOptions& options,
                                                     const PTExportProcessing::Renderer& renderer = {},
                                                     const sonarith::SRAudioFormat* fileFormat = nullptr);

    // Creates the project's sound and writes it as writeAudioClip does with the options, the sound
    // created at the file's rate from the start where the export would make it anew there (one
    // clip in memory, not two). A sound that cannot be made raises std::bad_alloc.
    static PTExportProcessing::Result writeProject(const PTProjectModel& project, const std::string& path,
                                                   const sonarith::SRAudioFileType& fileType,
                                                   const PTExportOptions& options,
                                                   const sonarith::SRAudioFormat* fileFormat = nullptr);

    // Makes a linear PCM format packed with the channels (bytes per packet and per frame =
    // channels × bits / 8, one frame per packet) when its bits make at least one byte; other
    // formats only take the channel count.
    static void makePacked(sonarith::SRAudioFormat& format, sonarith::detail::UInt32 channels);

    // Makes a linear PCM format mono and packed (bytes per packet and per frame = bits / 8, one
    // frame per packet, one channel) when its bits make at least one byte; others stay as they are.
    static void makeMonoPacked(sonarith::SRAudioFormat& format);

    // The encoder quality handed to the file service for the options' quality (0 to 10): for MP3,
    // LAME's variable bit rate V(9 - 0.9 × quality), from V9 to V0, each step its own setting.
    static double encoderQualityFor(const sonarith::SRAudioFileType& type, int quality);

    // The largest magnitude, over its channels, of a file's decoded signal oversampled four times.
    static double decodedTruePeak(const std::string& path);
};
