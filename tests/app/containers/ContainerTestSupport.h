#pragma once
// Windows with a document for the container tests, and a simple container that lays its blocks out
// in one row from x = 0 so the base's behaviour can be seen on its own.
#include <QApplication>
#include <QWidget>
#include <memory>
#include <set>

#include "animation/PTAnimator.h"
#include "blocks/PTBlock.h"
#include "containers/PTBlockContainer.h"
#include "platform/Document.h"

// One row from x = 0 at y = 0; blocks in `collapsed` take no room. The container is as wide as its
// blocks plus 5 and 70 high.
class RowContainer : public PTBlockContainer {
public:
    using PTBlockContainer::PTBlockContainer;
    std::set<const PTBlock*> collapsed;
    int layoutPasses = 0;

    Rect layoutRectForBlock(const PTBlock* block, const Rect& previous) const override {
        if (collapsed.count(block)) return Rect();
        return Rect(Point{previous.maxX(), 0}, block->frameSizeAfterAnimation());
    }
    Size containerSizeForBlockBounds(const Rect& b) const override { return Size{b.maxX() + 5, 70}; }
    void layoutBlocksWithAnimation(bool animate) override {
        if (!preventLayouting()) ++layoutPasses;
        PTBlockContainer::layoutBlocksWithAnimation(animate);
    }
};

// A top-level window with a document, holding a container of type C.
template <class C = RowContainer> struct ContainerWindow {
    QWidget window;
    Document document;
    C* container;

    explicit ContainerWindow(const Rect& frame = Rect(0, 0, 400, 70)) : container(new C(frame)) {
        container->setParent(&window);
        document.setWindow(&window);
        window.resize(800, 300);
    }
    UndoManager& undo() { return *document.undoManager(); }
    // Adds without recording, as set-up.
    template <class B> std::shared_ptr<B> add(std::shared_ptr<B> b) {
        undo().disableUndoRegistration();
        container->addBlock(b);
        undo().enableUndoRegistration();
        return b;
    }
    // Ends the current event's undo step.
    void endEvent() { QApplication::processEvents(); }
};

inline std::shared_ptr<PTBlock> blockOfWidth(float w) {
    auto b = std::make_shared<PTBlock>();
    b->setWidth(w);
    return b;
}

// Steps the container's animator far enough for every running animation to finish.
inline void finishAnimations(PTAnimator* animator) {
    double t = PTAnimator::currentDate();
    for (int i = 0; i < 200 && animator->running(); ++i) {
        t += 0.05;
        animator->animateWithCurrentDate(t);
    }
}
