#pragma once
// Blocks on the system clipboard: cutting, copying, pasting and duplicating the selection of a
// block container.
//
// Copied blocks travel as their models, with everything that defines them (inner blocks of loops
// and fades, a sound's clip and sources), in the project file's keyed-archive form under the
// program's own MIME type, so that another window or another running copy of the program can
// paste them; a plain-text line per block describes them to other programs. Clipboard content is
// outside input: it is read with the project file's reader and its class registry, and content
// that is damaged, made to harm or of another kind changes nothing and is answered with a reason.
//
// A paste goes after the container's last selected block, or at its end, replaces the selection
// of the window with the pasted blocks and is one undo step. What may go where, and in which
// position, is the placement rule's (model/PTPlacement.h), the one a drop asks: blocks the
// container cannot hold are left out with a note (anything in a palette, other blocks than one
// sound block in the result area); the others take the position a drop would give them (on a
// canvas without halves, or in a toolbox, every block stands in the upper half).
//
// Threads: main thread only.

#include <QByteArray>
#include <QString>

#include "platform/EditStep.h"
#include <memory>

#include "blocks/PTBlockArray.h"
#include "model/PTBlockModel.h"

class PTBlockContainer;
class QClipboard;
class QMimeData;

namespace PTBlockClipboard {

// "application/x-pebbletone-blocks".
QString mimeType();

// The models as a keyed archive (their list under the key "blocks").
QByteArray encodeBlocks(const PTBlockModelList& blocks);
// Reads what encodeBlocks wrote, with the project file's classes only; throws KeyedArchiveError
// saying what is wrong.
PTBlockModelList decodeBlocks(const QByteArray& data);
// One line per block ("Sine block, rising from 0 to 1, upper half, 50 points wide").
QString plainTextOf(const PTBlockModelList& blocks);
// Our type with the archive, and the plain text.
std::unique_ptr<QMimeData> mimeDataOf(const PTBlockModelList& blocks);

// Whether the container takes pasted blocks at all (the palettes, and the loop and fade blocks
// standing in them, do not).
bool acceptsPaste(const PTBlockContainer& container);
// Why the container cannot hold a block of this model as it stands; empty when it can.
QString reasonContainerCannotHold(const PTBlockContainer& container, const PTBlockModel& model);

// The blocks cut and copied from the container: its selection (see PTBlockContainer::selectedBlocks).
PTBlockArray blocksToCopy(const PTBlockContainer& container);
bool canCopy(const PTBlockContainer& container);
// A selection that may be moved out of the container (as the Delete key asks); never out of a palette.
bool canCut(const PTBlockContainer& container);
bool canDuplicate(const PTBlockContainer& container);

// What a paste or a duplication did: the blocks put in, and a note for the status bar when some
// or all were left out or the clipboard could not be read (empty otherwise).
struct Outcome {
    PTBlockArray pasted;
    QString note;
};

// Puts copies of the selection on the clipboard; nothing when there is no selection.
void copySelection(const PTBlockContainer& container, QClipboard* clipboard);
// Copies, then removes the selection as one undo step, Cut.
void cutSelection(PTBlockContainer& container, QClipboard* clipboard);
// Puts views of the models that fit into the container (see above) as one undo step of that name;
// whole or not at all: a failure on the way takes back what it had put in, and throws.
Outcome insertBlocks(PTBlockContainer& container, const PTBlockModelList& models, EditStepName step);
// Reads our type from the data and inserts it (Paste). Data without our type,
// or that cannot be read, changes nothing and gives the reason.
Outcome pasteMimeData(PTBlockContainer& container, const QMimeData* data);
// Copies of the selection right after it (Duplicate); the clipboard stays as it is.
Outcome duplicateSelection(PTBlockContainer& container);

} // namespace PTBlockClipboard
