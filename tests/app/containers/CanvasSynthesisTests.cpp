// A canvas sounds like its blocks played one after the other, each over its share of the samples.
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTWaveCanvas.h"
#include "synthesis/PTConstantValue.h"
#include "synthesis/PTLineSynthesizer.h"
#include "synthesis/PTRandomSynthesizer.h"
#include "synthesis/PTSineSynthesizer.h"
#include "synthesis/PTSynthesizerArray.h"

namespace {

TEST(PTWaveCanvas, SoundsLikeItsBlocksInSequence) {
    ContainerWindow<PTWaveCanvas> w(Rect(0, 0, 600, 200));
    w.container->setAllowsMinusValue(true);
    auto line = w.add(std::make_shared<PTLineBlock>(0.2, 0.9));
    line->setWidth(70);
    auto sine = w.add(std::make_shared<PTSineBlock>(1.0, 0.3));
    sine->setPosition(PTBlockPositionLower);
    auto random = w.add(std::make_shared<PTRandomBlock>());
    random->setRandomness(0.1f);
    random->setPosition(PTBlockPositionBoth);
    auto hidden = w.add(std::make_shared<PTLineBlock>(1.0, 1.0));
    hidden->setHidden(true); // not part of the sound

    const uint32_t N = 1001;
    // By hand: the shares of the width (70, 50, 300) cut in single precision, then each generator.
    std::vector<uint32_t> shares = PTSynthesizerArray::divideSamples({70, 50, 300}, N);
    ASSERT_EQ(shares.size(), 3u);
    float W = 70.0f + 50.0f + 300.0f;
    EXPECT_EQ(shares[0], uint32_t(70.0f / W * float(N)));
    std::vector<double> nodes(random->nodes().begin(), random->nodes().begin() + random->nodeCount());
    std::vector<std::shared_ptr<PTSynthesizer>> byHand{
        std::make_shared<PTLineSynthesizer>(0.2, 0.9, false, shares[0]),
        std::make_shared<PTSineSynthesizer>(1.0, 0.3, true, shares[1]),
        std::make_shared<PTRandomSynthesizer>(nodes, shares[2]),
    };
    auto canvas = w.container->synthesizerWithSampleCount(N);
    ASSERT_EQ(canvas->sampleCount(), N);
    size_t member = 0;
    for (uint32_t t = 0; t < N; ++t) {
        while (byHand[member]->sampleTime() == byHand[member]->sampleCount()) ++member;
        ASSERT_EQ(canvas->nextSample(), byHand[member]->nextSample()) << "sample " << t;
    }
    EXPECT_EQ(member, 2u);

    // An empty canvas is silent.
    PTWaveCanvas empty;
    auto silence = empty.synthesizerWithSampleCount(5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(silence->nextSample(), 0.0);
}

} // namespace
