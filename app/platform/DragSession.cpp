#include "platform/DragSession.h"

#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ErrorReporting.h"

namespace {
DragSession* s_current = nullptr;
// What waits for the end of the drag under way.
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> s_whenOver;
class DestinationAdapter;
// The destinations the pointer is over (entered, not yet exited or dropped on).
std::vector<QPointer<DestinationAdapter>> s_inside;

DragSession::Runner& runner() {
    static DragSession::Runner r;
    return r;
}

// Qt's drags know copy and move only; a delete (the trash) takes the blocks away, so Qt hears a move.
Qt::DropAction dropActionFor(unsigned operation) {
    if (operation & (DragOperationMove | DragOperationDelete)) return Qt::MoveAction;
    if (operation & DragOperationCopy) return Qt::CopyAction;
    return Qt::IgnoreAction;
}

// Turns Qt's drag events on one view into the destination operations.
class DestinationAdapter : public QObject {
public:
    DestinationAdapter(View* view, DraggingDestination* destination)
        : QObject(view), _view(view), _destination(destination) {
        setObjectName(QStringLiteral("DragSessionDestination"));
        _periodic.setInterval(1000 / 60);
        connect(&_periodic, &QTimer::timeout, this, &DestinationAdapter::periodicUpdate);
        view->installEventFilter(this);
        view->setAcceptDrops(true);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != _view.data()) return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            if (!ours(e)) {
                e->ignore();
                return true;
            }
            _modifiers = e->modifiers();
            _info = infoAt(e->position());
            bool entering = !_inside;
            if (entering) s_inside.emplace_back(this);
            _inside = true;
            _operation = run(0u, [&] {
                return entering ? _destination->draggingEntered(_info) : _destination->draggingUpdated(_info);
            });
            answer(e, _operation);
            if (entering && _operation == 0) {
                // Qt sends no moves to a widget that refused to be entered, while the destination
                // wants to hear them (its answer may change). It is entered with nothing to do, and
                // Qt hears the refusal through a move right after.
                e->setDropAction(Qt::IgnoreAction);
                e->accept();
                _toldAccepted = true;
                QTimer::singleShot(0, this, [this] { refreshIfChanged(); });
            } else {
                _toldAccepted = _operation != 0;
            }
            _told = _operation;
            if (_destination->wantsPeriodicDraggingUpdates())
                _periodic.start(); // restarts: only while at rest
            return true;
        }
        case QEvent::DragLeave:
            if (_inside) {
                finish();
                run(0u, [&] {
                    _destination->draggingExited(_info);
                    return 0u;
                });
            }
            return true;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            if (!ours(e) || !_inside) {
                e->ignore();
                return true;
            }
            _info = infoAt(e->position());
            unsigned last = _operation;
            finish();
            bool done = false;
            if (last == 0) {
                // The destination refused at its last answer: the drag ends as if it left.
                run(0u, [&] {
                    _destination->draggingExited(_info);
                    return 0u;
                });
            } else {
                done = run(false, [&] {
                    if (!_destination->prepareForDragOperation(_info)) return false;
                    if (!_destination->performDragOperation(_info)) return false;
                    _destination->concludeDragOperation(_info);
                    return true;
                });
            }
            if (done) {
                e->setDropAction(dropActionFor(last));
                e->accept();
            } else {
                e->setDropAction(Qt::IgnoreAction);
                e->ignore();
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    static bool ours(const QDropEvent* e) {
        return DragSession::current() && e->mimeData() && e->mimeData()->hasFormat(DragSession::mimeType());
    }

    DraggingInfo infoAt(const QPointF& widgetPosition) const {
        DragSession* s = DragSession::current();
        Point p = _view->convertPointToView(_view->pointFromWidgetPosition(widgetPosition), nullptr);
        return DraggingInfo(s ? s->source() : nullptr, p, s ? s->operationMask(_modifiers) : 0u);
    }

    void answer(QDragMoveEvent* e, unsigned operation) {
        Qt::DropAction action = dropActionFor(operation);
        e->setDropAction(action);
        if (action == Qt::IgnoreAction)
            e->ignore();
        else
            e->accept();
    }

    void periodicUpdate() {
        DragSession* s = DragSession::current();
        if (!_inside || !_view || !s) {
            _periodic.stop();
            return;
        }
        _info.setDraggingSourceOperationMask(s->operationMask(QGuiApplication::queryKeyboardModifiers()));
        _operation = run(0u, [&] { return _destination->draggingUpdated(_info); });
        refreshIfChanged();
    }

    // Qt decides between drop and cancel by the last answer it heard. Destinations answer by the
    // place alone, so an answer changes at rest only when the view scrolled under the pointer; on
    // X11 such an answer reaches Qt through a move at the pointer's place (a Wayland compositor
    // keeps the answer to its last move).
    void refreshIfChanged() {
        DragSession* s = DragSession::current();
        if (!_inside || !s) return;
        if (dropActionFor(_operation) != dropActionFor(_told) || _toldAccepted != (_operation != 0))
            s->refreshAnswer();
    }

    void finish() {
        _inside = false;
        _periodic.stop();
        std::erase_if(s_inside,
                      [this](const QPointer<DestinationAdapter>& a) { return a.data() == this || !a; });
    }

public:
    void sessionEnded() {
        run(0u, [&] {
            _destination->draggingSessionEnded();
            return 0u;
        });
    }

    // The drag ended without a leave or a drop reaching this destination (Qt does not deliver the
    // drop to a target whose last answer was a refusal): it is told the drag exited.
    void dragEnded() {
        if (!_inside) return;
        finish();
        run(0u, [&] {
            _destination->draggingExited(_info);
            return 0u;
        });
    }

private:
    // Runs one destination operation; an exception is reported and answers fallback.
    template <class T, class F> T run(T fallback, F&& operation) {
        T result = fallback;
        runReportingExceptions(_view, QObject::tr("The blocks could not be dropped."),
                               [&] { result = operation(); });
        return result;
    }

    QPointer<View> _view;
    DraggingDestination* _destination;
    QTimer _periodic;
    DraggingInfo _info;
    Qt::KeyboardModifiers _modifiers;
    unsigned _operation = 0;    // the destination's latest answer
    unsigned _told = 0;         // the answer Qt holds
    bool _toldAccepted = false; // whether Qt holds it as an acceptance
    bool _inside = false;
};

DestinationAdapter* adapterOf(const View* view) {
    return view->findChild<DestinationAdapter*>(QStringLiteral("DragSessionDestination"),
                                                Qt::FindDirectChildrenOnly);
}
} // namespace

