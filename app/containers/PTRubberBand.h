#pragma once
// PTRubberBand: the rectangle dragged over a block container's background that selects the blocks it
// touches, live. It keeps what the press started with (where, the selection it extends, whether it
// fills gaps), the rectangle shown while dragging, and the periodic steps that go on while the
// container autoscrolls under a resting pointer. The container decides what a press means and how a
// step selects (PTBlockContainer::extendSelection); the band runs the steps.
//
// Ownership: a member of its container, which outlives it; the rectangle is a subview of the
// container while shown. Threads: main thread only.

#include <QTimer>
#include <memory>

#include "blocks/PTBlockArray.h"
#include "platform/Geometry.h"

class PTBlockContainer;
class PTSelectionRectangle;

class PTRubberBand {
public:
    explicit PTRubberBand(PTBlockContainer& container);
    ~PTRubberBand();
    PTRubberBand(const PTRubberBand&) = delete;
    PTRubberBand& operator=(const PTRubberBand&) = delete;

    // Between a press on the background and its release.
    bool tracking() const { return _tracking; }
    // The rectangle shown while dragging, or null.
    PTSelectionRectangle* rectangle() const { return _rectangle.get(); }

    // A press at start (container coordinates); initial is the selection the band extends (empty for
    // a new selection); continuous also selects the blocks between the two groups.
    void begin(const Point& start, PTBlockArray initial, bool continuous);
    // The pointer has moved to windowPoint (window coordinates: the content may scroll under it).
    void moveTo(const Point& windowPoint);
    // One step: the rectangle from the press to the pointer, the selection it makes, one autoscroll
    // step, and the periodic steps started or stopped by whether it scrolled.
    void step();
    // The release: a click without dragging clears the container's selection; the rectangle goes.
    void end();

private:
    PTBlockContainer& _container;
    bool _tracking = false;
    bool _dragged = false;
    bool _continuous = false;
    Point _start;       // container coordinates
    Point _lastDragged; // window coordinates, converted anew at each step (the content scrolls)
    PTBlockArray _initial;
    std::shared_ptr<PTSelectionRectangle> _rectangle;
    std::unique_ptr<QTimer> _periodic; // while the container autoscrolls
};
