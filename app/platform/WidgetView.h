#pragma once
// WidgetView: a view that hosts one plain Qt widget (a slider, a button, a text field), so that
// real controls take part in frames, autoresizing masks, hiding and conversions like any view. The
// hosted widget always fills the view; it keeps its focus, keyboard and accessibility as usual.
//
// Threads: main thread only.

#include "platform/View.h"

class WidgetView : public View {
    Q_OBJECT

public:
    // Takes ownership of content (a Qt child of this view).
    explicit WidgetView(QWidget* content, const Rect& frame = Rect(), unsigned autoresizingMask = ViewNotSizable);

    QWidget* content() const { return _content; }
    template <class W> W* content() const { return static_cast<W*>(_content); }

    void setFrameSize(const Size& size) override;

private:
    QWidget* _content;
};
