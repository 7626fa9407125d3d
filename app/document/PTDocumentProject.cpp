// The document's project: gathered from the views with the document's settings, put into the views
// from a model, and the project file's hooks.
#include "document/PTDocumentProject.h"

#include "archive/FileIO.h"
#include "archive/KeyedArchiver.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTDummyBlock.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTBlockViews.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTSoundBlock.h"
#include "containers/PTResultContainer.h"
#include "containers/PTSoundBlock.h"
#include "document/PTDocument.h"
#include "platform/DocumentWindow.h"
#include "platform/ErrorReporting.h"
#include "platform/UndoManager.h"

namespace {

PTBlockModelList snapshotsOf(const PTBlockContainer* container) { return PTDocument::projectSnapshotOf(container); }

// Views of a project's blocks, every one made before any container takes one.
struct ProjectViews {
    explicit ProjectViews(const PTProjectModel& project)
        : waveForm(makeBlockViews(project.waveFormBlocks)),
          frequency(makeBlockViews(project.frequencyBlocks)),
          amplitude(makeBlockViews(project.amplitudeBlocks)), toolbox(makeBlockViews(project.toolboxBlocks)),
          result(project.resultBlock
                     ? std::static_pointer_cast<PTSoundBlock>(makeBlockView(*project.resultBlock))
                     : nullptr) {}
    PTBlockArray waveForm, frequency, amplitude, toolbox;
    std::shared_ptr<PTSoundBlock> result;
};

} // namespace

QString userCancelledErrorText() {
    return QObject::tr("The operation was cancelled.");
}

PTBlockArray PTDocument::projectBlocksOf(const PTBlockContainer* container) {
    PTBlockArray blocks;
    if (!container) return blocks;
    for (auto& block : container->blocks())
        if (!dynamic_cast<const PTDummyBlock*>(block.get())) blocks.push_back(std::move(block));
    return blocks;
}

PTBlockModelList PTDocument::projectSnapshotOf(const PTBlockContainer* container) {
    // Of exactly the blocks projectBlocksOf gives, so that views and models pair up by place.
    return projectBlocksOf(container).snapshots();
}

PTProjectModel PTDocument::projectModel() const {
    PTProjectModel project;
    project.waveFormBlocks = snapshotsOf(_waveFormCanvas);
    project.frequencyBlocks = snapshotsOf(_frequencyCanvas);
    project.amplitudeBlocks = snapshotsOf(_amplitudeCanvas);
    project.duration = _model.duration;
    project.frequency = _model.frequency;
    if (_resultContainer)
        if (const std::shared_ptr<PTSoundBlock> sound = _resultContainer->soundBlock())
            project.resultBlock = std::static_pointer_cast<PTSoundBlockModel>(sound->snapshot());
    project.toolboxBlocks = snapshotsOf(_toolboxToolbox);
    return project;
}

QByteArray PTDocument::encodeProject() const {
    return projectModel().encodeProject();
}

// The project as data first: a file that is no project is refused before any view exists.
void PTDocument::decodeProject(const QByteArray& data) {
    putProject(PTProjectModel::fromData(data));
}

void PTDocument::putProject(const PTProjectModel& project) {
    ProjectViews views(project);
    // Each container takes its blocks in order (giving them its colour); an absent list empties it.
    if (_waveFormCanvas) _waveFormCanvas->setBlocks(views.waveForm);
    if (_frequencyCanvas) _frequencyCanvas->setBlocks(views.frequency);
    if (_amplitudeCanvas) _amplitudeCanvas->setBlocks(views.amplitude);
    if (_toolboxToolbox) _toolboxToolbox->setBlocks(views.toolbox);
    // Null empties the result area.
    if (_resultContainer) _resultContainer->setSoundBlock(views.result);
    setDuration(project.duration);
    setFrequency(project.frequency);
}

QByteArray PTDocument::dataOfType(const QString& typeName, QString* error) {
    if (typeName != fileTypeName()) {
        if (error) *error = userCancelledErrorText();
        return {};
    }
    return encodeProject();
}

bool PTDocument::readFromData(const QByteArray& data, const QString& typeName, QString* error) {
    if (typeName != fileTypeName()) {
        if (error) *error = userCancelledErrorText();
        return false;
    }
    // Read at once, so that a file that is no project is refused while it is opened, with its name,
    // and an open window is never left half rebuilt.
    try {
        PTProjectModel project = PTProjectModel::fromData(data);
        if (_waveFormCanvas) {
            // A revert: the open window takes the project now, whole or not at all.
            UndoRegistrationPause pause(undoManager());
            putProject(project);
            setData(QByteArray());
            _readProject.reset();
        } else {
            // The window's start-up puts it. Its views are made once now and dropped, so that a
            // project the window could not show is refused here too.
            (void)ProjectViews(project);
            setData(data);
            _readProject = std::make_shared<PTProjectModel>(std::move(project));
        }
    } catch (const KeyedArchiveError& e) {
        if (error) *error = e.reason();
        return false;
    } catch (const std::exception& e) {
        // Whatever else stops a block from being made (no memory for its samples, a block refusing
        // a place) also refuses the file rather than reaching the event loop.
        if (error) *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

void PTDocument::reloadWindowContents() {
    // readFromData has put the project into the window already.
    setData(QByteArray());
}

void PTDocument::decodeWaitingProject() {
    UndoRegistrationPause pause(undoManager());
    try {
        if (_readProject) {
            putProject(*_readProject);
        } else if (!_data.isEmpty()) {
            // Data given with setData rather than read: refused data leaves the window empty.
            decodeProject(_data);
        }
    } catch (const std::exception& e) {
        showErrorMessage(documentWindow(), tr("The document could not be opened."),
                         openFailureText(filePath().isEmpty() ? displayName() : filePath(),
                                         QString::fromLocal8Bit(e.what())));
    }
    _readProject.reset();
    setData(QByteArray());
}
