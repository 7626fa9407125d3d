/*
 * Wraps an audio clip in a block that plays it, stops it and draws it as a shaded envelope. After
 * the empty clip of the default constructor, a new clip comes in through setAudioClip, which moves
 * the delegate link that lets the play button follow the clip. play() enters the block in a shared
 * list of playing blocks, and the static stop methods and the next play() go through that list by
 * document. The model holds the three block lists; their views and the drawing paths are derived
 * when needed and must be dropped when the lists change.
 */
#include "containers/PTSoundBlock.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QTransform>
#include <algorithm>
#include <vector>

#include "blocks/PTBlockHelpButton.h"
#include "containers/PTBlockViews.h"
#include "platform/Document.h"
#include "platform/ErrorReporting.h"
#include "platform/WidgetView.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTPCMSynthesizer.h"
#include "synthesis/PTSynthesizerArray.h"

// Stands outside the namespaces because Q_INIT_RESOURCE declares an external function and does not
// work inside one.
static void initButtonResources() { Q_INIT_RESOURCE(blockextras); }

namespace {

// The button image of that name with its ink in the given colour; the shapes are the images' alpha.
QPixmap buttonImage(const char* name, const QColor& ink) {
    initButtonResources();
    QImage image = QImage(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)))
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn keeps the alpha already in the image and replaces its colour: a pixel of alpha 128
    // becomes the ink at about half strength, and a transparent one stays transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), ink);
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

PTSoundBlock::PTSoundBlock() : PTBlock(std::make_shared<PTSoundBlockModel>()) {
    // Goes straight to the model: the block's own setAudioClip first detaches and stops the old
    // clip and then sets the play button, and neither exists yet.
    soundModel().setAudioClip(std::make_shared<PTAudioClip>());
    audioClip()->setDelegate(this);
    setMinWidth(tabWidth() + 100);
    createButtons();
    createHelpButton();
    setUsesCachedImage(true);
}

PTSoundBlock::PTSoundBlock(const PTBlockArray& waveForm, const PTBlockArray& amplitude,
                           const PTBlockArray& frequency, double middleFrequency, double samplingRate,
                           uint32_t sampleCount)
    : PTSoundBlock(waveForm.snapshots(), amplitude.snapshots(), frequency.snapshots(), middleFrequency,
                   samplingRate, sampleCount,
                   [](PTOscillator& oscillator) { return oscillator.createAudioClip(); }) {}

PTSoundBlock::PTSoundBlock(PTBlockModelList waveForm, PTBlockModelList amplitude, PTBlockModelList frequency,
                           double middleFrequency, double samplingRate, uint32_t sampleCount,
                           const ClipMaker& makeClip)
    : PTSoundBlock() {
    soundModel().setSourceBlocks(std::move(waveForm), std::move(amplitude), std::move(frequency));
    soundModel().setMiddleFrequency(middleFrequency);
    // The lists were moved into the model above, so the parameters are spent and the oscillator
    // must read the model's copies.
    const PTSoundBlockModel& m = soundModel();
    const std::unique_ptr<PTOscillator> oscillator = makeSoundOscillator(
        m.waveFormBlocks(), m.amplitudeBlocks(), m.frequencyBlocks(), middleFrequency, samplingRate, sampleCount);
    // The oscillator lives only until this constructor returns, so makeClip must not keep a
    // reference to it. A null result is ignored and leaves the empty clip in place. If makeClip
    // throws, the delegated constructor has already completed, so the destructor still runs and
    // detaches that clip.
    setAudioClip(makeClip(*oscillator));
}

PTSoundBlock::~PTSoundBlock() {
    // The clip must not call back into a block that is going; and a playing clip would keep its
    // output unit (and itself) alive.
    audioClip()->setDelegate(nullptr);
    audioClip()->stop();
}

