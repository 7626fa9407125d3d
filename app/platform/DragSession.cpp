#include "platform/DragSession.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>

#include "platform/ErrorReporting.h"

namespace {
DragSession* s_current = nullptr;

DragSession::Runner& runner() {
    static DragSession::Runner r;
    return r;
}

Qt::DropAction dropActionFor(unsigned operation) {
    if (operation & DragOperationMove) return Qt::MoveAction;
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
            _inside = true;
            _operation = run(0u, [&] {
                return entering ? _destination->draggingEntered(_info) : _destination->draggingUpdated(_info);
            });
            answer(e, _operation);
            if (_destination->wantsPeriodicDraggingUpdates()) _periodic.start(); // restarts: only while at rest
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
    }

    void finish() {
        _inside = false;
        _periodic.stop();
    }

    // Runs one destination operation; an exception is reported and answers fallback.
    template <class T, class F> T run(T fallback, F&& operation) {
        T result = fallback;
        runReportingExceptions(_view, QObject::tr("The blocks could not be dropped."), [&] { result = operation(); });
        return result;
    }

    QPointer<View> _view;
    DraggingDestination* _destination;
    QTimer _periodic;
    DraggingInfo _info;
    Qt::KeyboardModifiers _modifiers;
    unsigned _operation = 0;
    bool _inside = false;
};

DestinationAdapter* adapterOf(const View* view) {
    return view->findChild<DestinationAdapter*>(QStringLiteral("DragSessionDestination"), Qt::FindDirectChildrenOnly);
}
} // namespace

DragSession* DragSession::current() { return s_current; }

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

void DragSession::setRunner(Runner r) { runner() = std::move(r); }

unsigned DragSession::dragImage(View* source, const QImage& image, const QPoint& hotSpot) {
    if (!source || s_current) return 0;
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
    s_current = nullptr;
    return performed;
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

bool DragSession::isRegisteredForDraggedTypes(const View* view) { return adapterOf(view) != nullptr; }
