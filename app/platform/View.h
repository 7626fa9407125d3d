#pragma once
// View: the base of every view of the program (blocks, containers, the canvases inside blocks), a
// QWidget whose geometry is a float frame in the superview's coordinates, origin at the lower left
// and y upwards, unless the superview is flipped (y downwards). Layout code reads and writes frames
// only; the widget's integer geometry follows the frame (edges rounded, y turned over inside the
// parent), never the other way round, except for a topmost view that a plain Qt parent (a scroll
// area, a layout) resizes: that size is taken over as the frame size.
//
// Ownership: a superview owns its subviews through std::shared_ptr, in order (the first subview is
// drawn first, below the others). Views must therefore be made with std::make_shared when they are
// to become subviews; Qt never deletes a subview (the superview detaches its subviews from the Qt
// tree before Qt would). A topmost view may be owned by a plain Qt parent instead. Plain Qt widgets
// (sliders, buttons, text fields) go inside a view through WidgetView (platform/WidgetView.h).
//
// Use setHidden()/isHidden() of View, not QWidget::hide()/show(), so that subclasses see the change.
//
// Threads: main thread only, like every widget.

#include <QWidget>
#include <memory>
#include <vector>

#include "platform/Geometry.h"

class Document;
class UndoManager;
class QPainter;

// How a view follows its superview's size changes; Cocoa's bits. The margins are named in the
// superview's coordinates: in a y-up superview the minimum y margin is the one at the bottom.
enum AutoresizingMask : unsigned {
    ViewNotSizable = 0,
    ViewMinXMargin = 1,
    ViewWidthSizable = 2,
    ViewMaxXMargin = 4,
    ViewMinYMargin = 8,
    ViewHeightSizable = 16,
    ViewMaxYMargin = 32,
};

// Where addSubview() puts a view relative to a sibling (or to all subviews when there is none).
enum class Ordering { Below = -1, Above = 1 };

class View : public QWidget, public std::enable_shared_from_this<View> {
    Q_OBJECT

public:
    explicit View(const Rect& frame = Rect());
    ~View() override;

    // --- Frame and bounds -------------------------------------------------------------------
    Rect frame() const { return _frame; }
    // Sets origin and size through setFrameOrigin() and setFrameSize().
    void setFrame(const Rect& frame);
    // Each emits frameChanged() when the value changes. Overridable to follow every change.
    virtual void setFrameOrigin(const Point& origin);
    virtual void setFrameSize(const Size& size);
    // The view's own coordinates: the given origin and the frame's size.
    Rect bounds() const { return Rect(_boundsOrigin, _frame.size); }
    void setBoundsOrigin(const Point& origin);
    // Whether the view's own coordinates run y downwards (origin at the top left).
    virtual bool isFlipped() const { return false; }

    // --- Hierarchy ----------------------------------------------------------------------------
    View* superview() const { return _superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return _subviews; }
    // Appends (on top of all subviews). A view that has another superview leaves it first (a plain
    // detach: removeFromSuperview() is not called).
    void addSubview(std::shared_ptr<View> view);
    // Puts the view just above or below relativeTo; with no relativeTo, above or below all.
    void addSubview(std::shared_ptr<View> view, Ordering where, const View* relativeTo);
    // Detaches the view from its superview. The superview's reference goes, so a caller that uses
    // the view afterwards must hold a reference of its own.
    virtual void removeFromSuperview();
    // Index among the superview's subviews, or -1.
    int indexOfSubview(const View* view) const;
    bool isDescendantOf(const View* view) const;
    // The shared reference that owns this view (null for a view owned only by Qt).
    std::shared_ptr<View> sharedView() { return weak_from_this().lock(); }

    // --- Hidden flag --------------------------------------------------------------------------
    // The view's own flag (not whether it is on screen).
    bool isHidden() const { return _hidden; }
    virtual void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    void setVisible(bool visible) override;

    // --- Autoresizing ---------------------------------------------------------------------------
    unsigned autoresizingMask() const { return _autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { _autoresizingMask = mask; }
    bool autoresizesSubviews() const { return _autoresizesSubviews; }
    void setAutoresizesSubviews(bool on) { _autoresizesSubviews = on; }
    // Applies the mask after the superview changed from oldSuperviewSize to its current size: the
    // change along each axis is shared evenly by the flexible parts (margins, size) of that axis.
    virtual void resizeWithOldSuperviewSize(const Size& oldSuperviewSize);
    virtual void resizeSubviewsWithOldSize(const Size& oldSize);

    // --- Coordinates --------------------------------------------------------------------------
    // Between this view's bounds and another view's bounds; a null view means the window's
    // coordinates (origin at the lower left of the top-level widget, y upwards).
    Point convertPointToView(const Point& point, const View* view) const;
    Point convertPointFromView(const Point& point, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;
    // Between bounds and this widget's pixel coordinates (for mouse events and repaint regions).
    Point pointFromWidgetPosition(const QPointF& position) const;
    QPointF widgetPositionFromPoint(const Point& point) const;
    QRect widgetRectFromRect(const Rect& rect) const;
    Rect rectFromWidgetRect(const QRectF& rect) const;

    // --- Redisplay and drawing ------------------------------------------------------------------
    void setNeedsDisplay() { update(); }
    void setNeedsDisplayInRect(const Rect& rect);

    // --- Document ----------------------------------------------------------------------------------
    // The document whose window shows this view, or null when the view is in no document window.
    Document* document() const;
    // The document's undo manager, or null. Subclasses may add a fallback (containers) or refuse one.
    virtual UndoManager* undoManager() const;

signals:
    // The frame's origin or size changed.
    void frameChanged();

protected:
    // Draws the view's content. The painter's coordinates are the view's bounds (y upwards unless
    // flipped); dirtyRect is the part to redraw, in the same coordinates. Draws nothing by default.
    virtual void drawRect(QPainter& painter, const Rect& dirtyRect);
    // Sets the painter to the bounds coordinates of this view, the bounds stretched onto the widget.
    void applyBoundsTransform(QPainter& painter) const;
    // How much the drawing is stretched to fill the widget's whole pixels (1, 1 for a frame that
    // lies on whole pixels).
    QSizeF drawingScale() const;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyGeometry();
    void applyVisibility();
    void detachFromSuperview();
    void insertSubview(std::shared_ptr<View> view, size_t index);
    bool flippedRelativeToSuperview() const;
    Point toSuperview(const Point& p) const;
    Point fromSuperview(const Point& p) const;
    const View* topView() const;
    Point toTopBounds(Point p, const View** top) const;
    Point fromTopBounds(Point p, const View* top) const;
    Point topBoundsToWindow(const Point& p) const;
    Point windowToTopBounds(const Point& p) const;
    float pixelHeight() const;

    Rect _frame;
    Point _boundsOrigin;
    View* _superview = nullptr;
    std::vector<std::shared_ptr<View>> _subviews;
    bool _hidden = false;
    unsigned _autoresizingMask = ViewNotSizable;
    bool _autoresizesSubviews = true;
    QRect _appliedGeometry;
};
