// Selection in a block container: the selected blocks (inside loop and fade blocks too), and the
// rubber band drawn with the mouse that selects, extends or fills a gap, scrolling near the edges.

#include "containers/PTBlockContainer.h"

#include <QMouseEvent>

#include "containers/PTRubberBand.h"
#include "platform/Document.h"
#include "platform/ErrorReporting.h"

void PTBlockContainer::setAllBlocksSelected(bool selected) { blocks().setSelected(selected); }

// A selected holder stands for its contents: its inner blocks are not listed beside it, so a
// caller that removes the result does not also take them out of their holder one by one.
PTBlockArray PTBlockContainer::selectedBlocks() const {
    PTBlockArray result;
    for (const auto& b : blocks()) {
        if (b->selected()) {
            result.push_back(b);
        } else if (auto* holder = dynamic_cast<const PTBlockHolder*>(b.get())) {
            PTBlockArray inner = holder->selectedBlocks();
            result.insert(result.end(), inner.begin(), inner.end());
        }
    }
    return result;
}

// ---- Selection and deletion -----------------------------------------------------------------------
// Modifier keys on a Linux desktop: Ctrl stands where the Mac has Command, Alt for Option, Meta for
// Control; Shift is Shift.

bool PTBlockContainer::extendsSelection(Qt::KeyboardModifiers m) {
    // Ctrl+Shift extends as well, but fills no gap, since continuousSelection() wants Shift alone.
    return (m & (Qt::ControlModifier | Qt::ShiftModifier)) && !(m & (Qt::AltModifier | Qt::MetaModifier));
}

bool PTBlockContainer::continuousSelection(Qt::KeyboardModifiers m) const {
    // Exactly Shift: any other flag (keypad, group switch, ...) prevents the gap filling.
    return m == Qt::ShiftModifier && allowsContinuousSelection();
}

// Starts over from initial on each call, so a block the band has left again returns to its earlier
// state. Touched blocks are toggled: initial A, B with touched B, C leaves A, C selected.
void PTBlockContainer::extendSelection(const PTBlockArray& initial, const PTBlockArray& touched, bool continuous) {
    setAllBlocksSelected(false);
    initial.setSelected(true);
    // With one side empty there is nothing to toggle against and no gap to fill.
    if (touched.empty() || initial.empty()) {
        touched.setSelected(true);
        return;
    }
    for (const auto& b : touched) b->setSelected(!b->selected());
    if (!continuous) return;
    // The gap reaches from one group's facing edge to the other's. If initial ends at x 100 and
    // touched begins at 200, the two strips join into 101 to 200, and blocks met there are
    // selected, not toggled. Groups overlapping in x leave the gap empty.
    Rect a = boundingRectOfBlocks(initial), t = boundingRectOfBlocks(touched);
    Rect gap;
    if (t.minX() > a.maxX())
        gap = unionRect(Rect(a.maxX() + 1, a.minY(), 1, a.height()), Rect(t.minX() - 1, t.minY(), 1, t.height()));
    else if (a.minX() > t.maxX())
        gap = unionRect(Rect(t.maxX() + 1, t.minY(), 1, t.height()), Rect(a.minX() - 1, a.minY(), 1, a.height()));
    blocksInRect(gap).setSelected(true);
}

void PTBlockContainer::deselectAllInDocument() {
    // The document's window comes first, falling back to the one this container is in.
    QWidget* top = document() && document()->window() ? document()->window() : window();
    for (PTBlockContainer* c : top->findChildren<PTBlockContainer*>()) c->setAllBlocksSelected(false);
    // findChildren() returns descendants of top only, so this container is cleared by itself in
    // case it is not among them.
    setAllBlocksSelected(false);
}

void PTBlockContainer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || _rubberBand->tracking()) {
        PTBlockContainerBase::mousePressEvent(event);
        return;
    }
    event->accept();
    // The arrow and deleting keys work on this container from here on.
    setFocus(Qt::MouseFocusReason);
    runReportingExceptions(this, tr("The blocks could not be selected."), [&] {
        const Point start = pointFromWidgetPosition(event->position());
        const bool continuous = continuousSelection(event->modifiers());
        // A plain press clears the selection and starts with nothing; an extending one keeps the
        // current blocks as the base for the band.
        PTBlockArray initial;
        if (extendsSelection(event->modifiers()))
            initial = selectedBlocks();
        else
            deselectAllInDocument();
        _rubberBand->begin(start, std::move(initial), continuous);
    });
}

void PTBlockContainer::mouseMoveEvent(QMouseEvent* event) {
    if (!_rubberBand->tracking()) {
        PTBlockContainerBase::mouseMoveEvent(event);
        return;
    }
    event->accept();
    _rubberBand->moveTo(convertPointToView(pointFromWidgetPosition(event->position()), nullptr));
    runReportingExceptions(this, tr("The blocks could not be selected."), [&] { _rubberBand->step(); });
}

void PTBlockContainer::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go of another button does not end a band drawn with the left one.
    if (!_rubberBand->tracking() || event->button() != Qt::LeftButton) {
        PTBlockContainerBase::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    _rubberBand->end();
}

PTSelectionRectangle* PTBlockContainer::selectionRectangle() const {
    return _rubberBand->rectangle();
}
