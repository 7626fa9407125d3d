#include "document/PTDocument.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "blocks/PTBlock.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTBlockViews.h"
#include "containers/PTSoundBlock.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"
#include "document/PTEditCommands.h"
#include "document/PTKeys.h"
#include "document/PTLiveAudition.h"
#include "extensions/HelpButton.h"
#include "platform/EditStep.h"
#include "platform/Announcer.h"
#include "platform/DocumentWindow.h"
#include "platform/ErrorReporting.h"
#include "platform/HelpManager.h"
#include "platform/LocalizedStrings.h"
#include "platform/LongWork.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTSoundOutput.h"
#include "synthesis/PTSoundParameters.h"

PTDocument::PTDocument() {
    _model.duration = 4.0;
    _model.frequency = 2.5;
}

PTDocument::~PTDocument() {
    // What plays through the output goes before it (children would go after the members).
    delete _keys;
    _keys = nullptr;
    delete _liveAudition;
    _liveAudition = nullptr;
    if (_resultContainer) _resultContainer->setController(nullptr);
    // The undo steps may hold blocks and refer to this document; they go first.
    undoManager()->removeAllActions();
    _retainedBlocksForUndo.clear();
}

// --- Settings ----------------------------------------------------------------------------------

void PTDocument::setDuration(double duration) {
    if (duration == _model.duration) return; // a NaN on either side compares unequal and is stored
    EditStep step(undoManager(), EditStepName::ChangeDuration);
    undoManager()->registerUndo(this, [this, old = _model.duration] { setDuration(old); });
    _model.duration = duration;
    step.commit();
    emit durationChanged(duration);
}

void PTDocument::setFrequency(double frequency) {
    if (frequency == _model.frequency) return;
    EditStep step(undoManager(), EditStepName::ChangePitch);
    undoManager()->registerUndo(this, [this, old = _model.frequency] { setFrequency(old); });
    _model.frequency = frequency;
    step.commit();
    emit frequencyChanged(frequency);
}

double PTDocument::middleFrequency() const {
    return PTSoundParameters::middleFrequency(frequency());
}

uint32_t PTDocument::sampleCountForDuration(double duration) {
    return PTSoundParameters::sampleCountForDuration(duration);
}

void PTDocument::setReadyToCreate(bool ready) {
    _readyToCreate = ready;
    emit readyToCreateChanged(ready);
}

void PTDocument::updateReadyToCreate() {
    // A drag's placeholder is no block.
    const bool ready =
        !projectBlocksOf(_amplitudeCanvas).empty() && !projectBlocksOf(_waveFormCanvas).empty();
    if (ready != _readyToCreate) setReadyToCreate(ready);
}

void PTDocument::blocksChanged() {
    if (!_createFirstNote.isEmpty() && _resultContainer && _resultContainer->soundBlock()) {
        if (DocumentWindow* window = documentWindow()) clearStatusMessage(window, _createFirstNote);
        _createFirstNote.clear();
    }
    updateReadyToCreate();
    updateChangeCount(ChangeDone);
    stopSoundsThatLeftSoon();
}

void PTDocument::stopSoundsThatLeftSoon() {
    // Once the current event is done: a block that a drag moves from one container to another is
    // out of the window only for a moment.
    QTimer::singleShot(0, this, [this] { PTSoundBlock::stopSoundsThatLeft(this); });
}

// --- Keep-alive list ---------------------------------------------------------------------------------

void PTDocument::retainBlockForUndo(const std::shared_ptr<View>& view) {
    auto block = std::dynamic_pointer_cast<PTBlock>(view);
    if (!block) return;
    if (std::none_of(_retainedBlocksForUndo.begin(), _retainedBlocksForUndo.end(),
                     [&](const auto& b) { return b == block; }))
        _retainedBlocksForUndo.push_back(block);
}

void PTDocument::releaseBlockRetainedForUndo(const View* block) {
    std::erase_if(_retainedBlocksForUndo, [block](const auto& b) { return b.get() == block; });
}

void PTDocument::releaseAllBlocksRetaindForUndo() { _retainedBlocksForUndo.clear(); }

// --- Actions -------------------------------------------------------------------------------------------

