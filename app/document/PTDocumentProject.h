#pragma once
// The project file: what a project holds (the blocks of the three wave canvases and of the user's
// toolbox, the settings and the created sound), written as a keyed archive under the document's
// top-level keys and read back from one. PTDocument gathers the contents from its window and puts
// read contents into it (encodeProject / decodeProject); these functions need no window.
//
// Threads: main thread only (blocks are widgets).

#include <QByteArray>
#include <QString>

#include "archive/KeyedUnarchiver.h"
#include "blocks/PTBlockArray.h"

struct PTProjectContents {
    PTBlockArray waveFormBlocks;
    PTBlockArray frequencyBlocks;
    PTBlockArray amplitudeBlocks;
    double duration = 0.0;
    double frequency = 0.0;
    // The sound block of the result area, or null.
    std::shared_ptr<PTBlock> resultBlock;
    PTBlockArray toolboxBlocks;
};

// The classes a project file may make, by their archived names. Nothing else is ever made from a
// file.
KeyedClassRegistry projectClassRegistry();

// The archive of the contents, top-level keys in the order "waveFormBlocks", "frequencyBlocks",
// "amplitudeBlocks", "duration", "frequency", "resultBlock", "toolboxBlocks".
QByteArray archiveProjectContents(const PTProjectContents& contents);

// Reads an archive (objects stored as "NSLinearAmplifierBlock" are read as fade blocks). Throws
// KeyedArchiveError, whose reason says what is wrong, for anything that is not such an archive.
PTProjectContents unarchiveProjectContents(const QByteArray& data);
