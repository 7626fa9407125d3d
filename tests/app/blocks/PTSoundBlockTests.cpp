// The sound block: the sound it makes from copies of three block lists, its buttons, playback with
// the play button following the clip, copies, teardown while playing, and the envelope drawing.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "blocks/PTCurveBlock.h"
#include "containers/PTSoundBlock.h"
#include "platform/WidgetView.h"
#include "support/PulseTestServer.h"
#include "support/WaitFor.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTPCMSynthesizer.h"
#include "synthesis/PTSynthesizerArray.h"

using namespace std::chrono_literals;

namespace {

// Only PTBlockPositionLower is applied; with any other position the block keeps the one it was
// built with.
std::shared_ptr<PTBlock> line(double left, double right, float width = 50,
                              int32_t position = PTBlockPositionUpper) {
    auto b = std::make_shared<PTLineBlock>(left, right);
    b->setWidth(width);
    if (position == PTBlockPositionLower) b->setPosition(position);
    return b;
}

// The initialisers run anew for each Lists, so two instances never share a block. The lower
// frequency block stands for pitches below the middle one.
struct Lists {
    PTBlockArray wave{std::make_shared<PTSineBlock>(0.0, 1.0), line(1.0, 0.2, 80)};
    PTBlockArray amplitude{line(0.0, 1.0, 20), line(1.0, 0.5, 100)};
    PTBlockArray frequency{line(0.5, 0.5), line(0.3, 0.8, 60, PTBlockPositionLower)};
};

std::shared_ptr<PTSoundBlock> soundOf(const Lists& l, uint32_t count = 4000) {
    return std::make_shared<PTSoundBlock>(l.wave, l.amplitude, l.frequency, 220.0, 44100.0, count);
}

bool sameSamples(const PTAudioClip& a, const PTAudioClip& b) {
    // Comparing the counts first keeps memcmp from reading past the shorter clip. The test is
    // bitwise, so 0.0 and -0.0 count as different.
    return a.sampleCount() == b.sampleCount() &&
           std::memcmp(a.data()->samples(), b.data()->samples(), sizeof(double) * a.sampleCount()) == 0;
}

// The envelope alone, as draw() paints it into a white picture of the block's size (y up).
QImage envelope(PTSoundBlock& block) {
    Size s = block.frame().size;
    QImage image(int(s.width), int(s.height), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Together with the scale this turns a block's y into height - y: in a block 50 high, y 0
    // lands at the bottom edge of the picture and y 50 at the top. Pixel rows in the tests below
    // therefore count down from the block's top.
    p.translate(0, s.height);
    p.scale(1, -1);
    block.draw(p);
    return image;
}

} // namespace

TEST(PTSoundBlock, MakesItsSoundFromCopiesOfTheBlocks) {
    Lists l;
    auto sound = soundOf(l);
    EXPECT_EQ(sound->frame().size, (Size{108, 50}));
    EXPECT_EQ(sound->middleFrequency(), 220.0);
    ASSERT_EQ(sound->waveFormBlocks().size(), 2u);
    ASSERT_EQ(sound->frequencyBlocks().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Different pointers with equal widths: the block holds copies, so later changes to the
        // caller's blocks do not reach its lists.
        EXPECT_NE(sound->waveFormBlocks()[i], l.wave[i]);
        EXPECT_EQ(sound->waveFormBlocks()[i]->width(), l.wave[i]->width());
    }
    EXPECT_EQ(sound->frequencyBlocks()[1]->position(), PTBlockPositionLower);

    // The reference sound is built from the original blocks with the same frequency, rate and
    // count, so the copies must give bit for bit the same samples.
    PTSynthesizableArray w(l.wave), a(l.amplitude), f(l.frequency);
    auto byHand = PTOscillator(w, a, f, 220.0, 44100.0, 4000).createAudioClip();
    ASSERT_TRUE(sound->audioClip());
    EXPECT_EQ(sound->audioClip()->samplingRate(), 44100.0);
    EXPECT_TRUE(sameSamples(*sound->audioClip(), *byHand));
    EXPECT_EQ(sound->audioClip()->delegate(), sound.get());

    // As material it plays its clip fitted into the samples asked for.
    auto material = sound->synthesizerWithSampleCount(1000);
    // The clip has 4000 samples and 1000 are asked for, so the whole sound has to be fitted into a
    // quarter of its length.
    PTPCMSynthesizer fitted(*byHand, 1000);
    for (int t = 0; t < 1000; ++t) ASSERT_EQ(material->nextSample(), fitted.nextSample()) << t;
}

TEST(PTSoundBlock, ButtonsStayInTheirCorners) {
    auto sound = soundOf(Lists(), 100);
    Rect play = sound->playButtonView()->frame(), save = sound->saveButtonView()->frame();
    EXPECT_EQ(play.maxX(), 108 - PTBlock::tabWidth() - 5);
    // With y up, 45 is 5 below the top edge of a block 50 high; at double height the same gap
    // gives 95.
    EXPECT_EQ(play.maxY(), 45.0f);
    EXPECT_EQ(save.maxX(), play.minX() - 5);
    EXPECT_TRUE(sound->playButton()->isCheckable());
    EXPECT_FALSE(sound->saveButton()->isCheckable());
    EXPECT_FALSE(sound->playButton()->icon().isNull());
    EXPECT_FALSE(sound->saveButton()->icon().isNull());

    sound->setPosition(PTBlockPositionBoth);
    // Width and height have both changed by now, so the buttons must follow the right edge as well
    // as the top.
    sound->setWidth(300);
    EXPECT_EQ(sound->frame().size, (Size{300, 100}));
    EXPECT_EQ(sound->playButtonView()->frame().maxX(), 300 - PTBlock::tabWidth() - 5);
    EXPECT_EQ(sound->playButtonView()->frame().maxY(), 95.0f);
    EXPECT_EQ(sound->saveButtonView()->frame().maxY(), 95.0f);
    EXPECT_EQ(sound->helpButtonView()->frame().origin, (Point{5, 0}));
    EXPECT_EQ(sound->helpAnchor(), "Sound Block Help");
}

TEST(PTSoundBlock, CopiesShareTheListsAndPlayTheSameSamples) {
    Lists l;
    auto sound = soundOf(l);
    // Differs from the initial 108, so a copy that merely started at the usual width would fail.
    sound->setWidth(200);
    auto copy = std::dynamic_pointer_cast<PTSoundBlock>(sound->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->width(), 200.0f);
    EXPECT_NE(copy->audioClip(), sound->audioClip());
    EXPECT_EQ(copy->audioClip()->delegate(), copy.get());
    EXPECT_TRUE(sameSamples(*copy->audioClip(), *sound->audioClip()));
    // Compares addresses: original and copy refer to the very same list objects. The clip is
    // separate for each block, because it has a single delegate and must report to its own block.
    EXPECT_EQ(&copy->waveFormBlocks(), &sound->waveFormBlocks());
    EXPECT_EQ(&copy->amplitudeBlocks(), &sound->amplitudeBlocks());
    EXPECT_EQ(&copy->frequencyBlocks(), &sound->frequencyBlocks());
    EXPECT_EQ(copy->middleFrequency(), 220.0);
    EXPECT_TRUE(copy->description().contains("amplitude=(<PTLineBlock"));
    // The copy draws what the original draws.
    EXPECT_EQ(envelope(*copy), envelope(*sound));
}

TEST(PTSoundBlock, EnvelopeStandsHangsAndMirrors) {
    // Amplitude 0.5 throughout; pitch -1 (black), 0 (middle grey) and 1 (white) in thirds.
    Lists l;
    l.amplitude = {line(0.5, 0.5)};
    // Three blocks of equal width split the 200 pixels into thirds, with borders near 67 and 133.
    // The lower line at 1 gives pitch -1, the upper one pitch 1.
    l.frequency = {line(1, 1, 50, PTBlockPositionLower), line(0, 0), line(1, 1)};
    auto sound = soundOf(l, 200);
    sound->setWidth(200);
    // The background is white, 255, so a grey under 200 means that the envelope was painted there.
    // Column 50 lies in the black third, where this is unambiguous.
    auto dark = [](const QImage& image, int x, int yDown) { return qGray(image.pixel(x, yDown)) < 200; };

    QImage standing = envelope(*sound); // 200 x 50, the envelope in the lower half (y up)
    // Amplitude 0.5 fills 25 of the 50 rows. Row 45 from the top is near the base line and inside;
    // row 5 is outside. Hanging from the top, the two swap.
    EXPECT_TRUE(dark(standing, 50, 45));
    EXPECT_FALSE(dark(standing, 50, 5));
    EXPECT_EQ(envelope(*sound), standing); // the same picture twice in a row

    sound->setPosition(PTBlockPositionLower);
    QImage hanging = envelope(*sound);
    EXPECT_TRUE(dark(hanging, 50, 5));
    EXPECT_FALSE(dark(hanging, 50, 45));

    sound->setPosition(PTBlockPositionBoth); // 200 x 100, mirrored about the middle
    QImage both = envelope(*sound);
    int differing = 0;
    // Row y is paired with 99 - y, so 50 rows of 200 pixels are compared and up to 400 of those
    // 10000 pairs may differ.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x) differing += both.pixel(x, y) != both.pixel(x, 99 - y);
    EXPECT_LE(differing, 200 * 2); // at most the rasterisation of the two outlines
    // Each half is 50 high, so amplitude 0.5 reaches 25 rows either way from the middle: about
    // rows 25 to 75 are painted, with 40 and 60 inside and 10 and 90 outside.
    EXPECT_TRUE(dark(both, 50, 40));
    EXPECT_TRUE(dark(both, 50, 60));
    EXPECT_FALSE(dark(both, 50, 10));
    EXPECT_FALSE(dark(both, 50, 90));

    // Shading by pitch, inside the strips.
    sound->setPosition(PTBlockPositionUpper);
    standing = envelope(*sound);
    // Columns 30, 100 and 170 each lie well inside one third, and row 40 is about 10 above the
    // base line, within the 25 painted rows.
    EXPECT_EQ(qGray(standing.pixel(30, 40)), 0);
    EXPECT_NEAR(qGray(standing.pixel(100, 40)), 128, 1);
    EXPECT_EQ(qGray(standing.pixel(170, 40)), 255);
}

TEST(PTSoundBlock, PlaysThroughTheOutputAndThePlayButtonTurnsOffByItself) {
    ASSERT_EQ(pt_test::requirePulseServer(), "");
    Lists l;
    // 13230 samples, 0.3 seconds. The product is taken before the division, as 3 / 10 alone would
    // be 0 in integers.
    auto sound = soundOf(l, 44100 * 3 / 10);
    // Recording has to start before the click, or the beginning of the sound could be missed.
    pt_test::SinkRecorder recorder;
    ASSERT_EQ(recorder.error(), "");

    sound->playButton()->click();
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_TRUE(sound->playButton()->isChecked());
    ASSERT_TRUE(waitFor([&] { return !sound->isPlaying(); }));
    EXPECT_FALSE(sound->playButton()->isChecked());
    // Gives the tail of the sound time to reach the recorder before it is stopped.
    std::this_thread::sleep_for(100ms);
    recorder.stop();
    pt_test::SoundExtent extent = pt_test::soundExtent(recorder.channel(0));
    // Asks for more than 8820 of the 13230 frames, which leaves room for the quiet start, where
    // the amplitude rises from 0.
    EXPECT_GT(extent.frames, 44100u * 2 / 10);

    // Clicking while it plays stops it at once.
    sound->playButton()->click();
    // Also shows that a clip that has run to its end can be started again. The next click is a
    // stop only if playback is really under way.
    ASSERT_TRUE(sound->isPlaying());
    sound->playButton()->click();
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_FALSE(sound->playButton()->isChecked());
}

TEST(PTSoundBlock, ThePlayButtonShowsPlaybackPlainlyHoweverItStarts) {
    ASSERT_EQ(pt_test::requirePulseServer(), "");
    // Five seconds of sound, so that it is still playing while the button is pictured.
    auto sound = soundOf(Lists(), 44100 * 5);
    QAbstractButton* button = sound->playButton();
    // The size is fixed before the first picture, so that both can be compared pixel by pixel.
    button->resize(button->sizeHint() + QSize(4, 4));
    const QImage off = button->grab().toImage().convertToFormat(QImage::Format_RGB32);

    sound->play(); // as Create and the Space key start it
    ASSERT_TRUE(sound->isPlaying());
    EXPECT_TRUE(button->isChecked());
    const QImage on = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Plainly: most of the button looks different, not a shade of grey.
    ASSERT_EQ(on.size(), off.size());
    int changed = 0;
    for (int y = 0; y < on.height(); ++y)
        for (int x = 0; x < on.width(); ++x) {
            const QRgb a = on.pixel(x, y), b = off.pixel(x, y);
            // Adds up the changes of the three channels. A grey shifted by 30 gives 90 and does
            // not count; one shifted by 31 gives 93 and does.
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 90)
                ++changed;
        }
    EXPECT_GT(changed, on.width() * on.height() / 2);

    sound->stop();
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->grab().toImage().convertToFormat(QImage::Format_RGB32), off);
}

TEST(PTSoundBlock, GoingAwayStopsPlayback) {
    ASSERT_EQ(pt_test::requirePulseServer(), "");
    auto sound = soundOf(Lists(), 44100 * 5);
    // This reference keeps the clip alive after the block is gone, so its state can still be
    // checked.
    std::shared_ptr<PTAudioClip> clip = sound->audioClip();
    sound->play();
    ASSERT_TRUE(clip->isPlaying());
    sound.reset();
    EXPECT_FALSE(clip->isPlaying());
    // The delegate is the block that has just been destroyed; left in place, it would be a
    // dangling pointer for the clip's next report.
    EXPECT_EQ(clip->delegate(), nullptr);
}
