#pragma once
// Small projects for the instrument's tests, and ways of looking at what the engine plays.

#include "instrument/PTInstrumentSound.h"
#include "instrument/PTVoiceEngine.h"
#include "model/PTProjectModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace instrument_test {

inline std::shared_ptr<PTLineBlockModel> line(double left, double right, bool lower = false,
                                              float width = 50) {
    auto b = std::make_shared<PTLineBlockModel>();
    b->setValues(left, right);
    b->setPosition(lower ? PTBlockModel::Lower : PTBlockModel::Upper);
    b->setWidth(width);
    return b;
}

inline std::shared_ptr<PTSineBlockModel> sine(double left, double right, bool lower = false,
                                              float width = 50) {
    auto b = std::make_shared<PTSineBlockModel>();
    b->setValues(left, right);
    b->setPosition(lower ? PTBlockModel::Lower : PTBlockModel::Upper);
    b->setWidth(width);
    return b;
}

// One period of a sine, full loudness, the given pitch canvas (none: flat at the middle frequency).
inline PTProjectModel sineProject(double duration, PTBlockModelList pitch = {}) {
    PTProjectModel project;
    project.duration = duration;
    project.frequency = 2.0;
    project.waveFormBlocks = {sine(0, 1), sine(1, 0), sine(0, 1, true), sine(1, 0, true)};
    project.amplitudeBlocks = {line(1, 1)};
    project.frequencyBlocks = std::move(pitch);
    return project;
}

// A sound that is 1 throughout, at any pitch: envelopes, gains and fades show as they are.
inline PTProjectModel constantProject(double duration) {
    PTProjectModel project;
    project.duration = duration;
    project.waveFormBlocks = {line(1, 1)};
    project.amplitudeBlocks = {line(1, 1)};
    return project;
}

inline std::shared_ptr<const PTInstrumentSound> makeSound(const PTProjectModel& project, double rate) {
    QString error;
    auto sound = PTInstrumentSound::fromProject(project, rate, &error);
    if (!sound) ADD_FAILURE() << error.toStdString();
    return sound;
}

// The next frames of the left channel; the right one must be the same (the sound is mono).
inline std::vector<float> renderFrames(PTVoiceEngine& engine, uint32_t frames, uint32_t block = 128) {
    std::vector<float> left(frames), right(frames);
    for (uint32_t done = 0; done < frames; done += block)
        engine.render(left.data() + done, right.data() + done, std::min(block, frames - done));
    EXPECT_EQ(left, right);
    return left;
}

} // namespace instrument_test
