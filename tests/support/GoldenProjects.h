#pragma once
// The golden projects: small projects covering every block kind, nesting of loops and fades, blocks
// in every position, flipped blocks, a sound block used as material, a result block and a user
// toolbox. tests/data/golden holds them as files with the SHA-256 of each one's sound; pt-make-golden
// writes both from the definitions here (see tests/data/golden/README.md).

#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "model/PTProjectModel.h"

namespace golden {

inline constexpr int32_t both = PTBlockModel::Both, upper = PTBlockModel::Upper, lower = PTBlockModel::Lower;

template <class B> std::shared_ptr<B> curve(double left, double right, int32_t position, float width, bool flipped = false) {
    auto b = std::make_shared<B>();
    b->setValues(left, right);
    b->setPosition(position);
    b->setWidth(width);
    if (flipped) b->setFlipped(true);
    return b;
}
inline std::shared_ptr<PTLineBlockModel> line(double l, double r, int32_t position, float width, bool flipped = false) {
    return curve<PTLineBlockModel>(l, r, position, width, flipped);
}
inline std::shared_ptr<PTSineBlockModel> sine(double l, double r, int32_t position, float width, bool flipped = false) {
    return curve<PTSineBlockModel>(l, r, position, width, flipped);
}
// Nodes from a formula, never from rand(): the same sound on every run.
inline std::shared_ptr<PTRandomBlockModel> random(int32_t position, float randomness, double phase, float width = 120) {
    auto b = std::make_shared<PTRandomBlockModel>();
    std::vector<double> nodes(PTRandomBlockModel::nodeTotal);
    for (size_t i = 0; i < nodes.size(); ++i) nodes[i] = std::sin(phase * 12.9898 + double(i) * 78.233 * phase);
    b->setNodes(nodes);
    b->setRandomness(randomness);
    b->setPosition(position);
    b->setWidth(width);
    return b;
}
inline std::shared_ptr<PTLoopBlockModel> loop(uint32_t count, int32_t position, PTBlockModelList blocks) {
    auto b = std::make_shared<PTLoopBlockModel>();
    b->setLoopCount(count);
    b->setPosition(position);
    b->setBlocks(std::move(blocks));
    return b;
}
inline std::shared_ptr<PTFadeBlockModel> fade(double left, double right, int32_t position, PTBlockModelList blocks,
                                              bool flipped = false) {
    auto b = std::make_shared<PTFadeBlockModel>();
    b->setValues(left, right);
    b->setPosition(position);
    b->setBlocks(std::move(blocks));
    if (flipped) b->setFlipped(true);
    return b;
}
// One period of a sine over four quarter blocks.
inline PTBlockModelList period(float quarter = 25) {
    return {sine(0, 1, upper, quarter), sine(1, 0, upper, quarter), sine(0, 1, lower, quarter), sine(1, 0, lower, quarter)};
}
// A sound made from a small project, as the create button makes it, to be used as material.
inline std::shared_ptr<PTSoundBlockModel> material(int32_t position, float width) {
    PTProjectModel source;
    source.duration = 0.01;
    source.frequency = 1.5;
    source.waveFormBlocks = {sine(0, 1, upper, 30), line(0.8, -0.2, upper, 20), sine(1, 0, lower, 30)};
    source.amplitudeBlocks = {line(0.2, 1, upper, 40), line(1, 0.6, upper, 60)};
    source.frequencyBlocks = {line(0, 0.3, upper, 100)};
    auto b = std::make_shared<PTSoundBlockModel>();
    b->setAudioClip(source.createSound());
    b->setSourceBlocks(source.waveFormBlocks, source.amplitudeBlocks, source.frequencyBlocks);
    b->setMiddleFrequency(80 * std::pow(2.0, source.frequency));
    b->setPosition(position);
    b->setWidth(width);
    return b;
}

struct GoldenProject {
    QString name;
    PTProjectModel project;
};

inline std::vector<GoldenProject> goldenProjects() {
    std::vector<GoldenProject> all;
    auto add = [&](const char* name, double duration, double frequency, PTBlockModelList wave, PTBlockModelList amplitude,
                   PTBlockModelList pitch) -> PTProjectModel& {
        PTProjectModel p;
        p.duration = duration;
        p.frequency = frequency;
        p.waveFormBlocks = std::move(wave);
        p.amplitudeBlocks = std::move(amplitude);
        p.frequencyBlocks = std::move(pitch);
        all.push_back({name, std::move(p)});
        return all.back().project;
    };

    // Lines and sines, upper and lower, some flipped, with a pitch curve that goes below the middle.
    add("curves", 0.15, 2.0,
        {sine(0, 1, upper, 40), line(1, 0.3, upper, 17.5f, true), sine(0.2, 0.9, lower, 33), line(0, 1, lower, 25),
         sine(1, 0, upper, 40, true)},
        {line(0, 1, upper, 30), sine(1, 0.4, upper, 70, true)},
        {sine(0, 0.5, upper, 60), line(0.5, 0.2, lower, 40, true)});

    // Random blocks in every position, at low and high randomness, on all three canvases.
    add("random", 0.12, 2.5, {random(both, 0.9f, 0.37), random(upper, 0.05f, 1.3, 60), random(lower, 0.4f, 2.9, 80)},
        {line(1, 1, upper, 50), random(upper, 0.3f, 4.1, 90)}, {random(lower, 0.1f, 5.7, 100)});

    // A loop inside a fade (flipped), and the fade in the lower half of the loudness.
    add("loop_in_fade", 0.2, 1.75,
        {fade(0.1, 0.95, both, {loop(3, both, period(20)), line(0.5, -0.5, upper, 30)}, true), sine(0, 1, upper, 25)},
        {fade(1, 0.2, lower, {loop(4, upper, {line(0, 1, upper, 30), line(1, 0, upper, 30)})}),
         line(0.7, 0.7, upper, 40)},
        {});

    // A fade inside a loop inside a loop, in both halves, and a loop of a fade on the pitch canvas.
    add("fade_in_loop", 0.18, 2.25,
        {loop(2, both, {loop(3, both, {fade(0, 1, both, {sine(0, 1, upper, 20), random(both, 0.6f, 0.9, 40)})}),
                        line(-0.3, 0.3, lower, 15)})},
        {line(0.3, 1, upper, 100)}, {loop(2, lower, {fade(0.5, 0.1, upper, {line(1, 1, upper, 50)}, true)})});

    // Created sounds used as material: on the waveform canvas (both halves and lower, inside a loop)
    // and as the loudness.
    add("sound_material", 0.1, 2.0,
        {material(both, 140), line(0.2, 0.8, upper, 30), loop(2, lower, {material(lower, 90)})},
        {material(upper, 108), line(1, 0.5, upper, 40)}, {sine(0, 0.2, upper, 80)});

    // A result block and a user toolbox saved with the project; neither sounds, the canvases do.
    PTProjectModel& kept = add("result_and_toolbox", 0.08, 3.0, period(30), {line(0.9, 0.9, upper, 100)},
                               {line(0.1, 0.4, upper, 100)});
    auto result = material(both, 108);
    kept.resultBlock = result;
    kept.toolboxBlocks = {sine(0, 1, upper, 50), loop(5, both, {line(0, 1, upper, 40)}),
                          fade(0.3, 0.6, both, {random(both, 0.2f, 3.3)}), material(both, 108)};

    // Nothing on the loudness canvas: silence, of the full length.
    add("silent", 0.05, 2.5, period(), {}, {});
    return all;
}

// The SHA-256 (hex) of the samples as 64-bit floats in little-endian byte order.
inline QString sampleDigest(const double* samples, size_t count) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (size_t i = 0; i < count; ++i) {
        char bytes[8];
        qToLittleEndian(samples[i], bytes);
        hash.addData(QByteArrayView(bytes, 8));
    }
    return QString::fromLatin1(hash.result().toHex());
}
inline QString sampleDigest(const PTAudioClip& clip) { return sampleDigest(clip.data()->samples(), clip.sampleCount()); }

// digests.txt: "name sha256" lines; '#' starts a comment.
inline std::map<QString, QString> readDigests(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) throw std::runtime_error("cannot read " + path.toStdString());
    std::map<QString, QString> digests;
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        if (text.isEmpty() || text.startsWith('#')) continue;
        const QStringList fields = text.split(' ', Qt::SkipEmptyParts);
        if (fields.size() != 2) throw std::runtime_error("bad line in " + path.toStdString() + ": " + text.toStdString());
        digests[fields[0]] = fields[1];
    }
    return digests;
}

} // namespace golden
