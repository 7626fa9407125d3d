#pragma once
// A minimal block container for the block tests (the real containers have their own tests), a block
// that allows double size, and a document window to put them in.
#include <QWidget>
#include <memory>

#include "animation/PTAnimator.h"
#include "blocks/PTBlock.h"
#include "blocks/PTBlockArray.h"
#include "blocks/PTBlockContainerBase.h"
#include "platform/Document.h"

// Lays its visible blocks out left to right on y = 0.
class TestContainer : public PTBlockContainerBase {
public:
    explicit TestContainer(const Rect& frame = Rect(0, 0, 600, 120)) : PTBlockContainerBase(frame) {}

    int layoutRequests = 0;
    std::vector<PTBlock*> removed;

    PTBlockArray blocksIncludingHidden() const {
        PTBlockArray result;
        for (const auto& v : subviews())
            if (auto b = std::dynamic_pointer_cast<PTBlock>(v)) result.push_back(b);
        return result;
    }
    PTBlockArray blocks() const {
        PTBlockArray result;
        for (const auto& b : blocksIncludingHidden())
            if (!b->isHidden()) result.push_back(b);
        return result;
    }

    void layoutBlocksAndSetNeedsDisplay() override {
        ++layoutRequests;
        if (!animator()->running()) layoutBlocksWithAnimation(false);
    }
    void layoutBlocksWithAnimation(bool animate) override {
        float x = 0;
        for (const auto& b : blocks()) {
            b->setFrameOrigin(Point{x, 0}, animate);
            x += b->frameSizeAfterAnimation().width;
        }
    }
    unsigned indexOfBlock(const PTBlock* block) const override {
        unsigned index = 0;
        for (const auto& b : blocksIncludingHidden()) {
            if (b.get() == block) return index;
            if (b->visibleAfterAnimation()) ++index;
        }
        return NotFound;
    }
    void addBlock(std::shared_ptr<PTBlock> block, unsigned index) override {
        if (!block) return;
        if (UndoManager* um = undoManager()) um->registerUndo(this, [block] { block->removeFromSuperview(); });
        PTBlockArray visible = blocks();
        if (index == 0)
            addSubview(block, Ordering::Below, nullptr);
        else if (index > visible.size())
            addSubview(block, Ordering::Above, visible.empty() ? nullptr : visible.back().get());
        else
            addSubview(block, Ordering::Above, visible[index - 1].get());
        if (Document* d = document()) d->releaseBlockRetainedForUndo(block.get());
        if (!block->isHidden()) layoutBlocksAndSetNeedsDisplay();
    }
    void addBlock(std::shared_ptr<PTBlock> block) { addBlock(std::move(block), unsigned(blocks().size())); }
    void didRemoveBlock(PTBlock* block) override {
        removed.push_back(block);
        layoutBlocksAndSetNeedsDisplay();
    }
    PTAnimator* animator() override {
        if (auto* b = qobject_cast<PTBlock*>(superview())) return b->animator();
        return &_animator;
    }

private:
    PTAnimator _animator;
};

// A block that may stand on both halves of the canvas.
class DoubleBlock : public PTBlock {
public:
    DoubleBlock() { setMinWidth(30); }
    bool allowsDoubleSize() const override { return true; }

protected:
    std::shared_ptr<PTBlock> newInstance() const override { return std::make_shared<DoubleBlock>(); }
};

// A window with a document and one container in it. In a namespace of its own: the program has a
// DocumentWindow class too, and two classes of one name would break the link.
namespace block_tests {
struct DocumentWindow {
    QWidget window;
    Document document;
    TestContainer* container = new TestContainer();

    DocumentWindow() {
        container->setParent(&window);
        document.setWindow(&window);
        window.resize(600, 120);
    }
    UndoManager& undo() { return *document.undoManager(); }
    std::shared_ptr<PTBlock> add(std::shared_ptr<PTBlock> b) {
        undo().disableUndoRegistration();
        container->addBlock(b);
        undo().enableUndoRegistration();
        return b;
    }
};
} // namespace block_tests
using block_tests::DocumentWindow;
