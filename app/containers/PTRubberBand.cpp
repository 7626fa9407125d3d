/*
 * Tracks a rubber band selection in a container. After begin, moveTo merely notes the mouse point,
 * and step turns the latest point into a rectangle, a selection and, near an edge, scrolling; end
 * clears the state.
 */
#include "containers/PTRubberBand.h"

#include <algorithm>
#include <cmath>

#include "containers/PTBlockContainer.h"
#include "containers/PTSelectionRectangle.h"
#include "platform/ErrorReporting.h"

PTRubberBand::PTRubberBand(PTBlockContainer& container) : _container(container) {}

PTRubberBand::~PTRubberBand() = default;

void PTRubberBand::begin(const Point& start, PTBlockArray initial, bool continuous) {
    _tracking = true;
    _dragged = false;
    _start = start;
    _lastDragged = Point{};
    _initial = std::move(initial);
    _continuous = continuous;
}

void PTRubberBand::moveTo(const Point& windowPoint) {
    _dragged = true;
    _lastDragged = windowPoint;
}

void PTRubberBand::step() {
    if (!_tracking || !_dragged) return;
    // The mouse point is kept in window coordinates and converted anew, while the start is in the
    // container's own, so the band keeps growing when the content scrolls under a resting mouse.
    Point current = _container.convertPointFromView(_lastDragged, nullptr);
    if (!_rectangle) {
        _rectangle = std::make_shared<PTSelectionRectangle>();
        _container.addSubview(_rectangle);
    }
    // Works in any direction: from (50, 80) to (20, 100) gives origin (20, 80) and size 30 by 20.
    Rect r(std::min(_start.x, current.x), std::min(_start.y, current.y), std::abs(current.x - _start.x),
           std::abs(current.y - _start.y));
    _rectangle->setFrame(r);
    _container.extendSelection(_initial, _container.blocksInRect(r), _continuous);
    bool scrolled = _container.scrollIfNeeded(current);
    if (scrolled && !_periodic) {
        _periodic = std::make_unique<QTimer>();
        _periodic->setInterval(1000 / 60);
        QObject::connect(_periodic.get(), &QTimer::timeout, &_container, [this] {
            runReportingExceptions(&_container, PTBlockContainer::tr("The blocks could not be selected."),
                                   [&] { step(); });
        });
        _periodic->start();
        QTimer::singleShot(0, &_container, [this] {
            // The timer may be gone by the time this runs, if the drag has ended or scrolling has
            // stopped.
            if (_periodic) step(); // no delay before the first periodic step
        });
    } else if (!scrolled && _periodic) {
        _periodic.reset();
    }
    _container.setNeedsDisplay();
}

void PTRubberBand::end() {
    // Kept aside because the resets below clear it before it is needed.
    bool dragged = _dragged;
    std::shared_ptr<PTSelectionRectangle> rectangle = std::move(_rectangle);
    _tracking = _dragged = _continuous = false;
    _start = _lastDragged = Point{};
    _initial.clear();
    _periodic.reset();
    // A plain click on the background clears this container's selection, modifiers or not.
    if (!dragged) _container.setAllBlocksSelected(false);
    if (rectangle) rectangle->removeFromSuperview();
    _container.setNeedsDisplay();
}
