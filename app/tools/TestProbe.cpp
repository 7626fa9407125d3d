// A probe for driving the real program from outside in tests (built only into pebbletone-probed,
// never into the shipped pebbletone). When PT_PROBE_SOCKET names a path, the program listens there
// (QLocalServer) for one-line requests and answers each with one line of JSON:
//   state    the first document window: every container's blocks (kind, width, frame x, position,
//            flipped, selected, hidden, values, inner blocks) with their screen rectangles, the
//            trash and the buttons on screen, the undo and redo steps by name, the modified flag,
//            whether a sound plays, whether a drag or an animation is under way, top-level windows;
//            the keyboard focus and focus mark, the Edit commands' target and which are enabled,
//            the status bar's message; the other document windows' states in "others"
//            For checking that the window shows its models: each block's shown controls (the loop
//            count field's text, the random block's slider), each container's hidden blocks
//            ("hiddenBlocks", kinds), whether the undo manager records ("undoRecording"), and the
//            drag placeholders anywhere inside it, nested canvases
//            and hidden ones included ("placeholders")
//   project  the project as the file would hold it, hex-encoded ("project": "..."); "project N"
//            that of the N-th document
// Screen rectangles are [x, y, width, height] in X screen pixels, for aiming the pointer.
#include "tools/TestProbe.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QScrollArea>
#include <QSlider>
#include <QStatusBar>
#include <QWidget>

#include "animation/PTAnimator.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTDummyBlock.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTContainerBlock.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTSoundBlock.h"
#include "containers/PTWaveCanvas.h"
#include "document/PTDocument.h"
#include "document/PTEditCommands.h"
#include "document/PTKeys.h"
#include "document/PTLiveAudition.h"
#include "platform/Announcer.h"
#include "platform/DocumentController.h"
#include "platform/DocumentWindow.h"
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
    o["locked"] = b->locked();
    o["hidden"] = b->isHidden();
    o["rect"] = screenRect(b);
    if (auto* c = qobject_cast<const PTCurveBlock*>(b))
        o["values"] = QJsonArray{c->leftValue(), c->rightValue()};
    if (auto* f = qobject_cast<const PTFadeBlock*>(b))
        o["values"] = QJsonArray{f->leftValue(), f->rightValue()};
    if (auto* l = qobject_cast<const PTLoopBlock*>(b)) {
        o["loopCount"] = int(l->loopCount());
        o["loopCountField"] = screenRect(l->loopCountField());
        o["loopCountText"] = l->loopCountField()->text();
    }
    if (auto* r = qobject_cast<const PTRandomBlock*>(b)) {
        o["randomness"] = double(r->randomness());
        if (const QSlider* slider = r->slider())
            o["sliderValue"] = double(slider->value()) / PTRandomBlock::sliderSteps;
    }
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

// The drag placeholders among view's subviews at any depth, hidden ones included.
int placeholdersIn(const View* view) {
    int n = 0;
    for (const auto& v : view->subviews())
        n += (dynamic_cast<const PTDummyBlock*>(v.get()) ? 1 : 0) + placeholdersIn(v.get());
    return n;
}

// The kinds of the hidden blocks of container and of the canvases inside its blocks.
void hiddenBlocksIn(const PTBlockContainer* container, QJsonArray& kinds) {
    for (const auto& b : container->blocksIncludingHidden()) {
        if (b->isHidden()) kinds.append(QString::fromLatin1(b->metaObject()->className()));
        if (auto* holder = qobject_cast<const PTContainerBlock*>(b.get()))
            hiddenBlocksIn(holder->canvas(), kinds);
    }
}

QJsonObject containerJson(PTBlockContainer* c) {
    QJsonObject o;
    if (!c) return o;
    QJsonArray hidden;
    hiddenBlocksIn(c, hidden);
    o["hiddenBlocks"] = hidden;
    o["placeholders"] = placeholdersIn(c);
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

std::vector<PTDocument*> allDocuments() {
    std::vector<PTDocument*> all;
    DocumentController* controller = DocumentController::sharedController();
    if (!controller) return all;
    for (const auto& d : controller->documents())
        if (auto* pt = dynamic_cast<PTDocument*>(d.get())) all.push_back(pt);
    return all;
}

QJsonObject documentState(PTDocument* doc, QJsonObject o);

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
    // What a question says beyond its title (the deletion sheet names the blocks).
    auto* box = qobject_cast<QMessageBox*>(modal);
    o["activeModalText"] = box ? QJsonValue(box->informativeText()) : QJsonValue();
    QWidget* popup = QApplication::activePopupWidget(); // an open menu
    o["popup"] = popup ? QJsonValue(QString::fromLatin1(popup->metaObject()->className())) : QJsonValue();
    const std::vector<PTDocument*> documents = allDocuments();
    if (documents.empty()) return o;
    // The first document's state at the top level, the others' in "others", in the controller's order.
    QJsonArray others;
    for (size_t i = 1; i < documents.size(); ++i)
        others.append(documentState(documents[i], QJsonObject()));
    o["others"] = others;
    return documentState(documents.front(), o);
}

