#pragma once
// A project file read for rendering: the three canvases' blocks, the duration and the frequency,
// and the sound they make, created exactly as the window's create button creates it. The
// result block and the user's toolbox are read too, so that a file the program would refuse is
// refused here as well.
//
// Threads: one thread at a time.

#include <QByteArray>
#include <QString>
#include <memory>

#include "render/PTRenderBlocks.h"

class PTRenderProject {
public:
    // Reads a project archive; throws KeyedArchiveError saying what is wrong (without a file name).
    static PTRenderProject fromData(const QByteArray& data);
    // Reads the project file at the path; throws KeyedArchiveError whose text names the file and
    // what is wrong with it (unreadable, not a project, damaged).
    static PTRenderProject fromFile(const QString& path);

    // The project's top-level keys, in the order the program writes them.
    QByteArray encodeProject() const;

    // The sound of the three canvases: duration × 44100 samples at 44100 per second, middle
    // frequency 80 × 2^frequency.
    std::shared_ptr<PTAudioClip> createSound() const;
    // The same sound made at another rate in sampleCount samples (export at a higher rate).
    std::shared_ptr<PTAudioClip> createSound(double samplingRate, uint32_t sampleCount) const;

    PTRenderBlockList waveFormBlocks;
    PTRenderBlockList frequencyBlocks;
    PTRenderBlockList amplitudeBlocks;
    double duration = 0;
    double frequency = 0;
    std::shared_ptr<PTRenderSoundBlock> resultBlock;
    PTRenderBlockList toolboxBlocks;
};
