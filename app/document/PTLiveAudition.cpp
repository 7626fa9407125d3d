#include "document/PTLiveAudition.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QDataStream>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

#include <array>
#include <memory>
#include <typeinfo>

#include "blocks/PTBlock.h"
#include "containers/PTSoundBlock.h"
#include "containers/PTWaveCanvas.h"
#include "document/PTDocument.h"
#include "model/PTBlockModel.h"
#include "model/PTProjectModel.h"
#include "platform/DocumentWindow.h"
#include "platform/DragSession.h"
#include "platform/ErrorReporting.h"
#include "synthesis/PTOscillator.h"

namespace {

QString& settingsFile() {
    static QString path;
    return path;
}

bool isPlaceholder(const PTBlockModel& model) { return dynamic_cast<const PTPlaceholderBlockModel*>(&model); }

// Everything about a block that shapes its sound, and nothing else (not its colour, its minimum
// width or whether it may be resized). A created sound used as material counts by its samples'
// identity: they never change once made.
void writeKey(QDataStream& out, const PTBlockModelList& blocks);

void writeKey(QDataStream& out, const PTBlockModel& m) {
    out << QByteArray(typeid(m).name()) << m.width() << m.position() << m.flipped();
    if (auto* curve = dynamic_cast<const PTCurveBlockModel*>(&m)) {
        out << curve->leftValue() << curve->rightValue();
    } else if (auto* random = dynamic_cast<const PTRandomBlockModel*>(&m)) {
        out << random->randomness()
            << QByteArray::fromRawData(reinterpret_cast<const char*>(random->nodes().data()),
                                       qsizetype(random->nodes().size() * sizeof(double)));
    } else if (auto* container = dynamic_cast<const PTContainerBlockModel*>(&m)) {
        if (auto* loop = dynamic_cast<const PTLoopBlockModel*>(&m)) out << loop->loopCount();
        if (auto* fade = dynamic_cast<const PTFadeBlockModel*>(&m)) out << fade->leftValue() << fade->rightValue();
        writeKey(out, container->blocks());
    } else if (auto* sound = dynamic_cast<const PTSoundBlockModel*>(&m)) {
        const auto& clip = sound->audioClip();
        out << quint64(quintptr(clip ? clip->data().get() : nullptr)) << (clip ? clip->samplingRate() : 0.0)
            << sound->middleFrequency();
    }
}

void writeKey(QDataStream& out, const PTBlockModelList& blocks) {
    out << quint32(blocks.size());
    for (const auto& block : blocks)
        if (block && !isPlaceholder(*block)) writeKey(out, *block);
}

// Snapshots of the canvas's blocks, without a drag's placeholder.
PTBlockModelList snapshotsOf(const PTBlockContainer* canvas) {
    PTBlockModelList list;
    if (!canvas) return list;
    for (const auto& block : canvas->blocks())
        if (!isPlaceholder(block->model())) list.push_back(block->snapshot());
    return list;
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
    _observing = true;
    _checkScheduled = false;
    _heardKey.clear();
    // What the window opens with is not a change.
    const bool was = _enabled;
    _enabled = false;
    check();
    _enabled = was;
}

void PTLiveAudition::contentsMayHaveChanged() {
    if (!_observing || _checkScheduled) return;
    _checkScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _checkScheduled = false;
        check();
    });
}

void PTLiveAudition::check() {
    if (!_observing) return;
    // A drag shows a placeholder and may take a block out for a moment: look again when it is over.
    if (DragSession::current()) {
        if (!_checkScheduled) {
            _checkScheduled = true;
            QTimer::singleShot(40, this, [this] {
                _checkScheduled = false;
                check();
            });
        }
        return;
    }
    const PTBlockModelList wave = snapshotsOf(_document->waveFormCanvas());
    const PTBlockModelList loudness = snapshotsOf(_document->amplitudeCanvas());
    const PTBlockModelList pitch = snapshotsOf(_document->frequencyCanvas());
    const double duration = _document->duration(), frequency = _document->frequency();
    QByteArray key;
    {
        QDataStream out(&key, QIODevice::WriteOnly);
        writeKey(out, wave);
        writeKey(out, loudness);
        writeKey(out, pitch);
        out << duration << frequency;
    }
    // "Nothing to play" goes once it is no longer true.
    if ((_nothingToPlayOn == WaveCanvasEmpty && !wave.empty()) ||
        (_nothingToPlayOn == LoudnessCanvasEmpty && !loudness.empty()))
        somethingToPlay();
    if (key == _heardKey) return;
    _heardKey = key;
    {
        auto project = std::make_shared<PTProjectModel>();
        project->waveFormBlocks = wave;
        project->amplitudeBlocks = loudness;
        project->frequencyBlocks = pitch;
        project->duration = duration;
        project->frequency = frequency;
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
