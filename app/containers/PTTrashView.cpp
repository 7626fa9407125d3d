#include "containers/PTTrashView.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "blocks/PTBlock.h"
#include "containers/PTBlockContainer.h"
#include "model/PTPlacement.h"
#include "platform/DragSession.h"
#include "platform/LocalizedStrings.h"
#include "platform/EditStep.h"
#include "platform/UndoManager.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTSampleBuffer.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, hence this function at file level.
static void initSoundResources() { Q_INIT_RESOURCE(blockextras); }

PTTrashView::PTTrashView(const Rect& frame) : View(frame) {
    DragSession::registerForDraggedTypes(this);
    setToolTip(tr("Trash: drop blocks here to delete them"));
    setAccessibleName(tr("Trash"));
}

// The override cursor belongs to the application, so a view destroyed in mid-drag would otherwise
// leave it showing.
PTTrashView::~PTTrashView() { draggingExited(); }

unsigned PTTrashView::draggingEntered(unsigned offeredMask) {
    unsigned op = offeredMask & DragOperationDelete;
    // A repeated enter must not push a second override, since leaving pops only one.
    if (op != 0 && !_oldCursor) {
        const QCursor* current = QGuiApplication::overrideCursor();
        // Without an active override a default cursor is stored, so that _oldCursor still holds a
        // value and marks ours as shown.
        _oldCursor = current ? *current : QCursor();
        QGuiApplication::setOverrideCursor(disappearingItemCursor());
    }
    return op;
}

unsigned PTTrashView::draggingUpdated(unsigned offeredMask) const { return offeredMask & DragOperationDelete; }

void PTTrashView::draggingExited() {
    // Makes repeated calls harmless: a second pop could take off an override that someone else had
    // set.
    if (!_oldCursor) return;
    // Ours is on top of the cursor stack: taking it off makes the remembered one current again.
    QGuiApplication::restoreOverrideCursor();
    _oldCursor.reset();
}

bool PTTrashView::prepareForDragOperation() {
    draggingExited();
    return true;
}

bool PTTrashView::performDragOperation(const PTBlock* source) {
    // The blocks' undo steps go to their own document's manager (a drag may come from another window).
    std::vector<std::shared_ptr<PTBlock>> blocks = source ? source->draggingBlocks() : std::vector<std::shared_ptr<PTBlock>>{};
    std::vector<std::unique_ptr<EditStep>> steps; // one per document the blocks come from
    std::vector<UndoManager*> named;
    for (const auto& b : blocks)
        if (UndoManager* um = b->undoManager(); um && std::find(named.begin(), named.end(), um) == named.end()) {
            named.push_back(um);
            steps.push_back(std::make_unique<EditStep>(um, EditStepName::Delete));
        }
    for (const auto& b : blocks) b->removeFromSuperview();
    for (const auto& step : steps) step->commit();
    playTrashSound();
    return true;
}

namespace {
// The offered mask, or nothing when the placement rule keeps the dragged block from the trash.
unsigned offeredToTrash(const DraggingInfo& info) {
    const PTBlock* source = sourceBlock(info);
    if (source && !PTPlacement::canHold(PTDestination::of(PTDestination::Kind::Trash), source->model()))
        return DragOperationNone;
    return info.draggingSourceOperationMask();
}
} // namespace

unsigned PTTrashView::draggingEntered(const DraggingInfo& info) {
    return draggingEntered(offeredToTrash(info));
}

unsigned PTTrashView::draggingUpdated(const DraggingInfo& info) {
    return draggingUpdated(offeredToTrash(info));
}

bool PTTrashView::performDragOperation(const DraggingInfo& info) { return performDragOperation(sourceBlock(info)); }

// ---- The cursor and the sound -------------------------------------------------------------------

QCursor PTTrashView::disappearingItemCursor() {
    QPixmap pixmap(32, 32);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The arrow, its tip at the hot spot.
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 17);
    arrow.lineTo(5, 13);
    arrow.lineTo(8, 20);
    arrow.lineTo(11, 19);
    arrow.lineTo(8, 12);
    arrow.lineTo(13, 12);
    arrow.closeSubpath();
    p.fillPath(arrow, Qt::black);
    p.strokePath(arrow, QPen(Qt::white, 1));
    // The puff: three overlapping round clouds with a cross in them.
    QPainterPath puff;
    puff.addEllipse(QPointF(19, 21), 6, 5);
    puff.addEllipse(QPointF(25, 19), 5, 5);
    puff.addEllipse(QPointF(24, 25), 6, 5);
    // With the default odd-even rule the overlaps of the clouds would become holes. simplified()
    // then merges the three outlines, so the stroke follows only the outer edge.
    puff.setFillRule(Qt::WindingFill);
    p.fillPath(puff.simplified(), QColor(250, 250, 250));
    p.strokePath(puff.simplified(), QPen(QColor(60, 60, 60), 1.2));
    p.setPen(QPen(QColor(60, 60, 60), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 19), QPointF(26, 25));
    p.drawLine(QPointF(26, 19), QPointF(20, 25));
    // Ends the drawing before the cursor takes the pixmap.
    p.end();
    return QCursor(pixmap, 1, 1);
}

