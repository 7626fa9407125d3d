#include "document/PTLiveAudition.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

#include <array>
#include <memory>

#include "blocks/PTBlock.h"
#include "containers/PTSoundBlock.h"
#include "containers/PTWaveCanvas.h"
#include "document/PTDocument.h"
#include "model/PTBlockModel.h"
#include "model/PTProjectModel.h"
#include "platform/DocumentWindow.h"
#include "animation/PTAnimator.h"
#include "platform/DragSession.h"
#include "platform/ErrorReporting.h"
#include "synthesis/PTOscillator.h"

namespace {

QString& settingsFile() {
    static QString path;
    return path;
}

// Copies of the canvas's blocks, as the project has them: the worker renders them while the canvas
// goes on changing.
PTBlockModelList snapshotsOf(const PTBlockContainer* canvas) { return PTDocument::projectSnapshotOf(canvas); }

// The canvases the sound is made of (null before the window is built).
std::array<PTBlockContainer*, 3> soundCanvases(const PTDocument& document) {
    return {document.waveFormCanvas(), document.amplitudeCanvas(), document.frequencyCanvas()};
}

} // namespace

PTLiveAudition::PTLiveAudition(PTDocument* document)
    : QObject(document), _document(document), _player(new PTPreviewPlayer(document->soundOutput(), this)),
      _switch(new QAction(this)) {
    _enabled = openSettings()->value(QLatin1String(settingsKey), true).toBool();
    _switch->setText(tr("Play on Change"));
    _switch->setCheckable(true);
    _switch->setChecked(_enabled);
    _switch->setToolTip(tr("Play the sound again after every change to the canvases, the duration or the pitch"));
    _switch->setStatusTip(_switch->toolTip());
    connect(_switch, &QAction::toggled, this, &PTLiveAudition::setPlaysOnChange);
    connect(_player, &PTPreviewPlayer::failed, this, &PTLiveAudition::previewFailed);
    connect(_player, &PTPreviewPlayer::started, this, &PTLiveAudition::somethingToPlay);
}

PTLiveAudition::~PTLiveAudition() = default;

void PTLiveAudition::setSettingsFile(const QString& path) { settingsFile() = path; }

std::unique_ptr<QSettings> PTLiveAudition::openSettings() {
    if (settingsFile().isEmpty()) return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
}

QString PTLiveAudition::switchToolTip(bool on) {
    return on ? tr("Play on Change is on: every change to the canvases, the duration or the pitch plays the sound "
                   "again. Click to turn it off.")
              : tr("Play on Change is off: changes play nothing until you press Create. Click to turn it on.");
}

QAbstractButton* PTLiveAudition::makeSwitchButton(QWidget* parent) const {
    // A check box: on and off are told apart at a glance, and by a screen reader.
    auto* button = new QCheckBox(_switch->text(), parent);
    button->setObjectName(QStringLiteral("playOnChange"));
    button->setAccessibleName(_switch->text());
    auto show = [button](bool on) {
        if (button->isChecked() != on) button->setChecked(on);
        button->setToolTip(switchToolTip(on));
    };
    show(_switch->isChecked());
    connect(_switch, &QAction::toggled, button, show);
    connect(button, &QAbstractButton::toggled, _switch, [action = _switch](bool on) {
        if (action->isChecked() != on) action->setChecked(on);
    });
    return button;
}

void PTLiveAudition::addSoundMenu(DocumentWindow* window, QAbstractButton* create, QAction* playOrStop) const {
    auto* menu = new QMenu(tr("&Sound"), window);
    menu->setObjectName(QStringLiteral("soundMenu"));
    // The create button keeps its shortcut (Ctrl+Return); the menu item shows it and clicks the button.
    QAction* createAction = menu->addAction(tr("Create Sound"));
    createAction->setShortcut(create->shortcut());
    createAction->setShortcutContext(Qt::WidgetShortcut); // shown, not a second owner of the key
    createAction->setEnabled(create->isEnabled());
    QPointer<QAbstractButton> button(create);
    connect(createAction, &QAction::triggered, create, [button] {
        if (button && button->isEnabled()) button->click();
    });
    connect(menu, &QMenu::aboutToShow, createAction, [createAction, button] {
        createAction->setEnabled(button && button->isEnabled());
    });
    // Play or Stop in the menu is enabled while there is something to play or stop; Space itself
    // (the window's action) always answers, and says so when there is no sound yet.
    QAction* playAction = menu->addAction(playOrStop->text());
    playAction->setObjectName(QStringLiteral("playOrStopMenuItem"));
    playAction->setShortcut(playOrStop->shortcut());
    playAction->setShortcutContext(Qt::WidgetShortcut); // shown, not a second owner of the key
    // Kept in step with the button all the time, not only when the menu opens: assistive technology
    // reads the menu item without opening the menu.
    connect(_document, &PTDocument::readyToCreateChanged, createAction,
            [createAction, button] { createAction->setEnabled(button && button->isEnabled()); });
    connect(playAction, &QAction::triggered, playOrStop, &QAction::trigger);
    PTDocument* document = _document;
    PTPreviewPlayer* player = _player;
    auto updatePlay = [playAction, document, player] {
        PTResultContainer* result = document->resultContainer();
        playAction->setEnabled(player->isPlaying() || (result && result->soundBlock()));
    };
    updatePlay();
    connect(menu, &QMenu::aboutToShow, playAction, updatePlay);
    connect(_player, &PTPreviewPlayer::started, playAction, updatePlay);
    connect(_player, &PTPreviewPlayer::stopped, playAction, updatePlay);
    if (PTResultContainer* result = document->resultContainer())
        connect(result, &PTBlockContainer::blockCountDidChange, playAction, updatePlay);
    menu->addSeparator();
    menu->addAction(_switch);
    window->menuBar()->insertMenu(window->helpMenu()->menuAction(), menu);
    // Made now, so that the window is sized with it: a status bar that turned up with the first
    // message would take its height from the canvases.
    window->statusBar()->setSizeGripEnabled(false);
}