void PTDocument::createSound() {
    // The oscillator works on the project's snapshots, never on a view, so it runs on a worker
    // thread beside the event loop; the window keeps painting, input waits. A drag's placeholder
    // stands for no block: a sound created while one shows is made without it, as readyToCreate
    // counts without it.
    PTProjectModel project = projectModel();
    const double middle = PTSoundParameters::middleFrequency(project.frequency);
    const double duration = project.duration;
    const uint32_t sampleCount = sampleCountForDuration(duration);

    QPointer<PTDocument> self(this);
    auto block = std::make_shared<PTSoundBlock>(
        std::move(project.waveFormBlocks), std::move(project.amplitudeBlocks),
        std::move(project.frequencyBlocks), middle, samplingRate, sampleCount,
        [this](PTOscillator& oscillator) {
            std::shared_ptr<PTAudioClip> clip;
            runLongWork(window(), tr("Creating the sound…"), [&] { clip = oscillator.createAudioClip(); });
            return clip;
        });
    if (!self || !_resultContainer) return; // the window went while the sound was made

    {
        EditStep step(undoManager(), EditStepName::CreateSound);
        _resultContainer->setSoundBlock(block);
        step.commit();
    }
    block->play();
    // Said wherever the keyboard is: the new sound appears away from it.
    Announcer::announce(_resultContainer,
                        tr("Sound created, %1 seconds, playing").arg(QString::number(duration, 'g', 4)));
}

void PTDocument::playOrStopSound() {
    if (_liveAudition && _liveAudition->isPlaying()) {
        _liveAudition->stop();
        return;
    }
    if (!_resultContainer) return;
    if (std::shared_ptr<PTSoundBlock> sound = _resultContainer->soundBlock()) {
        if (sound->isPlaying()) sound->stop();
        else sound->play();
        return;
    }
    // Space with no sound yet: say what to do, until there is one.
    if (DocumentWindow* window = documentWindow()) {
        _createFirstNote = tr("Create a sound first: press Create (Ctrl+Return).");
        window->statusBar()->showMessage(_createFirstNote, PTLiveAudition::messageMilliseconds);
    }
}

void PTDocument::resultContainerSoundBlockDropped(PTSoundBlock* soundBlock) {
    if (!soundBlock) return;
    // New views of the sound's lists: the kept sound's own stay as they are.
    // Every view is made before any canvas changes: a list that cannot be shown changes nothing.
    const auto& sound = static_cast<const PTSoundBlockModel&>(soundBlock->model());
    PTBlockArray waveForm = makeBlockViews(sound.waveFormBlocks());
    PTBlockArray frequency = makeBlockViews(sound.frequencyBlocks());
    PTBlockArray amplitude = makeBlockViews(sound.amplitudeBlocks());
    _waveFormCanvas->setBlocks(waveForm);
    _frequencyCanvas->setBlocks(frequency);
    _amplitudeCanvas->setBlocks(amplitude);
    // Part of the drop's or the paste's step, which keeps its name (Move, Copy, Paste).
    setFrequency(std::log2(soundBlock->middleFrequency() / baseFrequency));
    setDuration(double(soundBlock->audioClip()->sampleCount()) / samplingRate);
}

void PTDocument::showToolboxHelp() {
    HelpManager::openHelpAnchor(QStringLiteral("Toolbox Help"), infoDictionaryValue("CFBundleHelpBookName"));
}

void PTDocument::setAllBlocksSelected(bool selected) {
    PTBlockContainer* const containers[] = {_frequencyCanvas, _amplitudeCanvas, _waveFormCanvas,
                                            _sineToolbox,     _lineToolbox,     _otherToolbox,
                                            _toolboxToolbox,  _resultContainer};
    for (PTBlockContainer* c : containers)
        if (c) c->setAllBlocksSelected(selected);
}

void PTDocument::selectAll() { setAllBlocksSelected(true); }

void PTDocument::soundWillPlay() {
    if (_liveAudition) {
        _liveAudition->stop();
        _liveAudition->somethingToPlay();
    }
}

// --- Project file ----------------------------------------------------------------------------------------

QString PTDocument::fileTypeName() const { return QStringLiteral("Pebbletone Project"); }
QString PTDocument::fileExtension() const { return QStringLiteral("pebbletone"); }

// dataOfType, readFromData and reloadWindowContents: PTDocumentProject.cpp.

bool PTDocument::revertToContentsOfFile(const QString& path, const QString& typeName, QString* error) {
    if (!WindowDocument::revertToContentsOfFile(path, typeName, error)) return false;
    releaseAllBlocksRetaindForUndo();
    return true;
}

// --- Window ------------------------------------------------------------------------------------------------

QString PTDocument::windowNibName() { return QStringLiteral("PTDocument"); }

void PTDocument::makeWindowContents(DocumentWindow* window) {
    buildWindow(window);
    awakeFromNib();
    orderTabs();
    new PTEditCommands(this, window); // the window owns it
}

