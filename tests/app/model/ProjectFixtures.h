/*
 * Assembles complete project models from fixed values and hands them back by value, or writes one
 * to disk in its encoded form. Nothing here depends on chance or time, so the same arguments
 * describe the same project. Tests pick blocks by index and count them, so adding, removing or
 * reordering blocks changes what those tests check. The functions are inline because several test
 * sources include them.
 */
#pragma once
// Projects built in code for the renderer's tests: every kind of block, nested containers, a
// result sound block and a user toolbox.

#include <QFile>
#include <QString>
#include <cmath>

#include "model/PTProjectModel.h"

inline PTProjectModel makeRichProject(double duration, double frequency, double pitchOffset = 0.0) {
    // Position 2 stands above the middle line and 3 hangs below it; 1 covers both halves and is
    // refused for curves when a file is read.
    auto sine = [](double l, double r, int32_t position, float width) {
        auto b = std::make_shared<PTSineBlockModel>();
        b->setValues(l, r);
        b->setPosition(position);
        b->setWidth(width);
        return b;
    };
    auto line = [](double l, double r, int32_t position, float width) {
        auto b = std::make_shared<PTLineBlockModel>();
        b->setValues(l, r);
        b->setPosition(position);
        b->setWidth(width);
        return b;
    };
    auto random = [](int32_t position, float randomness, double phase) {
        auto b = std::make_shared<PTRandomBlockModel>();
        std::vector<double> nodes(200);
        // A sine of the index gives scattered but repeatable nodes between -1 and 1.
        for (size_t i = 0; i < nodes.size(); ++i) nodes[i] = std::sin(phase + double(i) * 1.7);
        b->setNodes(nodes);
        b->setRandomness(randomness);
        b->setPosition(position);
        return b;
    };

    PTProjectModel p;
    p.duration = duration;
    p.frequency = frequency;

    // The loop nests curves inside the wave form, so tests also cover recursion into containers.
    auto loop = std::make_shared<PTLoopBlockModel>();
    loop->setLoopCount(3);
    loop->setPosition(1);
    loop->setBlocks({sine(0, 1, 2, 40), sine(1, 0, 3, 40)});
    p.waveFormBlocks = {sine(0, 1, 2, 50), sine(1, 0, 2, 50), line(0, 1, 3, 37.5f), loop, random(1, 0.1f, 0.3)};

    auto fade = std::make_shared<PTFadeBlockModel>();
    fade->setValues(1.0, 0.0);
    fade->setBlocks({line(1, 1, 2, 60), random(2, 0.05f, 1.1)});
    p.amplitudeBlocks = {line(0, 1, 2, 20), fade};

    // The offset sets only the left end of the pitch line, which runs on to 0.5.
    p.frequencyBlocks = {line(pitchOffset, 0.5, 2, 100), random(3, 0.02f, 2.0)};

    auto result = std::make_shared<PTSoundBlockModel>();
    result->setPosition(1);
    // The three samples are exact in binary, so they can be compared without tolerance.
    result->setAudioClip(
        PTAudioClip::audioClipeWithSamplingRate(44100, PTSampleBuffer::withSamples(std::vector{0.25, -0.5, 0.125})));
    result->setSourceBlocks({sine(0, 1, 2, 50)}, {line(1, 1, 2, 50)}, {});
    result->setMiddleFrequency(452.5);
    p.resultBlock = result;
    p.toolboxBlocks = {line(0.5, 0.5, 2, 50)};
    return p;
}

inline void writeProjectFile(const PTProjectModel& project, const QString& path) {
    QFile file(path);
    // Opening for writing empties an existing file; a failed open or a write that returns -1
    // throws.
    if (!file.open(QIODevice::WriteOnly) || file.write(project.encodeProject()) < 0)
        throw std::runtime_error("cannot write the test project " + path.toStdString());
}

// A sine of one period on the waveform canvas (four quarter-sine blocks), a flat amplitude and no
// pitch curve: a pure tone of 80 × 2^frequency Hz rounded down to whole periods per sound.
inline PTProjectModel makeToneProject(double duration, double frequency, double amplitude) {
    auto sine = [](double l, double r, int32_t position) {
        auto b = std::make_shared<PTSineBlockModel>();
        b->setValues(l, r);
        b->setPosition(position);
        b->setWidth(50);
        return b;
    };
    // Both ends hold the same value, which makes the line level.
    auto level = std::make_shared<PTLineBlockModel>();
    level->setValues(amplitude, amplitude);
    level->setPosition(2);
    level->setWidth(100);
    PTProjectModel p;
    p.duration = duration;
    p.frequency = frequency;
    // The order makes the period: 0 up to 1 and back, then 0 down to -1 and back. Equal widths
    // give each block a quarter of the cycle.
    p.waveFormBlocks = {sine(0, 1, 2), sine(1, 0, 2), sine(0, 1, 3), sine(1, 0, 3)};
    p.amplitudeBlocks = {level};
    return p;
}