void PTLiveAudition::setPlaysOnChange(bool on) {
    if (_switch->isChecked() != on) _switch->setChecked(on); // comes back here through toggled
    if (on == _enabled) return;
    _enabled = on;
    openSettings()->setValue(QLatin1String(settingsKey), on);
    if (!on) stop();
}

void PTLiveAudition::stop() { _player->stop(); }

void PTLiveAudition::startObserving() {
    if (!_observing) {
        for (PTBlockContainer* canvas : soundCanvases(*_document))
            if (canvas)
                connect(&canvas->listModel(), &PTBlockListModel::contentsChanged, this,
                        &PTLiveAudition::contentsMayHaveChanged);
        connect(_document, &PTDocument::durationChanged, this, &PTLiveAudition::contentsMayHaveChanged);
        connect(_document, &PTDocument::frequencyChanged, this, &PTLiveAudition::contentsMayHaveChanged);
    }
    _observing = true;
    _checkScheduled = false;
    _heard.reset();
    // What the window opens with is not a change.
    const bool was = _enabled;
    _enabled = false;
    check();
    _enabled = was;
}

void PTLiveAudition::contentsMayHaveChanged() {
    if (!_observing || _checkScheduled || _waiting) return;
    _checkScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _checkScheduled = false;
        check();
    });
}

void PTLiveAudition::check() {
    if (!_observing) return;
    // A drag shows a placeholder and may take a block out for a moment, and animated blocks pass
    // through the widths between: look once it is over.
    auto lookAgain = [this] {
        _waiting = false;
        contentsMayHaveChanged();
    };
    if (DragSession::current()) {
        _waiting = true;
        DragSession::whenOver(this, lookAgain);
        return;
    }
    for (PTBlockContainer* canvas : soundCanvases(*_document))
        if (PTAnimator* animator = canvas ? canvas->animator() : nullptr; animator && animator->running()) {
            _waiting = true;
            connect(animator, &PTAnimator::stopped, this, lookAgain, Qt::SingleShotConnection);
            return;
        }
    const PTBlockModelList wave = snapshotsOf(_document->waveFormCanvas());
    const PTBlockModelList loudness = snapshotsOf(_document->amplitudeCanvas());
    const PTBlockModelList pitch = snapshotsOf(_document->frequencyCanvas());
    const double duration = _document->duration(), frequency = _document->frequency();
    // "Nothing to play" goes once it is no longer true.
    if ((_nothingToPlayOn == WaveCanvasEmpty && !wave.empty()) ||
        (_nothingToPlayOn == LoudnessCanvasEmpty && !loudness.empty()))
        somethingToPlay();
    // NaN settings are never alike, as they never compare equal: a change to one plays.
    if (_heard && _heard->duration == duration && _heard->frequency == frequency &&
        soundsAlike(_heard->waveFormBlocks, wave) && soundsAlike(_heard->amplitudeBlocks, loudness) &&
        soundsAlike(_heard->frequencyBlocks, pitch))
        return;
    {
        auto project = std::make_shared<PTProjectModel>();
        project->waveFormBlocks = wave;
        project->amplitudeBlocks = loudness;
        project->frequencyBlocks = pitch;
        project->duration = duration;
        project->frequency = frequency;
        _heard = project;
        emit soundChanged(std::move(project));
    }
    if (!_enabled) return;

    if (wave.empty() || loudness.empty()) {
        _player->stop();
        showMessage(wave.empty() ? tr("Nothing to play: the wave canvas is empty.")
                                 : tr("Nothing to play: the loudness canvas is empty."));
        _nothingToPlayOn = wave.empty() ? WaveCanvasEmpty : LoudnessCanvasEmpty;
        return;
    }
    const uint32_t sampleCount = _document->sampleCount();
    const double middleFrequency = _document->middleFrequency();
    // The worker renders the snapshots: the canvases go on changing meanwhile.
    auto sources = std::make_shared<std::array<PTBlockModelList, 3>>(std::array<PTBlockModelList, 3>{wave, loudness, pitch});
    PTSoundBlock::stopSoundsPlayingIn(_document);
    _player->play(
        [sources, middleFrequency, sampleCount] {
            return makeSoundOscillator((*sources)[0], (*sources)[1], (*sources)[2], middleFrequency,
                                       PTDocument::samplingRate, sampleCount);
        },
        sampleCount, PTDocument::samplingRate);
}

void PTLiveAudition::showMessage(const QString& text) {
    _lastMessage = text;
    if (DocumentWindow* window = _document->documentWindow())
        window->statusBar()->showMessage(text, messageMilliseconds);
}

void PTLiveAudition::somethingToPlay() {
    if (_nothingToPlayOn == Nothing) return;
    _nothingToPlayOn = Nothing;
    if (DocumentWindow* window = _document->documentWindow()) clearStatusMessage(window, _lastMessage);
    _lastMessage.clear();
}

void PTLiveAudition::previewFailed(const QString& reason) {
    // Once per window: every change would say the same.
    if (_failureShown) return;
    _failureShown = true;
    showMessage(tr("The sound could not be played: %1").arg(reason));
}