void PTDocument::awakeFromNib() {
    UndoManager* undo = undoManager();
    undo->disableUndoRegistration();
    initializeContainers();
    if (!_data.isEmpty()) {
        decodeWaitingProject();
    } else {
        setPresetWaveForm(std::optional<int>());
        setDuration(4.0);
        setFrequency(2.5);
    }
    // Filled before they are observed, so that a fresh window is not marked edited. The fixed
    // toolboxes are not observed: only the project's own contents count as changes.
    for (PTBlockContainer* c : std::initializer_list<PTBlockContainer*>{_waveFormCanvas, _frequencyCanvas,
                                                                         _amplitudeCanvas, _toolboxToolbox,
                                                                         _resultContainer})
        connect(c, &PTBlockContainer::blockCountDidChange, this, &PTDocument::blocksChanged);
    undo->enableUndoRegistration();
    updateReadyToCreate();
    // Undo, redo and every new step may take a playing sound block out of the window.
    connect(undo, &UndoManager::changed, this, &PTDocument::stopSoundsThatLeftSoon);
    // Play on Change listens to the canvases' models, the duration and the pitch.
    if (_liveAudition) _liveAudition->startObserving();
}

void PTDocument::initializeContainers() {
    auto canvas = [this](QPointer<PTWaveCanvas>& field, const QColor& color, bool minusValues, QScrollArea* area) {
        field = new PTWaveCanvas;
        field->setBlockColor(color);
        if (minusValues) field->setAllowsMinusValue(true);
        setBlockContainer(field, area, true, false);
    };
    canvas(_waveFormCanvas, QColor::fromRgbF(0, 1, 0, 1), true, _waveFormScrollView);
    canvas(_frequencyCanvas, QColor::fromRgbF(1, 1, 0, 1), true, _frequencyScrollView);
    canvas(_amplitudeCanvas, QColor::fromRgbF(0, 0, 1, 1), false, _amplitudeScrollView);

    auto toolbox = [this](QPointer<PTToolbox>& field, bool duplicates, QScrollArea* area) {
        field = new PTToolbox;
        field->setBlockColor(QColor::fromRgbF(1, 0, 0, 1));
        field->setDuplicateBlockWhenDragged(duplicates);
        if (!duplicates) field->setAcceptsDrop(true);
        setBlockContainer(field, area, false, true);
    };
    toolbox(_sineToolbox, true, _sineScrollView);
    addSineBlock(_sineToolbox);
    toolbox(_lineToolbox, true, _lineScrollView);
    addLineBlock(_lineToolbox);
    toolbox(_otherToolbox, true, _otherScrollView);
    addOtherBlock(_otherToolbox);
    toolbox(_toolboxToolbox, false, _toolboxScrollView);
}

void PTDocument::setBlockContainer(PTBlockContainer* container, QScrollArea* scrollView, bool horizontalScroller,
                                   bool verticalScroller) {
    scrollView->setHorizontalScrollBarPolicy(horizontalScroller ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    scrollView->setVerticalScrollBarPolicy(verticalScroller ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    float width = float(scrollView->width()), height = float(scrollView->height());
    const float scroller = float(scrollView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollView));
    if (verticalScroller) width -= scroller;
    if (horizontalScroller) height -= scroller;
    // A screen reader names the container by the heading over it ("Wave", "Loudness", "My blocks").
    container->setAccessibleName(scrollView->accessibleName());
    const Rect frame(0, 0, std::max(width, 0.0f), std::max(height, 0.0f));
    container->setFrame(frame);
    container->setAutoresizingMask(ViewWidthSizable);
    container->setUndoManager(undoManager());
    scrollView->setWidget(container);
    // The scroll area paints the widget's background by default; the container draws its own
    // rounded one, and the window's background shows around it.
    container->setAutoFillBackground(false);
    container->setPaintsWindowBehindCorners(true); // nothing behind it is painted first
    container->setFrame(frame);
    container->layoutBlocks();
    scrollView->viewport()->setAutoFillBackground(false);
    scrollView->setAutoFillBackground(false);
    // Tab goes straight to the container, which shows the focus; the scroll view takes none.
    scrollView->setFocusPolicy(Qt::NoFocus);
}

QList<QAction*> PTDocument::presetActions() const {
    if (!_presetButton) return {};
    auto* button = qobject_cast<QPushButton*>(_presetButton.data());
    return button && button->menu() ? button->menu()->actions() : QList<QAction*>();
}

void PTDocument::windowControllerDidLoadNib(DocumentWindow* window) {
    // Width only: the content keeps the height of its layout.
    window->adjustSize();
    const int height = window->minimumSizeHint().height();
    window->setMinimumHeight(height);
    window->setMaximumHeight(height);
    // Wide enough for a few seconds' worth of blocks at first; narrower screens get what they have.
    int width = std::max(window->width(), 1000);
    if (QScreen* screen = window->screen()) width = std::min(width, screen->availableGeometry().width());
    window->resize(std::max(width, window->minimumSizeHint().width()), height);
}

