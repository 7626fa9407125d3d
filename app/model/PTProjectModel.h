#pragma once
// A project as data: the three canvases' blocks, the duration and the frequency, the result block
// and the user's toolbox; the project file's top-level keys (written and read here only), and the
// sound the canvases make, created exactly as the window's create button creates it. The window
// reads a file into a project model before it makes any view, and gathers one from its views to
// save or to create a sound; pebbletone-render uses it alone.
//
// Threads: one thread at a time; a snapshot (clone()) nobody changes may be read on any thread.

#include <QByteArray>
#include <QString>
#include <memory>

#include "model/PTBlockModel.h"

class PTProjectModel {
public:
    // Reads a project archive; throws KeyedArchiveError saying what is wrong (without a file name).
    static PTProjectModel fromData(const QByteArray& data);
    // Reads the project file at the path; throws KeyedArchiveError whose text names the file and
    // what is wrong with it (unreadable, not a project, damaged).
    static PTProjectModel fromFile(const QString& path);

    // A copy of the whole project (see PTBlockModel::clone()).
    PTProjectModel clone() const;

    // The project's top-level keys, in the order the program writes them: "waveFormBlocks",
    // "frequencyBlocks", "amplitudeBlocks", "duration", "frequency", "resultBlock", "toolboxBlocks".
    QByteArray encodeProject() const;

    // The sound of the three canvases: duration × 44100 samples at 44100 per second, middle
    // frequency 80 × 2^frequency.
    std::shared_ptr<PTAudioClip> createSound() const;
    // The same sound made at another rate in sampleCount samples (export at a higher rate).
    std::shared_ptr<PTAudioClip> createSound(double samplingRate, uint32_t sampleCount) const;

    PTBlockModelList waveFormBlocks;
    PTBlockModelList frequencyBlocks;
    PTBlockModelList amplitudeBlocks;
    double duration = 0;
    double frequency = 0;
    std::shared_ptr<PTSoundBlockModel> resultBlock;
    PTBlockModelList toolboxBlocks;
};
