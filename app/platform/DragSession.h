#pragma once
// Block drags over Qt's drag and drop.
//
// The source side: dragImage() runs one drag of a source view (a block) as a QDrag that carries
// only a private MIME type standing for the pasteboard type "PTBlockPboardType" and no data; the
// blocks travel by reference through the source, which stays current() for the whole drag. It
// returns when the drag has ended. Drags that reach another program offer nothing there: the data is
// empty and the type is ours.
//
// The receiving side: registerForDraggedTypes() makes a view (which must also be a
// DraggingDestination) a drop target for block drags. Qt's enter, move, leave and drop events on it
// become the six destination operations in Cocoa's order (see DraggingInfo.h), with the offered mask
// the source's, narrowed by the modifier keys (Ctrl narrows to copy, Shift to move, as Qt's drags
// do on Linux desktops). While the pointer rests over a destination that wants periodic updates,
// draggingUpdated() is repeated every 1/60 s, so that autoscrolling goes on. Destinations answer by
// the pointer's place and their rule, never by an animation, so the answer to each move is the one
// a release there gets: a release is never held back (a Wayland compositor decides the drop by the
// answer to its last move). An answer that changes at rest (the view scrolled) is given to Qt
// through refreshAnswer() where the platform lets it (X11). A
// delete (the trash's answer) reaches Qt as a move, so that the drop arrives. Drags of other types,
// or from other programs, are ignored. No exception from a destination unwinds into Qt: it is shown
// in a message box and the drag goes on as refused.
//
// Threads: main thread only.

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>

#include "platform/DraggingInfo.h"

class DragSession {
public:
    // The pasteboard type of block drags, and the MIME type that carries it.
    static constexpr const char* pasteboardType = "PTBlockPboardType";
    static QString mimeType() { return QStringLiteral("application/x-pebbletone-PTBlockPboardType"); }

    // The drag under way in this program, or null.
    static DragSession* current();
    // Runs then once the drag under way has ended (its drop done), unless context is gone by then;
    // with no drag under way, at once.
    static void whenOver(QObject* context, std::function<void()> then);

    View* source() const { return _source.data(); }
    // The source's mask for a destination in this program, narrowed by modifiers unless the source
    // ignores them; 0 once the source is gone.
    unsigned operationMask(Qt::KeyboardModifiers modifiers) const;
    static unsigned narrowedMask(unsigned mask, Qt::KeyboardModifiers modifiers);

    // Runs a drag of source (a view that is a DraggingSource) until it ends; the image lies with
    // hotSpot (its pixels from the top left) under the pointer. Answers the performed operation.
    static unsigned dragImage(View* source, const QImage& image, const QPoint& hotSpot);

    // Tests replace Qt's drag loop: the runner runs in its place, with the session current, and
    // answers the performed operation. An empty runner restores the real drag.
    using Runner = std::function<unsigned(DragSession& session)>;
    static void setRunner(Runner runner);

    // Qt keeps the answer a destination gave to the last pointer move and decides by it between drop
    // and cancel; an answer that changes later (at a periodic update) is handed to Qt through
    // refreshAnswer(), which makes Qt's drag loop deliver a move at the pointer's place. A runner
    // that stands in for Qt sets its own refresher.
    void refreshAnswer();
    void setRefresher(std::function<void()> refresher) { _refresher = std::move(refresher); }

    // Block drags over view reach it as a DraggingDestination. Unregistering lets them pass on to
    // the view's ancestors (the canvas inside a block leaves them to the block).
    static void registerForDraggedTypes(View* view);
    static void unregisterDraggedTypes(View* view);
    static bool isRegisteredForDraggedTypes(const View* view);

private:
    explicit DragSession(View* source) : _source(source) {}
    QPointer<View> _source;
    std::function<void()> _refresher;
};
