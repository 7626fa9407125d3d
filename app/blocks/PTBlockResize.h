#pragma once
// PTBlockResize: one resize of blocks by a block's tab, from the press to the release. The set is
// the block's root container's selection when the block is part of it, the block alone otherwise
// (the selection is then cleared). Each move gives the set its total width at the press plus the
// pointer's way since, shared in proportion, unrecorded; the release records the whole change as one
// undo step named "PTChangeWidthUndoActionName", nothing when the width came back.
//
// Ownership: a member of the block that was pressed; it holds the blocks of the set (that block
// among them) until the release. Threads: main thread only.

#include <QPointer>
#include <memory>
#include <vector>

class PTBlock;
class UndoManager;

class PTBlockResize {
public:
    // The press on block's tab at windowX (the window's x, in pixels).
    void begin(PTBlock& block, float windowX);
    // A move to windowX. The root container's visible part stays where it was.
    void moveTo(PTBlock& block, float windowX);
    // The release: records the change in the undo manager the block had at the press.
    void end(PTBlock& block);

private:
    std::vector<std::shared_ptr<PTBlock>> _set;
    float _startX = 0.0f;
    float _startWidth = 0.0f;
    QPointer<UndoManager> _undoManager;
};
