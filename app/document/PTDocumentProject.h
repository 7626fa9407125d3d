#pragma once
// The project file as the window sees it: what a project holds (the blocks of the three wave
// canvases and of the user's toolbox, the settings and the created sound) as views, turned into a
// project model (model/PTProjectModel.h, which writes and reads the file's keys) and made from one.
// PTDocument gathers the contents from its window and puts read contents into it (encodeProject /
// decodeProject); these functions need no window.
//
// Threads: main thread only (blocks are widgets).

#include <QByteArray>
#include <QString>

#include "archive/KeyedUnarchiver.h"
#include "blocks/PTBlockArray.h"
#include "model/PTProjectModel.h"

class PTSoundBlock;

struct PTProjectContents {
    PTBlockArray waveFormBlocks;
    PTBlockArray frequencyBlocks;
    PTBlockArray amplitudeBlocks;
    double duration = 0.0;
    double frequency = 0.0;
    // The sound block of the result area, or null.
    std::shared_ptr<PTSoundBlock> resultBlock;
    PTBlockArray toolboxBlocks;
};

// The classes a project file may make, by their archived names: the block models and the clip.
// Nothing else is ever made from a file.
KeyedClassRegistry projectClassRegistry();

// The views' models as a project (live models, not copies: for writing at once), and views made
// from a project's models.
PTProjectModel projectModelOf(const PTProjectContents& contents);
PTProjectContents projectContentsOf(const PTProjectModel& project);

// The archive of the contents, top-level keys in the order "waveFormBlocks", "frequencyBlocks",
// "amplitudeBlocks", "duration", "frequency", "resultBlock", "toolboxBlocks".
QByteArray archiveProjectContents(const PTProjectContents& contents);

// Reads an archive into a project model, then makes its views (objects stored as
// "NSLinearAmplifierBlock" are read as fade blocks). Throws KeyedArchiveError, whose reason says what
// is wrong, for anything that is not such an archive.
PTProjectContents unarchiveProjectContents(const QByteArray& data);

// What the document's hooks answer for a type name other than "Pebbletone Project": the platform's
// user-cancelled error (general error domain, code 3072), which asks for no alert.
inline constexpr int userCancelledErrorCode = 3072;
QString userCancelledErrorText();
