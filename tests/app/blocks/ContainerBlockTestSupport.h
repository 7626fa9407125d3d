#pragma once
// A document window with one top-level wave canvas, for the loop, fade and sound block tests.
#include <QApplication>
#include <QWidget>
#include <memory>

#include "animation/PTAnimator.h"
#include "blocks/PTBlock.h"
#include "containers/PTWaveCanvas.h"
#include "platform/Document.h"

struct CanvasWindow {
    QWidget window;
    Document document;
    PTWaveCanvas* canvas = new PTWaveCanvas(Rect(0, 0, 700, 120));

    CanvasWindow() {
        canvas->setParent(&window);
        // Top-level canvases take drops.
        canvas->setAcceptDrops(true);
        document.setWindow(&window);
        window.resize(700, 120);
    }
    UndoManager& undo() { return *document.undoManager(); }
    // Adds without recording, as set-up.
    template <class B> std::shared_ptr<B> add(std::shared_ptr<B> b) {
        undo().disableUndoRegistration();
        canvas->addBlock(b);
        undo().enableUndoRegistration();
        return b;
    }
    // Ends the current event's undo step.
    void endEvent() { QApplication::processEvents(); }
};

inline std::shared_ptr<PTBlock> plainBlock(float width) {
    auto b = std::make_shared<PTBlock>();
    b->setWidth(width);
    return b;
}

// Steps the animator far enough for every running animation to finish.
inline void runAnimations(PTAnimator* animator) {
    double t = PTAnimator::currentDate();
    for (int i = 0; i < 200 && animator->running(); ++i) {
        t += 0.05;
        animator->animateWithCurrentDate(t);
    }
}
