// Drag sessions: Qt's drag events on a registered view become the destination operations in
// Cocoa's order, with the source, the pointer in window coordinates and the narrowed mask; foreign
// drags are ignored; periodic updates while the pointer rests; a refused last answer ends the drop
// as an exit; an exception from a destination stays out of Qt's event loop.
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

#include "blocks/PTBlock.h"
#include "platform/DragSession.h"
#include "platform/ErrorReporting.h"

namespace {

// A destination that records the operations it receives and answers `answer`.
class Recorder : public View, public DraggingDestination {
public:
    Recorder() : View(Rect(0, 0, 200, 100)) {}
    std::vector<std::string> calls;
    std::vector<DraggingInfo> infos;
    unsigned answer = DragOperationCopy;
    bool throwOnPerform = false;

    unsigned draggingEntered(const DraggingInfo& i) override { return note("entered", i), answer; }
    unsigned draggingUpdated(const DraggingInfo& i) override { return note("updated", i), answer; }
    void draggingExited(const DraggingInfo& i) override { note("exited", i); }
    bool prepareForDragOperation(const DraggingInfo& i) override { return note("prepare", i), true; }
    bool performDragOperation(const DraggingInfo& i) override {
        note("perform", i);
        if (throwOnPerform) throw std::runtime_error("refused");
        return true;
    }
    void concludeDragOperation(const DraggingInfo& i) override { note("conclude", i); }

private:
    void note(const char* what, const DraggingInfo& i) {
        calls.emplace_back(what);
        infos.push_back(i);
    }
};

// A block source whose container offers copy, move and delete.
class SourceBlock : public PTBlock {
public:
    unsigned draggingSourceOperationMaskForLocal(bool local) const override { return local ? 49u : 0u; }
};

struct Fixture {
    QWidget window;
    Recorder* target = new Recorder();
    std::shared_ptr<SourceBlock> source = std::make_shared<SourceBlock>();
    QMimeData ours, foreign;
    Fixture() {
        target->setParent(&window);
        window.resize(200, 100);
        DragSession::registerForDraggedTypes(target);
        ours.setData(DragSession::mimeType(), QByteArray());
        foreign.setText("text");
    }
    // Runs one drag whose loop sends events to the target.
    void drag(const std::function<void()>& events) {
        DragSession::setRunner([&](DragSession&) {
            events();
            return 0u;
        });
        DragSession::dragImage(source.get(), QImage(), QPoint());
        DragSession::setRunner({});
    }
    template <class E> void send(E&& e) { QApplication::sendEvent(target, &e); }
    QDragEnterEvent enter(QPoint p, const QMimeData* d, Qt::KeyboardModifiers m = {}) {
        return QDragEnterEvent(p, Qt::CopyAction | Qt::MoveAction, d, Qt::LeftButton, m);
    }
    QDragMoveEvent move(QPoint p, const QMimeData* d, Qt::KeyboardModifiers m = {}) {
        return QDragMoveEvent(p, Qt::CopyAction | Qt::MoveAction, d, Qt::LeftButton, m);
    }
    QDropEvent drop(QPoint p, const QMimeData* d) {
        return QDropEvent(p, Qt::CopyAction | Qt::MoveAction, d, Qt::NoButton, {});
    }
};

using Calls = std::vector<std::string>;

TEST(DragSession, QtDragEventsBecomeTheDestinationOperationsInOrder) {
    Fixture f;
    bool accepted = false;
    f.drag([&] {
        f.send(f.enter(QPoint(10, 90), &f.ours));
        auto m = f.move(QPoint(50, 80), &f.ours, Qt::ControlModifier);
        f.send(m);
        auto d = f.drop(QPoint(60, 70), &f.ours);
        f.send(d);
        accepted = d.isAccepted();
    });
    EXPECT_EQ(f.target->calls, (Calls{"entered", "updated", "prepare", "perform", "conclude"}));
    EXPECT_TRUE(accepted);
    ASSERT_EQ(f.target->infos.size(), 5u);
    const DraggingInfo& first = f.target->infos[0];
    EXPECT_EQ(first.draggingSource(), f.source.get());
    EXPECT_EQ(sourceBlock(first), f.source.get());
    EXPECT_EQ(first.draggingLocation(), (Point{10, 10})); // window coordinates run y upwards
    EXPECT_EQ(first.draggingSourceOperationMask(), 49u);
    EXPECT_EQ(f.target->infos[1].draggingSourceOperationMask(), 1u); // Ctrl narrows to copy
    EXPECT_EQ(f.target->infos[2].draggingLocation(), (Point{60, 30}));
    EXPECT_EQ(DragSession::current(), nullptr); // the drag has ended
}

TEST(DragSession, LeavingOrARefusedLastAnswerEndsAsAnExit) {
    Fixture f;
    f.drag([&] {
        f.send(f.enter(QPoint(10, 10), &f.ours));
        QDragLeaveEvent leave;
        f.send(leave);
    });
    EXPECT_EQ(f.target->calls, (Calls{"entered", "exited"}));

    f.target->calls.clear();
    f.target->answer = 0;
    bool accepted = true;
    f.drag([&] {
        f.send(f.enter(QPoint(10, 10), &f.ours));
        auto d = f.drop(QPoint(10, 10), &f.ours);
        f.send(d);
        accepted = d.isAccepted();
    });
    EXPECT_EQ(f.target->calls, (Calls{"entered", "exited"}));
    EXPECT_FALSE(accepted);
}

// Qt decides between drop and cancel by the answer to the last pointer move it delivered. The
// runner below stands in for it: it keeps that answer, drops only when it was an acceptance, and
// delivers a move when the session asks it to refresh the answer.
struct QtLikeDrag {
    Fixture& f;
    QPoint at{20, 20};
    bool accepted = false; // whether Qt would drop: an acceptance with an action
    Qt::DropAction action = Qt::IgnoreAction;
    bool dropAccepted = false;
    void move() {
        auto m = f.move(at, &f.ours);
        f.send(m);
        action = m.dropAction();
        accepted = m.isAccepted() && action != Qt::IgnoreAction;
    }
    void run(const std::function<void()>& whileResting) {
        DragSession::setRunner([&](DragSession& session) {
            session.setRefresher([&] { move(); });
            auto e = f.enter(at, &f.ours);
            f.send(e);
            action = e.dropAction();
            accepted = e.isAccepted() && action != Qt::IgnoreAction;
            whileResting();
            if (accepted) {
                auto d = f.drop(at, &f.ours);
                f.send(d);
                dropAccepted = d.isAccepted();
            }
            return 0u;
        });
        DragSession::dragImage(f.source.get(), QImage(), QPoint());
        DragSession::setRunner({});
    }
};

TEST(DragSession, AnAnswerThatChangesWhileThePointerRestsReachesQt) {
    Fixture f;
    f.target->answer = 0; // refusing at first (a placeholder still opening, say)
    QtLikeDrag qt{f};
    qt.run([&] {
        EXPECT_FALSE(qt.accepted);
        f.target->answer = DragOperationMove;
        EXPECT_TRUE(QTest::qWaitFor([&] { return qt.accepted; }, 2000));
    });
    EXPECT_EQ(qt.action, Qt::MoveAction);
    EXPECT_TRUE(qt.dropAccepted);
    ASSERT_GE(f.target->calls.size(), 3u);
    EXPECT_EQ(f.target->calls.back(), "conclude");

    // And a refusal that comes while resting is heard as well: the release then drops nothing.
    Fixture g;
    g.target->answer = DragOperationCopy;
    QtLikeDrag qt2{g};
    qt2.run([&] {
        EXPECT_TRUE(qt2.accepted);
        g.target->answer = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !qt2.accepted; }, 2000));
    });
    EXPECT_EQ(std::count(g.target->calls.begin(), g.target->calls.end(), "perform"), 0);
}