void PTSoundBlock::setAudioClip(std::shared_ptr<PTAudioClip> clip) {
    // Setting the clip the block already has must not stop it in mid-play.
    if (!clip || clip == audioClip()) return;
    // The old clip is detached and stopped while the block still holds it; once the model has the
    // new one, the block could no longer reach it.
    audioClip()->setDelegate(nullptr);
    audioClip()->stop();
    soundModel().setAudioClip(std::move(clip));
    audioClip()->setDelegate(this);
    // The old clip was stopped after losing its delegate, so the button is set here from the state
    // of the new clip.
    playButton()->setChecked(audioClip()->isPlaying());
    spokenDescriptionMayHaveChanged();
}

void PTSoundBlock::applyModel(const PTBlockModel& m) {
    PTBlock::applyModel(m);
    // Unchecked: the caller must pass the model of a sound block.
    const auto& sound = static_cast<const PTSoundBlockModel&>(m);
    // Playing, drawing and using the block as material all need its sound (a read model has it).
    if (!sound.audioClip()) throw PTBlockException(QStringLiteral("a sound block without its sound"));
    // The block takes the model's clip object itself, unlike copyStateTo, which makes a new one.
    setAudioClip(sound.audioClip());
    soundModel().setSourceBlocks(sound.waveFormBlocks(), sound.amplitudeBlocks(), sound.frequencyBlocks());
    soundModel().setMiddleFrequency(sound.middleFrequency());
    // The views, the paths and the cached image all derive from the lists just replaced; keeping
    // one of them would show the previous sound.
    _sourceViews.reset();
    _pathsCached = false;
    setNeedsToUpdateCachedImage(true);
}

// Builds the views at the first request and keeps them. The struct is const because copies of the
// block share it. The reference, and those from waveFormBlocks() and its siblings, hold only until
// applyModel resets the views.
const PTSoundBlock::SourceViews& PTSoundBlock::sourceViews() const {
    if (!_sourceViews) {
        const PTSoundBlockModel& m = soundModel();
        _sourceViews = std::make_shared<const SourceViews>(SourceViews{
            makeBlockViews(m.waveFormBlocks()), makeBlockViews(m.amplitudeBlocks()), makeBlockViews(m.frequencyBlocks())});
    }
    return *_sourceViews;
}

// ---- Playback -------------------------------------------------------------------------------------

namespace {
// The sound blocks that were playing when last asked; main thread only.
std::vector<QPointer<PTSoundBlock>>& playingBlocks() {
    // A block that stops stays listed until stillPlaying next prunes, and a destroyed one turns
    // into a null QPointer, so entries need checking before use.
    static std::vector<QPointer<PTSoundBlock>> blocks;
    return blocks;
}

// The blocks of the list that still play, the rest dropped from it.
std::vector<QPointer<PTSoundBlock>> stillPlaying() {
    auto& blocks = playingBlocks();
    std::erase_if(blocks, [](const QPointer<PTSoundBlock>& b) { return !b || !b->isPlaying(); });
    // Returned by value, so that callers can stop blocks while looping without the shared list
    // changing under them.
    return blocks;
}
} // namespace

void PTSoundBlock::play() {
    // Without a document no other sound is stopped. With one, starting B stops A if A began
    // playing in the same document, while a sound begun in another document goes on.
    Document* here = document();
    if (here && !isPlaying()) {
        here->soundWillPlay();
        for (const QPointer<PTSoundBlock>& other : stillPlaying())
            if (other && other.data() != this && other->_playingIn == here) other->stop();
    }
    // The button shows what the clip does, also when starting fails.
    struct ShowState {
        PTSoundBlock* block;
        // Runs on the early return, at the normal end and when the clip's play() throws, so the
        // button is right before an exception leaves.
        ~ShowState() { block->playButton()->setChecked(block->isPlaying()); }
    } show{this};
    if (isPlaying()) return;
    audioClip()->play();
    // play() can return with the clip still silent, so only a block that really plays is listed.
    if (isPlaying()) {
        // Remembered because document() changes once the block leaves its window;
        // stopSoundsThatLeft compares the two.
        _playingIn = here;
        playingBlocks().emplace_back(this);
    }
}

