#pragma once
// A project as the window holds one: views of blocks and the two settings; and its way through a
// project file as the document takes it: the views' snapshots are written (PTDocument::projectModel
// gathers them so), and views are made from the models read back (makeBlockViews, as the document
// puts a read project into its window). For tests of the file without a window.

#include <QByteArray>
#include <memory>

#include "containers/PTBlockViews.h"
#include "containers/PTSoundBlock.h"
#include "model/PTProjectModel.h"

struct ViewProject {
    PTBlockArray waveFormBlocks;
    PTBlockArray frequencyBlocks;
    PTBlockArray amplitudeBlocks;
    double duration = 0.0;
    double frequency = 0.0;
    std::shared_ptr<PTSoundBlock> resultBlock; // or null
    PTBlockArray toolboxBlocks;
};

inline PTProjectModel modelOfViews(const ViewProject& views) {
    PTProjectModel project;
    project.waveFormBlocks = views.waveFormBlocks.snapshots();
    project.frequencyBlocks = views.frequencyBlocks.snapshots();
    project.amplitudeBlocks = views.amplitudeBlocks.snapshots();
    project.duration = views.duration;
    project.frequency = views.frequency;
    if (views.resultBlock)
        project.resultBlock = std::static_pointer_cast<PTSoundBlockModel>(views.resultBlock->snapshot());
    project.toolboxBlocks = views.toolboxBlocks.snapshots();
    return project;
}

inline QByteArray archiveOfViews(const ViewProject& views) {
    return modelOfViews(views).encodeProject();
}

// Throws KeyedArchiveError as PTProjectModel::fromData does.
inline ViewProject viewsOfArchive(const QByteArray& data) {
    const PTProjectModel project = PTProjectModel::fromData(data);
    ViewProject views;
    views.waveFormBlocks = makeBlockViews(project.waveFormBlocks);
    views.frequencyBlocks = makeBlockViews(project.frequencyBlocks);
    views.amplitudeBlocks = makeBlockViews(project.amplitudeBlocks);
    views.duration = project.duration;
    views.frequency = project.frequency;
    if (project.resultBlock)
        views.resultBlock = std::static_pointer_cast<PTSoundBlock>(makeBlockView(*project.resultBlock));
    views.toolboxBlocks = makeBlockViews(project.toolboxBlocks);
    return views;
}
