#include "blocks/PTBlockResize.h"

#include <algorithm>

#include "blocks/PTBlockArray.h"
#include "blocks/PTBlockContainerBase.h"
#include "platform/EditStep.h"
#include "platform/LocalizedStrings.h"
#include "platform/UndoManager.h"

void PTBlockResize::begin(PTBlock& block, float windowX) {
    _startX = windowX;
    PTBlockContainerBase* root = block.rootContainer();
    _undoManager = block.undoManager();
    PTBlockArray set;
    if (root) {
        PTBlockArray selected = root->selectedBlocks();
        if (std::find(selected.begin(), selected.end(), block.sharedBlock()) != selected.end())
            set = selected;
        else
            root->setAllBlocksSelected(false);
    }
    if (set.empty()) set.push_back(block.sharedBlock());
    _set = set;
    _startWidth = set.width();
}

void PTBlockResize::moveTo(PTBlock& block, float windowX) {
    PTBlockContainerBase* root = block.rootContainer();
    // Keep the visible area where it is while the containers lay out again.
    Point origin = root ? root->documentVisibleRect().origin : Point{};
    // The widths on the way are not recorded; the release records the whole change. Only this move's
    // changes are held back: whatever other events do meanwhile is recorded.
    UndoRegistrationPause pause(_undoManager.data());
    PTBlockArray(_set).setWidth(_startWidth + windowX - _startX);
    if (root) root->scrollPoint(origin);
}

void PTBlockResize::end(PTBlock& block) {
    PTBlockArray set(std::move(_set));
    _set.clear();
    float before = _startWidth;
    float after = set.width();
    UndoManager* um = _undoManager.data();
    _undoManager = nullptr;
    if (!um || after == before) return;
    EditStep step(um, EditStepName::Resize);
    um->registerUndo(&block, [set, before] { set.setWidth(before); });
    step.commit();
}