void PTSoundBlock::stop() { audioClip()->stop(); }

// After an undo removes a playing block, document() no longer gives this document but _playingIn
// still does, so the sound stops. A block merely moved within the document plays on.
void PTSoundBlock::stopSoundsThatLeft(const Document* document) {
    if (!document) return;
    for (const QPointer<PTSoundBlock>& block : stillPlaying())
        if (block && block->_playingIn == document && block->document() != document) block->stop();
}

void PTSoundBlock::stopSoundsPlayingIn(const Document* document) {
    // Null would otherwise match the blocks that started playing without a document, whose
    // _playingIn is null too.
    if (!document) return;
    for (const QPointer<PTSoundBlock>& block : stillPlaying())
        if (block && block->_playingIn == document) block->stop();
}

bool PTSoundBlock::isPlaying() const { return audioClip()->isPlaying(); }

void PTSoundBlock::changePlayingState() {
    runReportingExceptions(this, tr("The sound could not be played."), [this] {
        // The click has already flipped the checkable button, so the clip is asked which way to
        // go, not the button.
        if (isPlaying())
            stop();
        else
            play();
    });
    // Without an output device the clip stays silent: the button must not claim otherwise.
    playButton()->setChecked(isPlaying());
}

void PTSoundBlock::audioClipStopped() { playButton()->setChecked(false); }

// ---- Buttons ----------------------------------------------------------------------------------------

namespace {

QToolButton* imageButton(const char* image, bool onOff, const QString& toolTip) {
    auto* b = new QToolButton();
    b->setIcon(QIcon(buttonImage(image, b->palette().color(QPalette::ButtonText))));
    b->setIconSize(QSize(14, 14));
    b->setCheckable(onOff);
    b->setToolTip(toolTip);
    b->setAccessibleName(toolTip);
    // Reachable with the Tab key, while a mouse click leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

} // namespace

void PTSoundBlock::createButtons() {
    Rect b = bounds();
    QToolButton* play = imageButton("play", true, tr("Play or stop the sound"));
    // While the sound plays the button shows a stop square on the selection colour, so that
    // playback is plain to see whichever way it started.
    play->setStyleSheet(QStringLiteral("QToolButton:checked { background-color: palette(highlight);"
                                       " border: 1px solid palette(dark); border-radius: 3px; }"));
    QSize s1 = play->sizeHint() + QSize(4, 4);
    float w1 = float(s1.width()), h1 = float(s1.height());
    // Placed from the right edge, inside the tab. With a width of 208, a tab of 8 and buttons 30
    // wide, play starts at 208 - 8 - 30 - 5 = 165 and save at 208 - 8 - 30 - 30 - 10 = 130, which
    // leaves gaps of 5.
    _playButton = std::make_shared<WidgetView>(
        play, Rect(b.minX() + b.width() - tabWidth() - w1 - 5, b.minY() + b.height() - h1 - 5, w1, h1),
        ViewMinXMargin | ViewMinYMargin);
    addSubview(_playButton);
    connect(play, &QToolButton::clicked, this, [this] { changePlayingState(); });

    QToolButton* save = imageButton("save", false, tr("Save the sound as an audio file"));
    QSize s2 = save->sizeHint() + QSize(4, 4);
    float w2 = float(s2.width()), h2 = float(s2.height());
    _saveButton = std::make_shared<WidgetView>(
        save, Rect(b.minX() + b.width() - tabWidth() - w1 - w2 - 10, b.minY() + b.height() - h2 - 5, w2, h2),
        ViewMinXMargin | ViewMinYMargin);
    addSubview(_saveButton);
    connect(save, &QToolButton::clicked, this, [this] { saveAudioFile(); });
    colourButtonImages();
}

void PTSoundBlock::colourButtonImages() {
    // A palette change can arrive before createButtons has made both buttons; its last step
    // colours them then.
    if (!_playButton || !_saveButton) return;
    // The block's palette: the buttons inherit it, and it is the one already changed when the block
    // hears of a change.
    QAbstractButton* play = playButton();
    const QColor ink = palette().color(QPalette::ButtonText);
    const QColor onHighlight = palette().color(QPalette::HighlightedText);
    QIcon playIcon(buttonImage("play", ink));
    const QPixmap stop = buttonImage("stop", onHighlight);
    // The On state belongs to a checked button, so setChecked alone switches between triangle and
    // square. The square takes the highlighted text colour because the style sheet paints the
    // checked background in the highlight colour.
    playIcon.addPixmap(stop, QIcon::Normal, QIcon::On);
    playIcon.addPixmap(stop, QIcon::Active, QIcon::On);
    play->setIcon(playIcon);
    saveButton()->setIcon(QIcon(buttonImage("save", ink)));
}

void PTSoundBlock::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) colourButtonImages();
    PTBlock::changeEvent(event);
}

