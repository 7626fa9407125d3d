// A probe for driving the real program from outside in tests (built only into pebbletone-probed,
// never into the shipped pebbletone). When PT_PROBE_SOCKET names a path, the program listens there
// (QLocalServer) for one-line requests and answers each with one line of JSON:
//   state    the first document window: every container's blocks (kind, width, frame x, position,
//            flipped, selected, hidden, values, inner blocks) with their screen rectangles, the
//            trash and the buttons on screen, the undo and redo steps by name, the modified flag,
//            whether a sound plays, whether a drag or an animation is under way, top-level windows
//   project  the project as the file would hold it, hex-encoded ("project": "...")
// Screen rectangles are [x, y, width, height] in X screen pixels, for aiming the pointer.
#include "tools/TestProbe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScrollArea>
#include <QSlider>
#include <QWidget>

#include "animation/PTAnimator.h"
#include "blocks/PTContainerBlock.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTFadeBlock.h"
#include "blocks/PTLoopBlock.h"
#include "blocks/PTRandomBlock.h"
#include "blocks/PTSoundBlock.h"
#include "document/PTDocument.h"
#include "document/PTLiveAudition.h"
#include "platform/DocumentController.h"
#include "platform/DragSession.h"
#include "platform/UndoManager.h"

namespace {

QJsonArray screenRect(const QWidget* w) {
    if (!w) return {};
    QPoint g = w->mapToGlobal(QPoint(0, 0));
    return QJsonArray{g.x(), g.y(), w->width(), w->height()};
}

// The part of w that its scroll area shows, on screen; the whole widget when it is not scrolled.
QJsonArray visibleScreenRect(const QWidget* w) {
    if (!w) return {};
    QRect r = w->visibleRegion().boundingRect();
    if (r.isEmpty()) return QJsonArray{0, 0, 0, 0};
    QPoint g = w->mapToGlobal(r.topLeft());
    return QJsonArray{g.x(), g.y(), r.width(), r.height()};
}

bool busy(PTBlockContainer* c) {
    return c && c->animator() && c->animator()->running();
}

QJsonObject blockJson(const PTBlock* b);

QJsonArray blocksJson(const PTBlockArray& blocks) {
    QJsonArray a;
    for (const auto& b : blocks)
        a.append(blockJson(b.get()));
    return a;
}

QJsonObject blockJson(const PTBlock* b) {
    QJsonObject o;
    o["kind"] = QString::fromLatin1(b->metaObject()->className());
    o["width"] = double(b->width());
    o["x"] = double(b->frame().origin.x);
    o["position"] = int(b->position());
    o["flipped"] = b->flipped();
    o["selected"] = b->selected();
    o["hidden"] = b->isHidden();
    o["rect"] = screenRect(b);
    if (auto* c = qobject_cast<const PTCurveBlock*>(b))
        o["values"] = QJsonArray{c->leftValue(), c->rightValue()};
    if (auto* f = qobject_cast<const PTFadeBlock*>(b))
        o["values"] = QJsonArray{f->leftValue(), f->rightValue()};
    if (auto* l = qobject_cast<const PTLoopBlock*>(b)) o["loopCount"] = int(l->loopCount());
    if (auto* r = qobject_cast<const PTRandomBlock*>(b)) o["randomness"] = double(r->randomness());
    if (auto* s = qobject_cast<const PTSoundBlock*>(b)) {
        o["playing"] = s->isPlaying();
        if (QAbstractButton* play = s->playButton()) {
            o["playButton"] = screenRect(play);
            o["playButtonChecked"] = play->isChecked();
        }
    }
    if (auto* c = qobject_cast<const PTContainerBlock*>(b)) o["blocks"] = blocksJson(c->blocks());
    return o;
}

QJsonObject containerJson(PTBlockContainer* c) {
    QJsonObject o;
    if (!c) return o;
    o["rect"] = screenRect(c);
    o["visible"] = visibleScreenRect(c);
    o["blocks"] = blocksJson(c->blocks());
    o["busy"] = busy(c);
    return o;
}

QJsonArray names(const QStringList& list) {
    QJsonArray a;
    for (const QString& s : list)
        a.append(s);
    return a;
}

PTDocument* firstDocument() {
    DocumentController* controller = DocumentController::sharedController();
    if (!controller) return nullptr;
    for (const auto& d : controller->documents())
        if (auto* pt = dynamic_cast<PTDocument*>(d.get())) return pt;
    return nullptr;
}

QJsonObject state() {
    QJsonObject o;
    o["dragging"] = DragSession::current() != nullptr;
    QJsonArray windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        windows.append(QJsonObject{{"class", QString::fromLatin1(w->metaObject()->className())},
                                   {"title", w->windowTitle()},
                                   {"modal", w->isModal()},
                                   {"rect", screenRect(w)}});
    }
    o["windows"] = windows;
    QWidget* modal = QApplication::activeModalWidget();
    o["activeModal"] = modal ? QJsonValue(modal->windowTitle()) : QJsonValue();
    PTDocument* doc = firstDocument();
    if (!doc) return o;
    QJsonObject containers;
    const std::pair<const char*, PTBlockContainer*> all[] = {
        {"waveForm", doc->waveFormCanvas()},   {"amplitude", doc->amplitudeCanvas()},
        {"frequency", doc->frequencyCanvas()}, {"sine", doc->sineToolbox()},
        {"line", doc->lineToolbox()},          {"other", doc->otherToolbox()},
        {"user", doc->userToolbox()},          {"result", doc->resultContainer()}};
    bool anyBusy = false;
    for (const auto& [name, c] : all) {
        containers[QString::fromLatin1(name)] = containerJson(c);
        anyBusy = anyBusy || busy(c);
    }
    o["containers"] = containers;
    o["busy"] = anyBusy || DragSession::current() != nullptr;
    o["trash"] = screenRect(doc->trashView());
    o["createButton"] = screenRect(doc->createButton());
    o["helpButton"] = screenRect(doc->helpButton());
    o["window"] = screenRect(doc->window());
    UndoManager* undo = doc->undoManager();
    o["undo"] = names(undo->undoStepNames());
    o["redo"] = names(undo->redoStepNames());
    o["undoTitle"] = undo->undoMenuItemTitle();
    o["redoTitle"] = undo->redoMenuItemTitle();
    o["modified"] = doc->isDocumentEdited();
    std::shared_ptr<PTSoundBlock> sound =
        doc->resultContainer() ? doc->resultContainer()->soundBlock() : nullptr;
    o["playing"] = sound && sound->isPlaying();
    if (PTLiveAudition* audition = doc->liveAudition()) {
        QWidget* button = doc->window() ? doc->window()->findChild<QWidget*>(QStringLiteral("playOnChange")) : nullptr;
        o["playOnChange"] = QJsonObject{{"on", audition->playsOnChange()},
                                        {"playing", audition->isPlaying()},
                                        {"requests", double(audition->player()->requestCount())},
                                        {"message", audition->lastMessage()},
                                        {"switch", button ? screenRect(button) : QJsonValue()}};
    }
    return o;
}

QByteArray answer(const QByteArray& request) {
    QJsonObject o;
    if (request == "state") {
        o = state();
    } else if (request == "project") {
        PTDocument* doc = firstDocument();
        QByteArray data = doc ? doc->encodeProject() : QByteArray();
        o["project"] = QString::fromLatin1(data.toHex());
        o["sha1"] = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
    } else {
        o["error"] = QStringLiteral("unknown request");
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

void TestProbe::startIfAsked() {
    QString name = qEnvironmentVariable("PT_PROBE_SOCKET");
    if (name.isEmpty()) return;
    auto* server = new QLocalServer(qApp);
    QLocalServer::removeServer(name);
    if (!server->listen(name)) {
        qWarning("probe: cannot listen at %s", qPrintable(name));
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                while (socket->canReadLine()) {
                    QByteArray request = socket->readLine().trimmed();
                    socket->write(answer(request));
                }
                socket->flush();
            });
        }
    });
}
