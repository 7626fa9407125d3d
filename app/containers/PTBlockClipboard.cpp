#include "containers/PTBlockClipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QMimeData>

#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "blocks/PTBlockDescription.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTBlockContainer.h"
#include "containers/PTBlockViews.h"
#include "containers/PTResultContainer.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"
#include "platform/LocalizedStrings.h"
#include "platform/UndoManager.h"

namespace PTBlockClipboard {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("PTBlockClipboard", text);
}

const QString blocksKey = QStringLiteral("blocks");

bool isResultArea(const PTBlockContainer& container) {
    return qobject_cast<const PTResultContainer*>(&container) != nullptr;
}

// Whether blocks may stand on both halves of the container.
bool hasHalves(const PTBlockContainer& container) {
    if (auto* canvas = qobject_cast<const PTWaveCanvas*>(&container)) return canvas->allowsMinusValue();
    if (qobject_cast<const PTToolbox*>(&container)) return false;
    return true;
}

// Selects the blocks and nothing else in the container's window.
void selectOnly(PTBlockContainer& container, const PTBlockArray& blocks) {
    for (PTBlockContainer* c : container.window()->findChildren<PTBlockContainer*>())
        c->setAllBlocksSelected(false);
    container.setAllBlocksSelected(false);
    blocks.setSelected(true);
}

// The index just after the last selected block that stands in the container itself; its end when
// none does.
unsigned insertionIndex(const PTBlockContainer& container) {
    const PTBlockArray blocks = container.blocks();
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        if ((*it)->selected() && !dynamic_cast<PTDummyBlock*>(it->get()))
            return container.indexOfBlock(it->get()) + 1;
    return unsigned(blocks.size());
}

} // namespace

QString mimeType() {
    return QStringLiteral("application/x-pebbletone-blocks");
}

QByteArray encodeBlocks(const PTBlockModelList& blocks) {
    KeyedArchiver coder;
    coder.encodeObjects(codingsOf(blocks), blocksKey);
    return coder.finishEncoding();
}

PTBlockModelList decodeBlocks(const QByteArray& data) {
    KeyedUnarchiver coder(data, projectModelClasses());
    coder.setClass("PTFadeBlock", olderFadeBlockClassName);
    PTBlockModelList blocks = coder.decodeObjectsOfClassForKey<PTBlockModel>(blocksKey);
    coder.finishDecoding();
    return blocks;
}

QString plainTextOf(const PTBlockModelList& blocks) {
    QStringList lines;
    for (const auto& b : blocks)
        lines << blockDescription(*b);
    return lines.join(QLatin1Char('\n'));
}

std::unique_ptr<QMimeData> mimeDataOf(const PTBlockModelList& blocks) {
    auto data = std::make_unique<QMimeData>();
    data->setData(mimeType(), encodeBlocks(blocks));
    data->setText(plainTextOf(blocks));
    return data;
}

bool acceptsPaste(const PTBlockContainer& container) {
    if (auto* toolbox = qobject_cast<const PTToolbox*>(&container)) return toolbox->acceptsDrop();
    return true;
}

QString reasonContainerCannotHold(const PTBlockContainer& container, const PTBlockModel& model) {
    if (!acceptsPaste(container)) return tr("the palettes take no blocks");
    const bool sound = dynamic_cast<const PTSoundBlockModel*>(&model) != nullptr;
    if (isResultArea(container)) return sound ? QString() : tr("the result area holds only a sound block");
    if (sound) return tr("sound blocks belong in the result area");
    if (model.position() == PTBlockModel::Both && !hasHalves(container))
        return tr("blocks on both halves need a canvas with halves");
    return {};
}

PTBlockArray blocksToCopy(const PTBlockContainer& container) {
    PTBlockArray blocks;
    for (const auto& b : container.selectedBlocks())
        if (!dynamic_cast<PTDummyBlock*>(b.get())) blocks.push_back(b);
    return blocks;
}

bool canCopy(const PTBlockContainer& container) {
    return !blocksToCopy(container).empty();
}

bool canCut(const PTBlockContainer& container) {
    return (container.dragOperationForSubBlock() & DragOperationMove) && canCopy(container);
}

