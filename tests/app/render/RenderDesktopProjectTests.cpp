// The same sound from the window and from pebbletone-render: a project made of the program's own
// blocks (a sound block among them as material), written by the program's project writer; the
// sound block the create button makes from it equals bit for bit the 64-bit float WAV the renderer
// writes, and the save button writes the same samples.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>

#include "blocks/PTCurveBlock.h"
#include "blocks/PTRandomBlock.h"
#include "blocks/PTSoundSavePanel.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTSoundBlock.h"
#include <QFileDialog>
#include "model/PTProjectModel.h"
#include "support/ReadAudioFile.h"
#include "support/ViewProject.h"
#include "synthesis/PTSoundParameters.h"
#include <QFileDialog>

namespace {

template <class B> std::shared_ptr<B> curve(double left, double right, int32_t position, float width) {
    auto b = std::make_shared<B>(left, right);
    b->setPosition(position);
    b->setWidth(width);
    return b;
}

std::shared_ptr<PTRandomBlock> random(int32_t position, float randomness) {
    auto b = std::make_shared<PTRandomBlock>();
    b->setPosition(position);
    b->setRandomness(randomness);
    b->setWidth(123.5f);
    return b;
}

ViewProject windowProject() {
    ViewProject c;
    auto loop = std::make_shared<PTLoopBlock>();
    loop->setLoopCount(4);
    loop->setPosition(PTBlockPositionBoth);
    loop->setBlocks(PTBlockArray{curve<PTSineBlock>(0, 1, PTBlockPositionUpper, 33.25f),
                                 curve<PTLineBlock>(1, 0.2, PTBlockPositionLower, 61),
                                 random(PTBlockPositionBoth, 0.3f)});
    auto fade = std::make_shared<PTFadeBlock>();
    fade->setLeftValue(0.9);
    fade->setRightValue(0.05);
    fade->setBlocks(PTBlockArray{curve<PTLineBlock>(1, 1, PTBlockPositionUpper, 77.75f)});
    // A sound made before, used as material.
    auto material = std::make_shared<PTSoundBlock>(PTBlockArray{curve<PTSineBlock>(0, 1, PTBlockPositionUpper, 50)},
                                                   PTBlockArray{curve<PTLineBlock>(1, 0, PTBlockPositionUpper, 50)},
                                                   PTBlockArray{}, 300.0, 44100.0, 777);
    material->setWidth(140);
    c.waveFormBlocks = PTBlockArray{curve<PTSineBlock>(0, 1, PTBlockPositionUpper, 50), material,
                                    curve<PTSineBlock>(1, 0, PTBlockPositionUpper, 41.5f), loop,
                                    curve<PTLineBlock>(0.4, 0.7, PTBlockPositionLower, 29),
                                    random(PTBlockPositionBoth, 0.9f)};
    c.amplitudeBlocks = PTBlockArray{curve<PTLineBlock>(0, 1, PTBlockPositionUpper, 20), fade};
    c.frequencyBlocks = PTBlockArray{curve<PTSineBlock>(0, 0.6, PTBlockPositionUpper, 90), random(PTBlockPositionLower, 0.05f)};
    c.duration = 0.4;
    c.frequency = 1.75;
    return c;
}

// The widths of a list of the window's blocks and of the renderer's, depth first.
void collectWidths(const PTBlockArray& blocks, std::vector<float>& out) {
    for (const auto& b : blocks) {
        out.push_back(b->width());
        if (auto* container = dynamic_cast<PTContainerBlock*>(b.get())) collectWidths(container->blocks(), out);
    }
}
void collectWidths(const PTBlockModelList& blocks, std::vector<float>& out) {
    for (const auto& b : blocks) {
        out.push_back(b->width());
        if (auto* container = dynamic_cast<PTContainerBlockModel*>(b.get())) collectWidths(container->blocks(), out);
    }
}

} // namespace

TEST(RenderDesktopProjectTest, RendererWritesTheWindowsSoundBitForBit) {
    QTemporaryDir dir;
    const QByteArray data = archiveOfViews(windowProject());
    const QString projectPath = QDir(dir.path()).filePath("window.pebbletone");
    {
        QFile f(projectPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    // The window opens the file and the create button makes the sound block.
    ViewProject opened = viewsOfArchive(data);
    PTSoundBlock created(opened.waveFormBlocks, opened.amplitudeBlocks, opened.frequencyBlocks,
                         PTSoundParameters::middleFrequency(opened.frequency), PTSoundParameters::samplingRate,
                         PTSoundParameters::sampleCountForDuration(opened.duration));
    const auto expected = created.audioClip();
    ASSERT_EQ(expected->sampleCount(), 17640u);

    // The renderer reads the blocks to the same widths.
    const PTProjectModel rendered = PTProjectModel::fromData(data);
    for (auto [window, render] : {std::pair{&opened.waveFormBlocks, &rendered.waveFormBlocks},
                                  std::pair{&opened.amplitudeBlocks, &rendered.amplitudeBlocks},
                                  std::pair{&opened.frequencyBlocks, &rendered.frequencyBlocks}}) {
        std::vector<float> a, b;
        collectWidths(*window, a);
        collectWidths(*render, b);
        EXPECT_EQ(a, b);
    }

    QProcess process;
    const QString output = QDir(dir.path()).filePath("window.wav");
    process.start(PEBBLETONE_RENDER_PATH, {projectPath, output, "--bits", "64"});
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const ReadBackSound back = readAudioFileAsDoubles(output.toStdString());
    ASSERT_EQ(back.samples.size(), expected->sampleCount());
    EXPECT_EQ(std::memcmp(back.samples.data(), expected->data()->samples(), back.samples.size() * 8), 0);

    // The save button writes the same samples (the first type offered, at its deepest format up to
    // 32 bits).
    PTSoundSavePanel::setSettingsFile(QDir(dir.path()).filePath("settings.ini")); // the default options
    PTSoundSavePanel::setRunner([&](QFileDialog& panel) {
        panel.selectFile(QDir(dir.path()).filePath("saved"));
        return true;
    });
    created.saveAudioFile();
    PTSoundSavePanel::setRunner({});
    PTSoundSavePanel::setSettingsFile({});
    const QStringList saved = QDir(dir.path()).entryList({"saved.*"}, QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    const ReadBackSound fromDialog = readAudioFileAsDoubles(QDir(dir.path()).filePath(saved.first()).toStdString());
    ASSERT_EQ(fromDialog.samples.size(), back.samples.size());
    double worst = 0;
    for (size_t i = 0; i < back.samples.size(); ++i) worst = std::max(worst, std::fabs(fromDialog.samples[i] - back.samples[i]));
    EXPECT_LE(worst, 1.0 / 2147483648.0);
}