TEST(DragSession, ADeleteAnswerReachesQtAsAnAcceptedDrop) {
    Fixture f;
    f.target->answer = DragOperationDelete; // the trash
    QtLikeDrag qt{f};
    qt.run([&] { qt.move(); });
    EXPECT_TRUE(qt.accepted);
    EXPECT_TRUE(qt.dropAccepted);
    EXPECT_EQ(f.target->calls, (Calls{"entered", "updated", "prepare", "perform", "conclude"}));
}

TEST(DragSession, IgnoresForeignDragsAndUnregisteredViews) {
    Fixture f;
    f.drag([&] {
        f.send(f.enter(QPoint(10, 10), &f.foreign));
        f.send(f.drop(QPoint(10, 10), &f.foreign));
    });
    // Our type but no drag of ours under way (from another program).
    f.send(f.enter(QPoint(10, 10), &f.ours));
    EXPECT_TRUE(f.target->calls.empty());

    EXPECT_TRUE(f.target->acceptDrops());
    DragSession::unregisterDraggedTypes(f.target);
    EXPECT_FALSE(f.target->acceptDrops());
    EXPECT_FALSE(DragSession::isRegisteredForDraggedTypes(f.target));
    f.drag([&] { f.send(f.enter(QPoint(10, 10), &f.ours)); });
    EXPECT_TRUE(f.target->calls.empty());
}

TEST(DragSession, RepeatsUpdatesWhileThePointerRests) {
    Fixture f;
    f.drag([&] {
        f.send(f.enter(QPoint(10, 10), &f.ours));
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.target->calls.size() >= 3; }, 5000));
        QDragLeaveEvent leave;
        f.send(leave);
    });
    ASSERT_GE(f.target->calls.size(), 4u);
    EXPECT_EQ(f.target->calls[1], "updated");
    EXPECT_EQ(f.target->calls.back(), "exited");
    size_t count = f.target->calls.size();
    QTest::qWait(50);
    EXPECT_EQ(f.target->calls.size(), count); // no updates after leaving
}

TEST(DragSession, ExceptionsFromADestinationAreReportedNotThrownIntoQt) {
    Fixture f;
    f.target->throwOnPerform = true;
    QString reported;
    setErrorReporter([&](QWidget*, const QString&, const QString& details) { reported = details; });
    bool accepted = true;
    f.drag([&] {
        f.send(f.enter(QPoint(10, 10), &f.ours));
        auto d = f.drop(QPoint(10, 10), &f.ours);
        f.send(d);
        accepted = d.isAccepted();
    });
    setErrorReporter({});
    EXPECT_EQ(reported, "refused");
    EXPECT_FALSE(accepted);
    EXPECT_EQ(f.target->calls, (Calls{"entered", "prepare", "perform"}));
}

} // namespace
