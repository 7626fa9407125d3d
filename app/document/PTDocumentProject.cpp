// The project file's top-level keys, and the document's side of saving and opening projects.
#include "document/PTDocumentProject.h"

#include "archive/FileIO.h"
#include "archive/KeyedArchiver.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTBlockViews.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTResultContainer.h"
#include "containers/PTSoundBlock.h"
#include "document/PTDocument.h"
#include "platform/DocumentWindow.h"
#include "platform/ErrorReporting.h"
#include "platform/UndoManager.h"
#include "synthesis/PTAudioClip.h"

namespace {

// The views' live models, brought up to date (nothing is copied: they are written at once).
PTBlockModelList modelsOf(const PTBlockArray& blocks) {
    PTBlockModelList models;
    models.reserve(blocks.size());
    for (const auto& block : blocks) models.push_back(block->sharedModel());
    return models;
}

} // namespace

KeyedClassRegistry projectClassRegistry() { return projectModelClasses(); }

PTProjectModel projectModelOf(const PTProjectContents& contents) {
    PTProjectModel project;
    project.waveFormBlocks = modelsOf(contents.waveFormBlocks);
    project.frequencyBlocks = modelsOf(contents.frequencyBlocks);
    project.amplitudeBlocks = modelsOf(contents.amplitudeBlocks);
    project.duration = contents.duration;
    project.frequency = contents.frequency;
    if (contents.resultBlock)
        project.resultBlock = std::static_pointer_cast<PTSoundBlockModel>(contents.resultBlock->sharedModel());
    project.toolboxBlocks = modelsOf(contents.toolboxBlocks);
    return project;
}

PTProjectContents projectContentsOf(const PTProjectModel& project) {
    PTProjectContents contents;
    contents.waveFormBlocks = makeBlockViews(project.waveFormBlocks);
    contents.frequencyBlocks = makeBlockViews(project.frequencyBlocks);
    contents.amplitudeBlocks = makeBlockViews(project.amplitudeBlocks);
    contents.toolboxBlocks = makeBlockViews(project.toolboxBlocks);
    if (project.resultBlock)
        contents.resultBlock = std::static_pointer_cast<PTSoundBlock>(makeBlockView(*project.resultBlock));
    contents.duration = project.duration;
    contents.frequency = project.frequency;
    return contents;
}

QByteArray archiveProjectContents(const PTProjectContents& contents) { return projectModelOf(contents).encodeProject(); }

PTProjectContents unarchiveProjectContents(const QByteArray& data) {
    // The project as data first: a file that is no project is refused before any view exists.
    return projectContentsOf(PTProjectModel::fromData(data));
}

// --- The document's side ------------------------------------------------------------------------------

QString userCancelledErrorText() { return QObject::tr("The operation was cancelled."); }

QByteArray PTDocument::encodeProject() const {
    PTProjectContents contents;
    // Visible blocks only: a block hidden while it is dragged is not part of the project.
    if (_waveFormCanvas) contents.waveFormBlocks = _waveFormCanvas->blocks();
    if (_frequencyCanvas) contents.frequencyBlocks = _frequencyCanvas->blocks();
    if (_amplitudeCanvas) contents.amplitudeBlocks = _amplitudeCanvas->blocks();
    contents.duration = _duration;
    contents.frequency = _frequency;
    if (_resultContainer) contents.resultBlock = _resultContainer->soundBlock();
    if (_toolboxToolbox) contents.toolboxBlocks = _toolboxToolbox->blocks();
    return archiveProjectContents(contents);
}

void PTDocument::decodeProject(const QByteArray& data) { putProjectContents(unarchiveProjectContents(data)); }

void PTDocument::putProjectContents(PTProjectContents contents) {
    // Each container takes its blocks in order (giving them its colour); an absent list empties it.
    if (_waveFormCanvas) _waveFormCanvas->setBlocks(contents.waveFormBlocks);
    if (_frequencyCanvas) _frequencyCanvas->setBlocks(contents.frequencyBlocks);
    if (_amplitudeCanvas) _amplitudeCanvas->setBlocks(contents.amplitudeBlocks);
    if (_toolboxToolbox) _toolboxToolbox->setBlocks(contents.toolboxBlocks);
    // Null empties the result area.
    if (_resultContainer) _resultContainer->setSoundBlock(contents.resultBlock);
    setDuration(contents.duration);
    setFrequency(contents.frequency);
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
    std::shared_ptr<PTProjectContents> contents;
    try {
        contents = std::make_shared<PTProjectContents>(unarchiveProjectContents(data));
    } catch (const KeyedArchiveError& e) {
        if (error) *error = e.reason();
        return false;
    } catch (const std::exception& e) {
        // Whatever else stops a block from being made (no memory for its samples, a block refusing
        // a place) also refuses the file rather than reaching the event loop.
        if (error) *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    setData(data);
    _readProject = std::move(contents);
    // A document whose window exists (a revert) takes the project now; otherwise the window's
    // start-up does.
    if (_waveFormCanvas) decodeWaitingProject();
    return true;
}

void PTDocument::reloadWindowContents() {
    // readFromData has put the project into the window already.
    setData(QByteArray());
}

void PTDocument::decodeWaitingProject() {
    UndoManager* undo = undoManager();
    undo->disableUndoRegistration();
    if (_readProject) {
        putProjectContents(std::move(*_readProject));
    } else if (!_data.isEmpty()) {
        // Data given with setData rather than read: refused data leaves the window empty.
        try {
            decodeProject(_data);
        } catch (const std::exception& e) {
            showErrorMessage(documentWindow(), tr("The document could not be opened."),
                             openFailureText(filePath().isEmpty() ? displayName() : filePath(),
                                             QString::fromLocal8Bit(e.what())));
        }
    }
    _readProject.reset();
    undo->enableUndoRegistration();
    setData(QByteArray());
}
