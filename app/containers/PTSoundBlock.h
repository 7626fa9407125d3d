#pragma once
// PTSoundBlock: a created sound. Its model holds the audio clip together with snapshots of the three
// block lists it was made from (waveform, amplitude, frequency) and the middle frequency; plays and stops
// the clip with its play button (which turns off by itself when the clip ends); offers the export
// dialog with its save button; and draws the sound as its loudness envelope, each strip shaded by
// the pitch at that moment (low black, high white). Dragged onto a wave canvas it is material: its
// synthesizer plays its clip fitted into the block's share of samples.
//
// Copies get their own clip object over the same samples and share the three lists, which never
// change after the block is made. The lists are models, so the sound can be made again (export at
// another rate) off the main thread; views of them are made only when asked for.
//
// Threads: main thread only (the clip renders on the audio thread and tells the block on the main
// thread when it stops).

#include <QPainterPath>
#include <array>
#include <functional>
#include <memory>

#include "blocks/PTBlock.h"
#include "blocks/PTBlockArray.h"

class Document;
class PTAudioClip;
class PTOscillator;
class QAbstractButton;
class WidgetView;

class PTSoundBlock : public PTBlock {
    Q_OBJECT

public:
    // 108 wide, buttons, an empty clip (rate 0, no samples) and empty lists: what decoding fills in.
    PTSoundBlock();
    // Makes the sound: snapshots of the blocks of the three lists (the given blocks stay untouched),
    // run through an oscillator into a new clip.
    PTSoundBlock(const PTBlockArray& waveForm, const PTBlockArray& amplitude, const PTBlockArray& frequency,
                 double middleFrequency, double samplingRate, uint32_t sampleCount);
    // The same from snapshots, with makeClip turning the oscillator into the clip (the document runs
    // it on a worker thread while it shows progress: the oscillator reads only the snapshots, never a
    // view). makeClip runs once, before the block is finished.
    using ClipMaker = std::function<std::shared_ptr<PTAudioClip>(PTOscillator&)>;
    PTSoundBlock(PTBlockModelList waveForm, PTBlockModelList amplitude, PTBlockModelList frequency,
                 double middleFrequency, double samplingRate, uint32_t sampleCount, const ClipMaker& makeClip);
    // Stops playback first.
    ~PTSoundBlock() override;

    const std::shared_ptr<PTAudioClip>& audioClip() const { return soundModel().audioClip(); }
    // The block becomes the delegate of the new clip and stops being the old one's. Null is ignored.
    void setAudioClip(std::shared_ptr<PTAudioClip> clip);
    // Views of the three lists, made when first asked for and shared with copies.
    const PTBlockArray& waveFormBlocks() const { return sourceViews().waveForm; }
    const PTBlockArray& amplitudeBlocks() const { return sourceViews().amplitude; }
    const PTBlockArray& frequencyBlocks() const { return sourceViews().frequency; }
    double middleFrequency() const { return soundModel().middleFrequency(); }

    // Forward to the clip. play() may throw Sonarith's exceptions; the button's action reports them.
    // A document plays one sound at a time: play() first stops any other sound block that is
    // playing in the same document. The play button follows the clip, however playback starts or
    // ends.
    void play();
    void stop();
    bool isPlaying() const;
    // Stops every sound that started playing in the document and whose block is no longer in that
    // document's window (undone, deleted, or inside a block that was). The document calls it after
    // its contents change.
    static void stopSoundsThatLeft(const Document* document);
    // Stops every sound block that plays in the document.
    static void stopSoundsPlayingIn(const Document* document);
    // The play button's action: stops while playing, else plays; a failure is shown, not thrown.
    void changePlayingState();

    bool allowsDoubleSize() const override { return true; }
    // The envelope: standing on the bottom edge (position 2), hanging from the top (3), mirrored
    // about the middle (1).
    void draw(QPainter& painter) override;

    // "<PTSoundBlock: 0x... width=... hidden=0 waveform=(...) amplitude=(...) frequency=(...)"
    QString description() const override;

    QAbstractButton* playButton() const;
    QAbstractButton* saveButton() const;
    QAbstractButton* helpButton() const;
    WidgetView* playButtonView() const { return _playButton.get(); }
    WidgetView* saveButtonView() const { return _saveButton.get(); }
    WidgetView* helpButtonView() const { return _helpButton.get(); }

    // The base's values, then the clip (refused when absent), the lists and the middle frequency.
    void applyModel(const PTBlockModel& model) override;

public slots:
    // Sent by the clip when it stops: the play button turns off.
    void audioClipStopped();
    // The save button's action: the export dialog.
    void saveAudioFile();

protected:
    std::shared_ptr<PTBlock> newInstance() const override { return std::make_shared<PTSoundBlock>(); }
    void copyStateTo(PTBlock& copy) const override;
    // A new palette recolours the buttons' images.
    void changeEvent(QEvent* event) override;

private:
    void createButtons();
    // Gives the play and save buttons their images in the buttons' text colour, so that they show
    // on light and dark buttons alike.
    void colourButtonImages();
    void createHelpButton();
    void cachePaths();
    // The transform of the unit square into the block for position p (first half for position 1).
    bool unitTransform(QTransform& transform) const;
    void fillPathsWithTransform(QPainter& painter, const QTransform& transform);
    void strokePathWithTransform(QPainter& painter, const QTransform& transform);

    PTSoundBlockModel& soundModel() const { return static_cast<PTSoundBlockModel&>(mutableModel()); }
    struct SourceViews {
        PTBlockArray waveForm, amplitude, frequency;
    };
    const SourceViews& sourceViews() const;

    // The document whose window showed the block when it started playing (for identity only).
    const Document* _playingIn = nullptr;
    std::shared_ptr<WidgetView> _playButton;
    std::shared_ptr<WidgetView> _saveButton;
    std::shared_ptr<WidgetView> _helpButton;
    mutable std::shared_ptr<const SourceViews> _sourceViews;
    bool _pathsCached = false;
    QPainterPath _strokePath;
    std::vector<QPainterPath> _fillPaths;
    std::array<double, 256> _colors{};
};
