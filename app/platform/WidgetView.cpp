/*
 * Makes one Qt widget the child of a view and stretches it over the view's pixel area at
 * construction and in setFrameSize().
 */
#include "platform/WidgetView.h"

WidgetView::WidgetView(QWidget* content, const Rect& frame, unsigned autoresizingMask)
    : View(frame), _content(content) {
    setAutoresizingMask(autoresizingMask);
    _content->setParent(this);
    _content->setGeometry(0, 0, width(), height());
    _content->setVisible(true);
}

void WidgetView::setFrameSize(const Size& size) {
    // Must come first: width() and height() below are its result.
    View::setFrameSize(size);
    _content->setGeometry(0, 0, width(), height());
}