DragSession* DragSession::current() {
    return s_current;
}

unsigned DragSession::operationMask(Qt::KeyboardModifiers modifiers) const {
    auto* source = dynamic_cast<DraggingSource*>(_source.data());
    if (!source) return 0;
    unsigned mask = source->draggingSourceOperationMaskForLocal(true);
    return source->ignoreModifierKeysWhileDragging() ? mask : narrowedMask(mask, modifiers);
}

unsigned DragSession::narrowedMask(unsigned mask, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::ControlModifier) return mask & DragOperationCopy;
    if (modifiers & Qt::ShiftModifier) return mask & DragOperationMove;
    return mask;
}

void DragSession::setRunner(Runner r) {
    runner() = std::move(r);
}

void DragSession::refreshAnswer() {
    if (_refresher) {
        _refresher();
        return;
    }
    // Qt's drag loop watches the application's mouse moves; one at the pointer's place makes it
    // ask the destination under the pointer again and take its answer.
    QWidget* w = _source ? _source->window() : nullptr;
    QWindow* window = w ? w->windowHandle() : nullptr;
    if (!window) return;
    QPointF global = QCursor::pos();
    QMouseEvent move(QEvent::MouseMove, window->mapFromGlobal(global), global, Qt::NoButton,
                     QGuiApplication::mouseButtons(), QGuiApplication::queryKeyboardModifiers());
    QCoreApplication::sendEvent(window, &move);
}

unsigned DragSession::dragImage(View* source, const QImage& image, const QPoint& hotSpot) {
    if (!source || s_current) return 0;
    const QPointer<QWidget> window = source->window();
    DragSession session(source);
    s_current = &session;
    unsigned performed = 0;
    if (runner()) {
        performed = runner()(session);
    } else {
        auto* drag = new QDrag(source);
        auto* data = new QMimeData;
        data->setData(mimeType(), QByteArray());
        drag->setMimeData(data);
        if (!image.isNull()) {
            drag->setPixmap(QPixmap::fromImage(image));
            drag->setHotSpot(hotSpot);
        }
        Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        performed = action == Qt::MoveAction   ? unsigned(DragOperationMove)
                    : action == Qt::CopyAction ? unsigned(DragOperationCopy)
                                               : 0u;
    }
    // Destinations the pointer was still over hear that the drag left them.
    auto inside = s_inside;
    for (const auto& adapter : inside)
        if (adapter) adapter->dragEnded();
    s_inside.clear();
    // Then every destination of the window hears that the drag is over.
    if (window) {
        // The adapters are the views' children; they carry no meta-object of their own.
        const auto children = window->findChildren<QObject*>(QStringLiteral("DragSessionDestination"));
        std::vector<QPointer<DestinationAdapter>> adapters;
        for (QObject* child : children)
            if (auto* adapter = dynamic_cast<DestinationAdapter*>(child)) adapters.emplace_back(adapter);
        for (const auto& adapter : adapters)
            if (adapter) adapter->sessionEnded();
    }
    s_current = nullptr;
    auto waiting = std::move(s_whenOver);
    s_whenOver.clear();
    for (auto& [context, then] : waiting)
        if (context) then();
    return performed;
}

void DragSession::whenOver(QObject* context, std::function<void()> then) {
    if (!then) return;
    if (!s_current) {
        then();
        return;
    }
    s_whenOver.emplace_back(context, std::move(then));
}

void DragSession::registerForDraggedTypes(View* view) {
    auto* destination = dynamic_cast<DraggingDestination*>(view);
    if (!destination || adapterOf(view)) return;
    new DestinationAdapter(view, destination);
}

void DragSession::unregisterDraggedTypes(View* view) {
    // Deleting the filter object also removes it from the view.
    if (DestinationAdapter* adapter = adapterOf(view)) {
        delete adapter;
        view->setAcceptDrops(false);
    }
}

bool DragSession::isRegisteredForDraggedTypes(const View* view) {
    return adapterOf(view) != nullptr;
}
