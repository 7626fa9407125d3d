#pragma once
// PTDocument: one open Pebbletone project: its own project model, which holds the settings of the
// sound to create (duration and frequency, both undoable); whether a sound can be created; the
// window's canvases, toolboxes and controls, which hold the blocks and whose snapshots make the
// project handed out for saving, creating, Mutate, variations and exports; the keep-alive list of
// removed blocks; and the project file's hooks.
//
// Threads: main thread only.

#include <QByteArray>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/WindowDocument.h"
#include "synthesis/PTSoundParameters.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QScrollArea>

#include "blocks/PTBlockArray.h"
#include "containers/PTResultContainer.h"
#include "containers/PTToolbox.h"
#include "containers/PTTrashView.h"
#include "containers/PTWaveCanvas.h"
#include "model/PTProjectModel.h"

class PTBlock;
class QAction;

class PTSoundBlock;
class PTKeys;
class PTLiveAudition;
class PTSoundOutput;

class PTDocument : public WindowDocument, public PTResultContainerController {
    Q_OBJECT

public:
    // The sound's constants: samples per second, and the frequency at 0 octaves.
    static constexpr double samplingRate = PTSoundParameters::samplingRate;
    static constexpr double baseFrequency = PTSoundParameters::baseFrequency;
    // Ranges the window's controls offer (the document itself takes any value): a hundredth of a
    // second to ten minutes; 20 Hz to about 19 kHz, so that the middle frequency stays audible.
    static constexpr double minimumDuration = 0.01, maximumDuration = 600.0;
    static constexpr double minimumFrequency = -2.0, maximumFrequency = 7.9;

    PTDocument();
    ~PTDocument() override;

    // --- Settings ----------------------------------------------------------------------------
    // Both are the document's own model's; the fields of the window follow them.
    double duration() const { return _model.duration; }
    // Undoable ("PTChangeDurationUndoActionName"); setting the current value does nothing.
    void setDuration(double duration);
    double frequency() const { return _model.frequency; }
    // Undoable ("PTChangeFrequencyUndoActionName"); setting the current value does nothing.
    void setFrequency(double frequency);

    // 80 × 2^frequency cycles per second.
    double middleFrequency() const;
    // duration × 44100 truncated toward zero; negative (or not a number) gives 0, 2^32 and above
    // give 2^32 − 1.
    static uint32_t sampleCountForDuration(double duration);
    uint32_t sampleCount() const { return sampleCountForDuration(duration()); }

    bool readyToCreate() const { return _readyToCreate; }
    void setReadyToCreate(bool ready);
    // Ready when the amplitude and the waveform canvas each hold at least one block.
    void updateReadyToCreate();

    // --- Keeping removed blocks alive while an undo step may put them back ---------------------
    void retainBlockForUndo(const std::shared_ptr<View>& block) override;
    void releaseBlockRetainedForUndo(const View* block) override;
    void releaseAllBlocksRetaindForUndo();
    const std::vector<std::shared_ptr<PTBlock>>& retainedBlocksForUndo() const { return _retainedBlocksForUndo; }

