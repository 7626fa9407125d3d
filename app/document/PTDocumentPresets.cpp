// The fixed toolboxes' palettes and the ready-made waveforms. These tables are the program's
// vocabulary of shapes: their order and values are what users and stored projects know.
#include <QAction>
#include <QVariant>

#include "blocks/PTCurveBlock.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"
#include "document/PTDocument.h"
#include "platform/EditStep.h"
#include "platform/LocalizedStrings.h"

namespace {
// The rising pairs both the sine and the line palette offer.
constexpr double risingPairs[][2] = {
    {0, 1}, {0, 0.75}, {0, 0.5}, {0, 0.25}, {0.25, 1}, {0.25, 0.75}, {0.25, 0.5}, {0.5, 1}, {0.5, 0.75}, {0.75, 1},
};
} // namespace

// Adds ten blocks in table order, each pair giving a block's two end values.
void PTDocument::addSineBlock(PTToolbox* toolbox) {
    for (auto [l, r] : risingPairs) toolbox->addBlock(std::make_shared<PTSineBlock>(l, r));
}

// Five level lines, from 0 to 1 in quarter steps, come before the ten rising ones, so the palette
// holds fifteen blocks.
void PTDocument::addLineBlock(PTToolbox* toolbox) {
    for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) toolbox->addBlock(std::make_shared<PTLineBlock>(v, v));
    for (auto [l, r] : risingPairs) toolbox->addBlock(std::make_shared<PTLineBlock>(l, r));
}

void PTDocument::addOtherBlock(PTToolbox* toolbox) {
    toolbox->addBlock(std::make_shared<PTRandomBlock>());
    toolbox->addBlock(std::make_shared<PTLoopBlock>());
    toolbox->addBlock(std::make_shared<PTFadeBlock>());
}

// Each block is copied from the one before and changes only what differs, so the order of the
// steps matters: the third inherits the second's flip and has to clear it, while the fourth
// inherits the lower position and only sets the flip again.
PTBlockArray PTDocument::whistle() {
    auto first = std::make_shared<PTSineBlock>(0, 1);
    first->setPosition(PTBlockPositionUpper);
    auto second = first->copy();
    second->setFlipped(true);
    auto third = second->copy();
    third->setPosition(PTBlockPositionLower);
    third->setFlipped(false);
    auto fourth = third->copy();
    fourth->setFlipped(true);
    return PTBlockArray{first, second, third, fourth};
}

// Both ends of each line are 0.25, so the wave holds one level above the middle line and the same
// level below it.
PTBlockArray PTDocument::pig() {
    auto upper = std::make_shared<PTLineBlock>(0.25, 0.25);
    auto lower = upper->copy();
    lower->setPosition(PTBlockPositionLower);
    return PTBlockArray{upper, lower};
}

// Each half is two bumps of width 20 and a pause of width 100, so the bumps take 80 of the 280
// units in all. Every call to a lambda makes a new block, so no block stands in the array twice.
PTBlockArray PTDocument::mossie() {
    auto bump = [](bool lower, bool flipped) {
        auto b = std::make_shared<PTSineBlock>(0, 0.5);
        b->setWidth(20);
        if (lower) b->setPosition(PTBlockPositionLower);
        if (flipped) b->setFlipped(true);
        return std::static_pointer_cast<PTBlock>(b);
    };
    auto pause = [] {
        auto b = std::make_shared<PTLineBlock>(0, 0);
        b->setWidth(100);
        return std::static_pointer_cast<PTBlock>(b);
    };
    return PTBlockArray{bump(false, false), bump(false, true), pause(), bump(true, false), bump(true, true), pause()};
}

// No tag counts as 0 and gives the whistle. An unknown tag, such as 7, returns before the canvas
// is touched and before the step is committed.
void PTDocument::setPresetWaveForm(std::optional<int> tag) {
    EditStep step(undoManager(), EditStepName::ChoosePreset);
    PTBlockArray blocks;
    switch (tag.value_or(0)) {
    case 0: blocks = whistle(); break;
    case 1: blocks = pig(); break;
    case 2: blocks = mossie(); break;
    default: return;
    }
    if (_waveFormCanvas) _waveFormCanvas->setBlocks(blocks);
    step.commit();
}

void PTDocument::setPresetWaveForm(const QObject* sender) {
    QVariant tag;
    if (auto* action = qobject_cast<const QAction*>(sender)) tag = action->data();
    else if (sender) tag = sender->property("tag");
    // A missing sender or a tag that doesn't convert to a number leaves ok false and passes on no
    // tag, which the other overload takes as 0.
    bool ok = false;
    const int value = tag.toInt(&ok);
    setPresetWaveForm(ok ? std::optional<int>(value) : std::nullopt);
}
