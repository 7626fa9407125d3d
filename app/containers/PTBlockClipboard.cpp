/*
 * Turns a container's selection into clipboard data and turns such data back into blocks in a
 * container. Copying takes snapshots of the selected blocks and encodes them as an archive plus
 * plain text; pasting decodes the archive and hands the models to insertBlocks. Duplicating takes
 * the same snapshots straight to insertBlocks, so both share its filtering, placing and undo step.
 * Nothing is kept between calls: the selection is read afresh from the container each time, so it
 * must be read before an insertion replaces it.
 */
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
#include "model/PTPlacement.h"
#include "platform/LocalizedStrings.h"
#include "platform/UndoManager.h"

namespace PTBlockClipboard {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("PTBlockClipboard", text);
}

// Writing and reading share this key; archives already on a clipboard can be read only while it
// stays the same.
const QString blocksKey = QStringLiteral("blocks");

bool isResultArea(const PTBlockContainer& container) {
    return container.destination().kind == PTDestination::Kind::ResultArea;
}

// Selects the blocks and nothing else in the container's window.
void selectOnly(PTBlockContainer& container, const PTBlockArray& blocks) {
    for (PTBlockContainer* c : container.window()->findChildren<PTBlockContainer*>())
        c->setAllBlocksSelected(false);
    // findChildren yields descendants only, so a container that is itself the window would be
    // missed by the loop.
    container.setAllBlocksSelected(false);
    blocks.setSelected(true);
}

// The index just after the last selected block that stands in the container itself; its end when
// none does.
unsigned insertionIndex(const PTBlockContainer& container) {
    const PTBlockArray blocks = container.blocks();
    // Searched from the back: with the second and fourth of five blocks selected, the fourth has
    // index 3 and the result is 4. A block selected inside a loop or fade block is not in this
    // list, so it does not count here.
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
    // The class name mapping has to be set before the list is decoded, since decoding is what
    // looks classes up.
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
    return PTPlacement::takesBlocks(container.destination());
}

QString reasonContainerCannotHold(const PTBlockContainer& container, const PTBlockModel& model) {
    const PTDestination destination = container.destination();
    // The rule alone decides; the tests after it only choose the wording of a refusal.
    if (PTPlacement::canHold(destination, model)) return {};
    if (!PTPlacement::takesBlocks(destination)) return tr("the palettes take no blocks");
    if (destination.kind == PTDestination::Kind::ResultArea)
        return tr("the result area holds only a sound block");
    return tr("a drag's placeholder is no block");
}

PTBlockArray blocksToCopy(const PTBlockContainer& container) {
    PTBlockArray blocks;
    // The selection can include blocks inside unselected loop or fade blocks, so the result may
    // hold blocks that are not direct children of the container.
    for (const auto& b : container.selectedBlocks())
        if (!dynamic_cast<PTDummyBlock*>(b.get())) blocks.push_back(b);
    return blocks;
}

bool canCopy(const PTBlockContainer& container) {
    return !blocksToCopy(container).empty();
}

bool canCut(const PTBlockContainer& container) {
    // A palette's offer never changes, also inside its loop and fade blocks.
    return (container.dragOperationForSubBlock() & DragOperationMove) &&
           PTPlacement::takesBlocks(container.destination()) && canCopy(container);
}

bool canDuplicate(const PTBlockContainer& container) {
    return acceptsPaste(container) && canCut(container);
}

void copySelection(const PTBlockContainer& container, QClipboard* clipboard) {
    const PTBlockArray blocks = blocksToCopy(container);
    // An empty selection leaves the clipboard's earlier content in place.
    if (blocks.empty() || !clipboard) return;
    // QClipboard takes ownership of the data, hence the release.
    clipboard->setMimeData(mimeDataOf(blocks.snapshots()).release());
}

void cutSelection(PTBlockContainer& container, QClipboard* clipboard) {
    if (!canCut(container)) return;
    // Copying comes first because the selection is read from the container, which the removal
    // empties of it.
    copySelection(container, clipboard);
    EditStep step(container.undoManager(), EditStepName::Cut);
    blocksToCopy(container).removeFromSuperview();
    step.commit();
}

Outcome insertBlocks(PTBlockContainer& container, const PTBlockModelList& models, EditStepName stepName) {
    Outcome outcome;
    const PTDestination destination = container.destination();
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
        // As a drop places them: a block keeps its half where there are halves (one that may stand
        // across the middle line does so), everything stands in the upper one where there are none.
        std::shared_ptr<PTBlockModel> copy = model->clone();
        // Placing changes the clone, so the caller's model keeps its own position.
        PTPlacement::place(destination, *copy, copy->position());
        fitting.push_back(std::move(copy));
    }
    if (leftOut > 0) {
        const QString why = reasons.join(QStringLiteral("; "));
        outcome.note = leftOut == 1 ? tr("1 block was left out: %1.").arg(why)
                                    : tr("%1 blocks were left out: %2.").arg(leftOut).arg(why);
    }
    // Returns before an undo step is opened; the note still tells why nothing went in.
    if (fitting.empty()) return outcome;

    // Every view is made before any goes in: a block that cannot be made leaves the container as it was.
    PTBlockArray views = makeBlockViews(fitting);
    // What the drop's conclusion changes besides (the result area's document sets the pitch and
    // duration of the sound) is part of this one step.
    EditStep step(container.undoManager(), stepName);
    // The index depends on the current selection, so it must be worked out before selectOnly
    // replaces that selection.
    container.addBlocks(views, isResultArea(container) ? 0 : insertionIndex(container));
    selectOnly(container, views);
    container.concludeDrop(views);
    step.commit();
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
    // Decoding finishes before the container is touched, so damaged data leaves blocks, selection
    // and undo history alone.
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
    // Caught separately so that the note tells a failed insertion from unreadable data; the
    // outcome returned then lists no pasted blocks.
    try {
        return insertBlocks(container, models, EditStepName::Paste);
    } catch (const std::exception& e) {
        outcome.note =
            tr("The clipboard's blocks could not be pasted: %1").arg(QString::fromLocal8Bit(e.what()));
        return outcome;
    }
}

Outcome duplicateSelection(PTBlockContainer& container) {
    if (!canDuplicate(container)) return {};
    // Selected blocks from inside a loop or fade block are duplicated into this container itself,
    // at its end when none of its own blocks is selected.
    return insertBlocks(container, blocksToCopy(container).snapshots(), EditStepName::Duplicate);
}

} // namespace PTBlockClipboard