QJsonObject documentState(PTDocument* doc, QJsonObject o) {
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
    o["durationField"] = screenRect(doc->durationField());
    o["pitchField"] = screenRect(doc->frequencyField());
    o["duration"] = doc->duration();
    o["frequency"] = doc->frequency();
    o["window"] = screenRect(doc->window());
    // Rectangles are in points; this many screen pixels make one (QT_SCALE_FACTOR, a HiDPI screen).
    if (doc->window()) o["devicePixelRatio"] = doc->window()->devicePixelRatioF();
    UndoManager* undo = doc->undoManager();
    o["undo"] = names(undo->undoStepNames());
    o["redo"] = names(undo->redoStepNames());
    o["undoRecording"] = undo->isUndoRegistrationEnabled();
    o["undoTitle"] = undo->undoMenuItemTitle();
    o["redoTitle"] = undo->redoMenuItemTitle();
    o["modified"] = doc->isDocumentEdited();
    std::shared_ptr<PTSoundBlock> sound =
        doc->resultContainer() ? doc->resultContainer()->soundBlock() : nullptr;
    o["playing"] = sound && sound->isPlaying();
    // The keyboard: the container the Edit commands act on, the one with the focus, the focus mark.
    auto nameOf = [&](const QObject* c) -> QJsonValue {
        for (const auto& [name, container] : all)
            if (c && container == c) return QString::fromLatin1(name);
        return QJsonValue();
    };
    QJsonObject edit;
    if (DocumentWindow* window = doc->documentWindow()) {
        if (auto* commands = window->findChild<PTEditCommands*>()) {
            edit["target"] = nameOf(commands->focusContainer());
            edit["cut"] = commands->cutAction()->isEnabled();
            edit["copy"] = commands->copyAction()->isEnabled();
            edit["paste"] = commands->pasteAction()->isEnabled();
            edit["duplicate"] = commands->duplicateAction()->isEnabled();
        }
        if (QAction* del = window->deleteAction()) edit["delete"] = del->isEnabled();
        if (auto* play = window->findChild<QAction*>(QStringLiteral("playOrStopMenuItem")))
            o["playMenuEnabled"] = play->isEnabled();
        auto* status = window->findChild<QStatusBar*>(); // asking must not make one
        o["status"] = status ? status->currentMessage() : QString();
        o["active"] = window->isActiveWindow();
        // What the window last said to assistive technology.
        o["announcement"] = Announcer::lastAnnouncement(window);
    }
    o["edit"] = edit;
    QWidget* focus = QApplication::focusWidget();
    o["focus"] = nameOf(focus);
    QJsonValue mark;
    if (auto* c = qobject_cast<PTBlockContainer*>(focus); c && c->focusMark()) {
        const PTBlockArray blocks = c->blocks();
        for (size_t i = 0; i < blocks.size(); ++i)
            if (blocks[i].get() == c->focusMark()) mark = int(i);
    }
    o["focusMark"] = mark;
    o["focusClass"] =
        focus ? QJsonValue(QString::fromLatin1(focus->metaObject()->className())) : QJsonValue();
    if (PTLiveAudition* audition = doc->liveAudition()) {
        QWidget* button =
            doc->window() ? doc->window()->findChild<QWidget*>(QStringLiteral("playOnChange")) : nullptr;
        o["playOnChange"] = QJsonObject{{"on", audition->playsOnChange()},
                                        {"playing", audition->isPlaying()},
                                        {"requests", double(audition->player()->requestCount())},
                                        {"message", audition->lastMessage()},
                                        {"switch", button ? screenRect(button) : QJsonValue()}};
    }
    if (PTKeys* keys = doc->keys()) {
        QWidget* button = doc->window() ? doc->window()->findChild<QWidget*>(QStringLiteral("keys")) : nullptr;
        QJsonArray down;
        for (int key : keys->keysDown()) down.append(key);
        o["keys"] = QJsonObject{{"on", keys->isOn()},
                                {"down", down},
                                {"voices", keys->activeVoices()},
                                {"octave", keys->octave()},
                                {"hasSound", keys->hasSound()},
                                {"soundsMade", double(keys->soundsMade())},
                                {"midi", keys->midiSystem()},
                                {"message", keys->lastMessage()},
                                {"switch", button ? screenRect(button) : QJsonValue()}};
    }
    return o;
}

QByteArray answer(const QByteArray& request) {
    QJsonObject o;
    if (request == "state") {
        o = state();
    } else if (request == "project" || request.startsWith("project ")) {
        // "project N": the N-th document's (0 the first, as "state" lists them).
        const std::vector<PTDocument*> documents = allDocuments();
        const size_t index = request == "project" ? 0 : size_t(request.mid(8).toUInt());
        PTDocument* doc = index < documents.size() ? documents[index] : nullptr;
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
