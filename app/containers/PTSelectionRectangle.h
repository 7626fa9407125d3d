#pragma once
// PTSelectionRectangle: the translucent rubber band a container shows, frontmost, while the user
// drags a selection rectangle over its background. It takes no mouse events. Main thread only.

#include "platform/View.h"

class PTSelectionRectangle : public View {
    Q_OBJECT

public:
    explicit PTSelectionRectangle(const Rect& frame = Rect());
    bool isOpaque() const { return false; }

protected:
    // Black at alpha 0.15 over the dirty part, and the bounds inset by half a point stroked in white
    // at alpha 0.9, one point wide.
    void drawRect(QPainter& painter, const Rect& dirtyRect) override;
};