    // --- Actions -------------------------------------------------------------------------------------
    // Makes a sound of the current duration from the three canvases at the current pitch, shows it
    // in the result area ("PTCreateSoundUndoActionName") and plays it. Long sounds are computed
    // beside the event loop with a progress window. Empty canvases give silence. A failure to play
    // is thrown (Sonarith's exceptions) after the sound is in place.
    void createSound();
    // Plays the result area (or Play on Change) sound, or stops it while it plays; without a sound
    // the status bar says to create one first.
    void playOrStopSound();
    // The result area took a dropped sound block: the canvases get copies of the blocks it was made
    // from, and the pitch and duration it was made with (both undoable).
    void resultContainerSoundBlockDropped(PTSoundBlock* soundBlock) override;
    // Opens the help at the toolbox page.
    void showToolboxHelp();
    // Puts a preset on the waveform canvas as one undo step ("PTChangeWaveFormUndoActionName"):
    // no tag or tag 0 is whistle, 1 pig, 2 mossie; any other tag changes nothing.
    void setPresetWaveForm(std::optional<int> tag);
    // The preset menu's actions carry their tag as data; a sender without one counts as no tag.
    void setPresetWaveForm(const QObject* sender);
    // Selects or deselects every block of the window's eight containers.
    void setAllBlocksSelected(bool selected) override;
    // One sound at a time: a sound block about to play stops the preview of changes.
    void soundWillPlay() override;
    // "Play on Change": plays the sound again after each change (null before the window is built).
    PTLiveAudition* liveAudition() const { return _liveAudition; }
    // The one output Play on Change and the keys play through: opened at the first sound, closed
    // with the window (null before the window is built).
    PTSoundOutput* soundOutput() const { return _soundOutput.get(); }
    // "Keys": the keyboard and MIDI play the sound (null before the window is built).
    PTKeys* keys() const { return _keys; }
    // Handler of the observed containers' block-count changes: updates the ready state and counts a
    // change.
    void blocksChanged();

    // --- Palettes and presets ---------------------------------------------------------------------
    // Append the fixed palettes, in order, each block with its kind's default width and position.
    static void addSineBlock(PTToolbox* toolbox);
    static void addLineBlock(PTToolbox* toolbox);
    static void addOtherBlock(PTToolbox* toolbox);
    // New lists of new blocks for the waveform canvas.
    static PTBlockArray whistle();
    static PTBlockArray pig();
    static PTBlockArray mossie();

    // --- The project as data -------------------------------------------------------------------------
    // The project: snapshots (PTBlock::snapshot) of the blocks of the three canvases, the result area
    // and the user's toolbox, with the duration and frequency of the document's model. A copy nobody
    // else holds: it may be changed, or read on a worker thread, while the window goes on. Empty
    // lists before the window is built.
    PTProjectModel projectModel() const;
    // The blocks of a container that belong to the project, in order: the visible ones, without a
    // drag's placeholder (a block hidden while it is dragged is not part of the project, and the
    // placeholder stands for no block). projectModel() holds snapshots of exactly these.
    static PTBlockArray projectBlocksOf(const PTBlockContainer* container);
    // Snapshots of those blocks, in the same order: what the project, the sound and Play on Change
    // are made of.
    static PTBlockModelList projectSnapshotOf(const PTBlockContainer* container);

    // --- Project file --------------------------------------------------------------------------------
    QString fileTypeName() const override;
    QString fileExtension() const override;
    QByteArray dataOfType(const QString& typeName, QString* error) override;
    // Keeps the data until the window's start-up decodes it.
    bool readFromData(const QByteArray& data, const QString& typeName, QString* error) override;
    bool revertToContentsOfFile(const QString& path, const QString& typeName, QString* error) override;
    QByteArray data() const { return _data; }
    void setData(const QByteArray& data) { _data = data; }
    // The archive of projectModel(), and an archive put into the window (PTDocumentProject.cpp).
    // decodeProject throws KeyedArchiveError for data that is no project, and what stops a block's
    // view from being made; nothing is changed then.
    QByteArray encodeProject() const;
    void decodeProject(const QByteArray& data);

    // --- Window ---------------------------------------------------------------------------------------
    // "PTDocument": the window's description, built by makeWindowContents.
    static QString windowNibName();
    void makeWindowContents(DocumentWindow* window) override;
    void windowControllerDidLoadNib(DocumentWindow* window) override;
    void reloadWindowContents() override;
    void selectAll() override;