void PTSoundBlock::createHelpButton() {
    _helpButton = addBlockHelpButton(*this, QStringLiteral("Sound Block Help"), tr("Help on sound blocks"),
                                     [](float) { return 5.0f; });
}

// These accessors dereference the views unchecked, so play() and setAudioClip may be called only
// after createButtons.
QAbstractButton* PTSoundBlock::playButton() const { return _playButton->content<QAbstractButton>(); }
QAbstractButton* PTSoundBlock::saveButton() const { return _saveButton->content<QAbstractButton>(); }
QAbstractButton* PTSoundBlock::helpButton() const { return _helpButton->content<QAbstractButton>(); }

// ---- Drawing -------------------------------------------------------------------------------------

void PTSoundBlock::cachePaths() {
    // The picture comes from the amplitude and frequency lists, not from the clip's samples. Each
    // list is spread over 256 samples, which nextSample hands out in order, so they are stored for
    // the paths below.
    auto amplitude = PTSynthesizerArray::synthesizerWithBlocks(soundModel().amplitudeBlocks(), 256);
    auto frequency = PTSynthesizerArray::synthesizerWithBlocks(soundModel().frequencyBlocks(), 256);
    std::array<double, 256> a{};
    for (int k = 0; k < 256; ++k) {
        a[k] = amplitude->nextSample();
        _colors[k] = frequency->nextSample();
    }
    auto x = [](int k) { return double(float(k) * (1.0f / 255.0f)); };
    // The outline rises from the baseline at x = 0, follows the samples and drops back to the
    // baseline at x = 1.
    _strokePath = QPainterPath(QPointF(0, 0));
    for (int k = 0; k < 256; ++k) _strokePath.lineTo(x(k), a[k]);
    _strokePath.lineTo(1, 0);
    _fillPaths.clear();
    _fillPaths.reserve(255);
    // 256 samples bound 255 strips; strip k spans samples k and k + 1 and is later shaded by
    // colour k.
    for (int k = 0; k < 255; ++k) {
        QPainterPath strip(QPointF(x(k), 0));
        strip.lineTo(x(k), a[k]);
        strip.lineTo(x(k + 1), a[k + 1]);
        strip.lineTo(x(k + 1), 0);
        strip.closeSubpath();
        _fillPaths.push_back(std::move(strip));
    }
    _pathsCached = true;
}

