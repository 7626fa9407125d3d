#pragma once
// What a drag destination learns about a block drag, and the two sides of a drag.
//
// A block drag carries no data: the dragged blocks travel by reference through the drag's source
// (the block the user pressed on; see PTBlock::draggingBlocks()). A destination is told, for every
// drag message, the source, the pointer in window coordinates (origin at the lower left of the
// top-level widget, y upwards; convert with View::convertPointFromView(p, nullptr)) and the offered
// operation mask, already narrowed by the modifier keys held.
//
// DragSession (platform/DragSession.h) turns Qt's drag events into the six destination operations
// in this order: draggingEntered, draggingUpdated (on every move, and every 1/60 s while the pointer
// rests when wantsPeriodicDraggingUpdates), then draggingExited, or prepareForDragOperation followed
// (when it answers yes) by performDragOperation and (when that answers yes) concludeDragOperation.
// Tests call the operations directly with a DraggingInfo of their own making.
//
// Threads: main thread only.

#include <QPointer>

#include "platform/Geometry.h"
#include "platform/View.h"

// Drag operation bits.
enum DragOperation : unsigned {
    DragOperationNone = 0,
    DragOperationCopy = 1,
    DragOperationMove = 16,
    DragOperationDelete = 32,
};

class DraggingInfo {
public:
    DraggingInfo() = default;
    DraggingInfo(View* source, const Point& windowLocation, unsigned sourceOperationMask)
        : _source(source), _location(windowLocation), _mask(sourceOperationMask) {}
    // A drag whose pointer stands at point in view's coordinates.
    static DraggingInfo at(View* source, const View* view, const Point& point, unsigned sourceOperationMask) {
        return DraggingInfo(source, view->convertPointToView(point, nullptr), sourceOperationMask);
    }

    // The object the drag started on (a block), or null once it is gone.
    View* draggingSource() const { return _source.data(); }
    // The pointer in window coordinates.
    Point draggingLocation() const { return _location; }
    unsigned draggingSourceOperationMask() const { return _mask; }

    void setDraggingLocation(const Point& windowLocation) { _location = windowLocation; }
    void setDraggingSourceOperationMask(unsigned mask) { _mask = mask; }

private:
    QPointer<View> _source;
    Point _location;
    unsigned _mask = 0;
};

// The receiving side of drags: views that take dropped blocks (containers, loop and fade blocks, the
// trash) implement it and register with DragSession::registerForDraggedTypes().
class DraggingDestination {
public:
    virtual ~DraggingDestination() = default;
    // Each answers the operation the destination would perform (a single bit, or 0 for none).
    virtual unsigned draggingEntered(const DraggingInfo& info) = 0;
    virtual unsigned draggingUpdated(const DraggingInfo& info) = 0;
    virtual void draggingExited(const DraggingInfo& info) = 0;
    virtual bool prepareForDragOperation(const DraggingInfo& info) = 0;
    virtual bool performDragOperation(const DraggingInfo& info) = 0;
    virtual void concludeDragOperation(const DraggingInfo&) {}
    // Whether draggingUpdated() is repeated while the pointer rests (keeps autoscrolling going).
    virtual bool wantsPeriodicDraggingUpdates() const { return true; }
    // The drag is over, whatever this destination heard of it: told to every registered destination
    // in the window the drag began in, after the drop and the exits, so that nothing the drag showed
    // outlives it (a destination that was handed the drag by another, whose exit went elsewhere,
    // hears of the end here).
    virtual void draggingSessionEnded() {}
};

// The sending side: the object a drag starts on.
class DraggingSource {
public:
    virtual ~DraggingSource() = default;
    // The operations offered to a destination inside the program (local) or outside it.
    virtual unsigned draggingSourceOperationMaskForLocal(bool isLocal) const = 0;
    // When no, the offered mask is narrowed by the modifier keys held.
    virtual bool ignoreModifierKeysWhileDragging() const { return false; }
};