    // The window's parts (null before the window is built).
    QScrollArea* waveFormScrollView() const { return _waveFormScrollView; }
    QScrollArea* amplitudeScrollView() const { return _amplitudeScrollView; }
    QScrollArea* frequencyScrollView() const { return _frequencyScrollView; }
    QScrollArea* sineScrollView() const { return _sineScrollView; }
    QScrollArea* lineScrollView() const { return _lineScrollView; }
    QScrollArea* otherScrollView() const { return _otherScrollView; }
    QScrollArea* toolboxScrollView() const { return _toolboxScrollView; }
    // The containers (null before the window is built). userToolbox() is the user's own toolbox
    // (toolboxToolbox in the window's description).
    PTWaveCanvas* waveFormCanvas() const { return _waveFormCanvas; }
    PTWaveCanvas* amplitudeCanvas() const { return _amplitudeCanvas; }
    PTWaveCanvas* frequencyCanvas() const { return _frequencyCanvas; }
    PTToolbox* sineToolbox() const { return _sineToolbox; }
    PTToolbox* lineToolbox() const { return _lineToolbox; }
    PTToolbox* otherToolbox() const { return _otherToolbox; }
    PTToolbox* userToolbox() const { return _toolboxToolbox; }
    PTToolbox* toolboxToolbox() const { return _toolboxToolbox; }
    PTResultContainer* resultContainer() const { return _resultContainer; }
    PTTrashView* trashView() const { return _trashView; }
    // Puts container into scrollView as the area's scrolled widget, sized to the visible area beside
    // the scroll bars that are asked for, its width following the view's, with the document's undo
    // manager.
    void setBlockContainer(PTBlockContainer* container, QScrollArea* scrollView, bool horizontalScroller,
                           bool verticalScroller);

    QDoubleSpinBox* durationField() const { return _durationField; }
    QDoubleSpinBox* frequencyField() const { return _frequencyField; }
    QAbstractButton* createButton() const { return _createButton; }
    QAbstractButton* helpButton() const { return _helpButton; }
    // The preset menu's actions, by tag.
    QList<QAction*> presetActions() const;

signals:
    void durationChanged(double duration);
    void frequencyChanged(double frequency);
    void readyToCreateChanged(bool ready);

private:
    void stopSoundsThatLeftSoon();
    void awakeFromNib();
    void buildWindow(DocumentWindow* window);
    void initializeContainers();
    // Tab follows the window's reading order.
    void orderTabs();
    // The project read by readFromData goes into the containers and settings, without undo.
    void decodeWaitingProject();
    // Views of the project's blocks go into the containers (each made before any container changes:
    // a block that cannot be shown changes nothing, and throws), then its settings into the model.
    void putProject(const PTProjectModel& project);

    // The document's own model: the truth of the duration and the frequency. Its block lists stay
    // empty while the window's views hold the blocks (projectModel() gathers them).
    PTProjectModel _model; // 4 s at 2.5 octaves when made
    bool _readyToCreate = false;
    QByteArray _data;
    std::shared_ptr<PTProjectModel> _readProject; // read with _data, not yet in the window
    std::vector<std::shared_ptr<PTBlock>> _retainedBlocksForUndo;

    QPointer<QScrollArea> _frequencyScrollView, _amplitudeScrollView, _waveFormScrollView;
    QPointer<QScrollArea> _sineScrollView, _lineScrollView, _otherScrollView, _toolboxScrollView;
    QPointer<QDoubleSpinBox> _durationField, _frequencyField;
    QPointer<QLabel> _hertzLabel;
    QPointer<QAbstractButton> _createButton, _helpButton, _presetButton;
    QPointer<PTWaveCanvas> _waveFormCanvas, _frequencyCanvas, _amplitudeCanvas;
    QPointer<PTToolbox> _sineToolbox, _lineToolbox, _otherToolbox, _toolboxToolbox;
    QPointer<PTResultContainer> _resultContainer;
    QPointer<PTTrashView> _trashView;
    std::unique_ptr<PTSoundOutput> _soundOutput; // outlives what plays through it
    PTLiveAudition* _liveAudition = nullptr;      // a child of the document
    PTKeys* _keys = nullptr;                      // a child of the document
    QString _createFirstNote; // shown by Space before there was a sound
};