// Maps amplitude 0 to the baseline and 1 to the far edge; the 1 taken off keeps the far edge
// inside the bounds. For 101 by 51 at the origin, the lower position puts amplitude 0 at y = 50
// and 1 at y = 0; the double one puts them at 25.5 and 50.5, and the mirror image reaches 0.5.
// Another position returns false and nothing is drawn.
bool PTSoundBlock::unitTransform(QTransform& t) const {
    Rect b = bounds();
    float w = b.width(), h = b.height();
    switch (position()) {
    case PTBlockPositionUpper:
        t = QTransform::fromTranslate(b.minX(), b.minY()).scale(w - 1, h - 1);
        return true;
    case PTBlockPositionLower:
        t = QTransform::fromTranslate(b.minX(), b.minY() + h - 1).scale(w - 1, -(h - 1));
        return true;
    case PTBlockPositionBoth:
        t = QTransform::fromTranslate(b.minX(), b.minY() + h * 0.5).scale(w - 1, (h - 1) * 0.5);
        return true;
    default:
        return false;
    }
}

void PTSoundBlock::fillPathsWithTransform(QPainter& painter, const QTransform& t) {
    for (int i = 0; i < 255; ++i) {
        // The path is mapped instead of the painter, so the pen stays one wide rather than being
        // scaled up with the unit square.
        QPainterPath strip = t.map(_fillPaths[size_t(i)]);
        // Takes -1 to black, 0 to mid grey and 0.5 to 0.75; values beyond -1 to 1 are clamped
        // because fromRgbF accepts only 0 to 1.
        float grey = float(std::clamp((_colors[size_t(i)] + 1) * 0.5, 0.0, 1.0));
        QColor colour = QColor::fromRgbF(grey, grey, grey, 1);
        // Stroking in the same grey closes the hairline gaps between strips.
        painter.strokePath(strip, QPen(colour, 1));
        painter.fillPath(strip, colour);
    }
}

void PTSoundBlock::strokePathWithTransform(QPainter& painter, const QTransform& t) {
    painter.strokePath(t.map(_strokePath), QPen(Qt::black, 1));
}

void PTSoundBlock::draw(QPainter& painter) {
    if (!_pathsCached) cachePaths();
    QTransform t;
    if (!unitTransform(t)) return;
    // The mirror image for position 1: the same transform, further scaled by (1, -1).
    QTransform mirrored = QTransform::fromScale(1, -1) * t;
    // Both halves are filled before either outline is drawn, since the strips' own strokes spill
    // over their edges and would cover it.
    fillPathsWithTransform(painter, t);
    if (position() == PTBlockPositionBoth) fillPathsWithTransform(painter, mirrored);
    strokePathWithTransform(painter, t);
    if (position() == PTBlockPositionBoth) strokePathWithTransform(painter, mirrored);
}

// ---- Identity and copying ----------------------------------------------------------------------

namespace {

QString describe(const PTBlockArray& blocks) {
    QStringList parts;
    for (const auto& b : blocks) parts << b->description();
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

} // namespace

// Reads the lists as views, so the first call builds them. An empty list shows as "()".
QString PTSoundBlock::description() const {
    return PTBlock::description() + QStringLiteral(" waveform=") + describe(waveFormBlocks()) +
           QStringLiteral(" amplitude=") + describe(amplitudeBlocks()) + QStringLiteral(" frequency=") +
           describe(frequencyBlocks());
}

void PTSoundBlock::copyStateTo(PTBlock& copy) const {
    PTBlock::copyStateTo(copy);
    auto& c = static_cast<PTSoundBlock&>(copy);
    // A clip of its own lets the copy play and stop independently; going through setAudioClip also
    // makes the copy its delegate.
    c.setAudioClip(audioClip()->copy());
    const PTSoundBlockModel& m = soundModel();
    c.soundModel().setSourceBlocks(m.waveFormBlocks(), m.amplitudeBlocks(), m.frequencyBlocks());
    c.soundModel().setMiddleFrequency(m.middleFrequency());
    // Called for its effect: it makes sure the views exist, so that both blocks share one set
    // instead of the copy building its own later.
    sourceViews();
    c._sourceViews = _sourceViews;
    c._pathsCached = false;
    c.setNeedsToUpdateCachedImage(true);
}