bool canDuplicate(const PTBlockContainer& container) {
    return acceptsPaste(container) && canCut(container);
}

void copySelection(const PTBlockContainer& container, QClipboard* clipboard) {
    const PTBlockArray blocks = blocksToCopy(container);
    if (blocks.empty() || !clipboard) return;
    clipboard->setMimeData(mimeDataOf(blocks.snapshots()).release());
}

void cutSelection(PTBlockContainer& container, QClipboard* clipboard) {
    if (!canCut(container)) return;
    copySelection(container, clipboard);
    if (UndoManager* um = container.undoManager()) um->setActionName(localizedString("PTCutUndoActionName"));
    blocksToCopy(container).removeFromSuperview();
}

Outcome insertBlocks(PTBlockContainer& container, const PTBlockModelList& models, const QString& undoName) {
    Outcome outcome;
    PTBlockModelList fitting;
    QStringList reasons;
    int leftOut = 0;
    for (const auto& model : models) {
        QString reason = reasonContainerCannotHold(container, *model);
        // The result area shows one sound.
        if (reason.isEmpty() && isResultArea(container) && !fitting.empty())
            reason = tr("the result area holds only one sound block");
        if (!reason.isEmpty()) {
            ++leftOut;
            if (!reasons.contains(reason)) reasons << reason;
            continue;
        }
        std::shared_ptr<PTBlockModel> copy = model->clone();
        // Where the canvas has no halves, every block stands in the upper one.
        if (!hasHalves(container)) copy->setPosition(PTBlockModel::Upper);
        if (isResultArea(container)) copy->setPosition(PTBlockModel::Both);
        fitting.push_back(std::move(copy));
    }
    if (leftOut > 0) {
        const QString why = reasons.join(QStringLiteral("; "));
        outcome.note = leftOut == 1 ? tr("1 block was left out: %1.").arg(why)
                                    : tr("%1 blocks were left out: %2.").arg(leftOut).arg(why);
    }
    if (fitting.empty()) return outcome;

    // Every view is made before any goes in: a block that cannot be made leaves the container as it was.
    PTBlockArray views = makeBlockViews(fitting);
    UndoManager* um = container.undoManager();
    if (um) um->setActionName(undoName);
    container.addBlocks(views, isResultArea(container) ? 0 : insertionIndex(container));
    // As a drop places them: a block that may stand across the middle line (a random block, a loop or
    // fade block on a top-level canvas) does so on a canvas with halves.
    if (hasHalves(container) && !isResultArea(container))
        for (const auto& v : views)
            if (v->allowsDoubleSize() && v->position() != PTBlockModel::Both) v->setPosition(PTBlockModel::Both);
    selectOnly(container, views);
    container.concludeDrop(views);
    // What the drop's conclusion changed besides (the result area's document sets the pitch and
    // duration of the sound, naming those steps) is part of this one.
    if (um) um->setActionName(undoName);
    outcome.pasted = views;
    return outcome;
}

Outcome pasteMimeData(PTBlockContainer& container, const QMimeData* data) {
    Outcome outcome;
    if (!data || !data->hasFormat(mimeType())) {
        outcome.note = tr("The clipboard holds no blocks.");
        return outcome;
    }
    PTBlockModelList models;
    try {
        models = decodeBlocks(data->data(mimeType()));
    } catch (const std::exception& e) {
        outcome.note =
            tr("The clipboard's blocks could not be read: %1").arg(QString::fromLocal8Bit(e.what()));
        return outcome;
    }
    if (models.empty()) {
        outcome.note = tr("The clipboard holds no blocks.");
        return outcome;
    }
    try {
        return insertBlocks(container, models, localizedString("PTPasteUndoActionName"));
    } catch (const std::exception& e) {
        outcome.note =
            tr("The clipboard's blocks could not be pasted: %1").arg(QString::fromLocal8Bit(e.what()));
        return outcome;
    }
}

Outcome duplicateSelection(PTBlockContainer& container) {
    if (!canDuplicate(container)) return {};
    return insertBlocks(container, blocksToCopy(container).snapshots(),
                        localizedString("PTDuplicateUndoActionName"));
}

} // namespace PTBlockClipboard