namespace {

// The samples of a 16-bit PCM WAV file, the format of the sound resource; empty for anything else.
std::shared_ptr<PTAudioClip> clipFromWav(const QByteArray& file) {
    // Little-endian reads. Each byte passes through uint8_t because char may be signed: bytes 0x80
    // 0x01 give 0x0180, or 384. Neither helper checks bounds, so callers must know that the bytes
    // are there.
    auto u16 = [&](qsizetype at) { return uint16_t(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8); };
    auto u32 = [&](qsizetype at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE") return nullptr;
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    // Each chunk is a four-byte id, a four-byte size and a body; the condition guarantees a whole
    // header before it is read.
    for (qsizetype at = 12; at + 8 <= file.size();) {
        QByteArray id = file.mid(at, 4);
        qsizetype size = qsizetype(u32(at + 4));
        qsizetype body = at + 8;
        // A chunk claiming more than the remaining bytes rejects the file, which keeps the reads
        // below within it.
        if (size > file.size() - body) return nullptr;
        if (id == "fmt " && size >= 16) {
            if (u16(body) != 1) return nullptr; // PCM only
            channels = u16(body + 2);
            rate = u32(body + 4);
            bits = u16(body + 14);
        } else if (id == "data") {
            // The format chunk must come before the data; until it has been read, channels is 0
            // and the file is refused.
            if (channels == 0 || bits != 16 || rate == 0) return nullptr;
            std::vector<double> samples;
            // Steps by whole frames and drops a partial last one: 10 bytes of stereo give two
            // samples, at offsets 0 and 4. Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5.
            for (qsizetype i = body; i + 2 * channels <= body + size; i += 2 * channels)
                samples.push_back(double(int16_t(u16(i))) / 32768.0); // the first channel
            return PTAudioClip::audioClipeWithSamplingRate(rate, PTSampleBuffer::withSamples(samples));
        }
        // Chunks are padded to even length: a body at 20 with size 5 puts the next chunk at 26.
        at = body + size + (size & 1);
    }
    return nullptr;
}

} // namespace

std::shared_ptr<PTAudioClip> PTTrashView::trashSound() {
    // Decoded once, on first use, and shared by all callers. A missing or unreadable resource
    // yields an empty clip instead of null, so playTrashSound() can use the pointer unchecked.
    static const std::shared_ptr<PTAudioClip> clip = [] {
        initSoundResources();
        QFile file(QStringLiteral(":/sounds/trash.wav"));
        std::shared_ptr<PTAudioClip> c = file.open(QIODevice::ReadOnly) ? clipFromWav(file.readAll()) : nullptr;
        return c ? c : std::make_shared<PTAudioClip>();
    }();
    return clip;
}

void PTTrashView::playTrashSound() {
    std::shared_ptr<PTAudioClip> clip = trashSound();
    try {
        // A second deletion restarts the sound.
        clip->stop();
        clip->gotoBeginning();
        clip->play();
    } catch (const std::exception&) {
        // The blocks are gone either way; a sound that cannot play is not worth interrupting the user.
    }
}

// ---- Drawing ------------------------------------------------------------------------------------

void PTTrashView::drawRect(QPainter& painter, const Rect&) {
    // A bin, so that the user sees where to drop.
    Rect b = bounds();
    // The bin is drawn in a centred square: bounds of 100 by 50 give side 40, x 30 and y 5.
    float side = std::min(b.width(), b.height()) * 0.8f;
    float x = b.minX() + (b.width() - side) * 0.5f, y = b.minY() + (b.height() - side) * 0.5f;
    painter.setRenderHint(QPainter::Antialiasing);
    // The line grows with the bin, 2 points at side 48, but never gets thinner than 1.
    QPen pen(QColor(90, 90, 90), std::max(1.0f, side / 24.0f));
    painter.setPen(pen);
    painter.setBrush(QColor(235, 235, 235));
    QPainterPath bin;
    // The body widens from 0.44 of the side at y to 0.6 at the rim, with lid and handle at still
    // larger y, so the bin stands upright where y grows upwards.
    bin.moveTo(x + side * 0.2f, y + side * 0.78f);
    bin.lineTo(x + side * 0.8f, y + side * 0.78f);
    bin.lineTo(x + side * 0.72f, y);
    bin.lineTo(x + side * 0.28f, y);
    bin.closeSubpath();
    painter.drawPath(bin);
    painter.drawRect(QRectF(x + side * 0.12f, y + side * 0.8f, side * 0.76f, side * 0.08f));
    painter.drawRect(QRectF(x + side * 0.4f, y + side * 0.88f, side * 0.2f, side * 0.07f));
    for (float f : {0.38f, 0.5f, 0.62f})
        painter.drawLine(QPointF(x + side * f, y + side * 0.1f), QPointF(x + side * f, y + side * 0.68f));
}
