// Blocks on the clipboard: what a copy carries, what a paste may put where, and clipboard content
// that is damaged or made to harm.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "app/containers/ContainerTestSupport.h"
#include "app/model/ProjectFixtures.h"
#include "archive/KeyedArchiver.h"
#include "blocks/PTCurveBlock.h"
#include "containers/PTBlockClipboard.h"
#include "containers/PTBlockViews.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTResultContainer.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"

namespace {

// Returns the line as the base type, so that it can go straight into a PTBlockModelList. Left to
// its defaults it stands in the upper half and is 50 wide; a test that cares about halves passes
// the position itself.
std::shared_ptr<PTBlockModel> lineModel(double left, double right, int32_t position = PTBlockModel::Upper,
                                        float width = 50) {
    auto b = std::make_shared<PTLineBlockModel>();
    b->setValues(left, right);
    b->setPosition(position);
    b->setWidth(width);
    return b;
}

// Every block of the rich project: each kind, loops and fades with inner blocks, a sound block.
PTBlockModelList everyKind() {
    PTProjectModel p = makeRichProject(1.0, 2.0);
    // The order matters to the copy test, which indexes into the list: wave form blocks come
    // first, with the sine at 0 and the loop at 3, then the amplitude blocks, and the sound block
    // goes last.
    PTBlockModelList all = p.waveFormBlocks;
    all.insert(all.end(), p.amplitudeBlocks.begin(), p.amplitudeBlocks.end());
    all.push_back(p.resultBlock);
    return all;
}

// The archive of the container's blocks: equal archives mean equal blocks, value for value.
QByteArray archiveOf(const PTBlockArray& blocks) {
    PTBlockModelList models;
    for (const auto& b : blocks)
        models.push_back(b->snapshot());
    // Uses the same encoder as a copy, so the blocks of a container can be compared directly with
    // encodeBlocks() of plain models or with the bytes on the clipboard. The order of the blocks
    // counts too.
    return PTBlockClipboard::encodeBlocks(models);
}

// A canvas with halves in a window with a document, holding line blocks of values 0.1, 0.2, 0.3…
struct CanvasFixture : ::testing::Test {
    ContainerWindow<PTWaveCanvas> w{Rect(0, 0, 600, 110)};
    // Allowing minus values gives the canvas its lower half. Without it pasted blocks would stand
    // in the upper half, as the case "both halves without halves" below shows, and the checks on
    // positions would fail.
    void SetUp() override { w.container->setAllowsMinusValue(true); }
    // Adds through ContainerWindow::add, which switches undo registration off, so the set-up
    // leaves no step behind and the first step a test finds is its own. The blocks returned are
    // the ones in the canvas, so tests can select them and compare them by pointer.
    PTBlockArray fill(int count) {
        PTBlockArray blocks;
        // The left value differs from block to block, so an archive shows a changed order as well
        // as a missing block: fill(3) gives 0.1, 0.2 and 0.3.
        for (int i = 0; i < count; ++i)
            blocks.push_back(w.add(makeBlockView(*lineModel(0.1 * (i + 1), 0))));
        w.endEvent();
        return blocks;
    }
    // Asks the container anew at each call, so it shows the state after a paste or an undo, while
    // the array from fill() keeps the blocks of the set-up.
    PTBlockArray blocks() const { return w.container->blocks(); }
};

} // namespace

TEST(BlockClipboard, CopiesCarryEveryBlockWholeAndDescribeThemInText) {
    const PTBlockModelList models = everyKind();
    const QByteArray archive = PTBlockClipboard::encodeBlocks(models);
    const PTBlockModelList decoded = PTBlockClipboard::decodeBlocks(archive);
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(decoded.size(), models.size());
    // Read back and written again, the archive is the same bit for bit: inner blocks, nodes, the
    // sound's clip and sources included.
    EXPECT_EQ(PTBlockClipboard::encodeBlocks(decoded), archive);
    // Index 3 is the loop in the order everyKind() gives. The cast yields null for another kind of
    // block, which the next line catches before the pointer is used.
    auto* loop = dynamic_cast<PTLoopBlockModel*>(decoded[3].get());
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->blocks().size(), 2u);
    EXPECT_EQ(loop->loopCount(), 3u);

    std::unique_ptr<QMimeData> data = PTBlockClipboard::mimeDataOf(models);
    // The type is spelled out instead of taken from mimeType(), so a changed name shows up here.
    EXPECT_EQ(data->data("application/x-pebbletone-blocks"), archive);
    const QStringList lines = data->text().split('\n');
    // One line for each top-level block: inner blocks are counted in their loop's line and get
    // none of their own. A line break after the last description would add an empty entry and fail
    // here.
    ASSERT_EQ(lines.size(), qsizetype(models.size()));
    EXPECT_EQ(lines[0], "Sine block, rising from 0 to 1, upper half, 50 points wide");
    EXPECT_EQ(lines[2], "Line block, rising from 0 to 1, lower half, 38 points wide");
    EXPECT_EQ(lines[3], "Loop block, repeated 3 times, 2 blocks inside, both halves, 130 points wide");
    EXPECT_TRUE(lines.last().startsWith("Sound block, ")) << lines.last().toStdString();
}

TEST_F(CanvasFixture, PasteGoesAfterTheLastSelectedBlockSelectsItAndIsOneUndoStep) {
    PTBlockArray before = fill(3);
    const QByteArray original = archiveOf(blocks());
    // With blocks 0 and 1 selected the paste goes in at index 2, so the two new blocks take 2 and
    // 3 and the old block 2 moves on to 4.
    before[0]->setSelected(true);
    before[1]->setSelected(true);
    const PTBlockModelList models{lineModel(0.7, 0.8), lineModel(0.9, 1)};

    // The mime data is a temporary that lives until the end of this statement, so the outcome has
    // to hold its blocks and its note itself.
    PTBlockClipboard::Outcome outcome =
        PTBlockClipboard::pasteMimeData(*w.container, PTBlockClipboard::mimeDataOf(models).get());
    w.endEvent();
    EXPECT_TRUE(outcome.note.isEmpty());
    ASSERT_EQ(outcome.pasted.size(), 2u);
    PTBlockArray after = blocks();
    ASSERT_EQ(after.size(), 5u);
    // Pointers are compared here: the blocks that were there must be the same objects, not copies
    // with equal values.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], outcome.pasted[0]);
    EXPECT_EQ(after[3], outcome.pasted[1]);
    EXPECT_EQ(after[4], before[2]);
    EXPECT_EQ(archiveOf(outcome.pasted), PTBlockClipboard::encodeBlocks(models));
    // The selection passes to the pasted blocks, so blocks 0 and 1 must have lost it.
    EXPECT_EQ(w.container->selectedBlocks(), outcome.pasted);

    EXPECT_EQ(w.undo().undoActionName(), "Paste");
    w.undo().undo();
    EXPECT_EQ(archiveOf(blocks()), original);
    w.undo().redo();
    EXPECT_EQ(blocks().size(), 5u);
    // Nothing is left to redo, so both blocks came back in a single step.
    EXPECT_FALSE(w.undo().canRedo());

    // Nothing selected: at the end.
    w.container->setAllBlocksSelected(false);
    outcome =
        PTBlockClipboard::pasteMimeData(*w.container, PTBlockClipboard::mimeDataOf({lineModel(0, 0)}).get());
    // at() throws if nothing was pasted, so an empty outcome fails the test instead of reading
    // past the end.
    EXPECT_EQ(blocks().back(), outcome.pasted.at(0));
}

// A canvas whose drop conclusion fails, as anything after the insertion might.
struct FailingCanvas : PTWaveCanvas {
    using PTWaveCanvas::PTWaveCanvas;
    // Paste ends with the same conclusion as a drop, so the new blocks are already in the canvas
    // when this throws and have to be taken out again. pasteMimeData turns the exception into its
    // note rather than passing it on.
    void concludeDrop(const PTBlockArray&) override { throw std::runtime_error("no room left"); }
};

TEST(BlockClipboard, APasteThatFailsOnTheWayChangesNothingAndLeavesNoStep) {
    ContainerWindow<FailingCanvas> w(Rect(0, 0, 600, 110));
    w.add(makeBlockView(*lineModel(0.1, 0)));
    w.endEvent();
    const QByteArray original = archiveOf(w.container->blocks());
    const QStringList steps = w.undo().undoStepNames();
    PTBlockClipboard::Outcome outcome = PTBlockClipboard::pasteMimeData(
        *w.container, PTBlockClipboard::mimeDataOf({lineModel(0.7, 0.8), lineModel(0.9, 1)}).get());
    // Closes the event first, so that a step the failed paste had left open would show in the list
    // of steps below.
    w.endEvent();
    EXPECT_TRUE(outcome.note.contains("no room left")) << outcome.note.toStdString();
    EXPECT_EQ(archiveOf(w.container->blocks()), original);
    // The container keeps a list of models beside its views, and the way back has to restore both.
    // The archive above is made from the views, so the models need a check of their own.
    EXPECT_EQ(w.container->listModel().size(), 1u);
    EXPECT_EQ(w.undo().undoStepNames(), steps);
}

TEST_F(CanvasFixture, PastedBlocksThatMayStandAcrossTheLineDoSoAsWhenDropped) {
    // Copied from the loudness canvas or a toolbox, where everything stands in the upper half.
    auto random = std::make_shared<PTRandomBlockModel>();
    random->setPosition(PTBlockModel::Upper);
    auto loop = std::make_shared<PTLoopBlockModel>();
    loop->setPosition(PTBlockModel::Upper);
    // The line between the two others starts in the lower half, so the test also shows that a
    // block which cannot stand across is left where it was and not moved to a default.
    const PTBlockModelList models{random, lineModel(0.5, 0.5, PTBlockModel::Lower), loop};
    PTBlockClipboard::Outcome outcome =
        PTBlockClipboard::pasteMimeData(*w.container, PTBlockClipboard::mimeDataOf(models).get());
    w.endEvent();
    ASSERT_EQ(outcome.pasted.size(), 3u);
    EXPECT_EQ(outcome.pasted[0]->position(), PTBlockModel::Both);
    EXPECT_EQ(outcome.pasted[1]->position(), PTBlockModel::Lower); // a line keeps its half
    EXPECT_EQ(outcome.pasted[2]->position(), PTBlockModel::Both);
    // Moving the blocks across the line belongs to the paste and must not add a step of its own.
    EXPECT_EQ(w.undo().undoStepNames(), QStringList{"Paste"});
    w.undo().undo();
    EXPECT_TRUE(blocks().empty());
}

TEST_F(CanvasFixture, CutIsOneUndoStepAndDuplicateLeavesTheClipboardAlone) {
    PTBlockArray before = fill(3);
    const QByteArray original = archiveOf(before);
    QClipboard* clipboard = QApplication::clipboard();
    // The clipboard is shared by the whole application. A known text on it makes any write by the
    // duplication visible.
    clipboard->setText("someone else's text");

    before[1]->setSelected(true);
    ASSERT_TRUE(PTBlockClipboard::canDuplicate(*w.container));
    PTBlockClipboard::Outcome dup = PTBlockClipboard::duplicateSelection(*w.container);
    w.endEvent();
    ASSERT_EQ(dup.pasted.size(), 1u);
    // The copy of block 1 lands right after it, at index 2.
    EXPECT_EQ(blocks().at(2), dup.pasted[0]);
    EXPECT_EQ(w.undo().undoActionName(), "Duplicate");
    EXPECT_EQ(clipboard->text(), "someone else's text");
    // Takes the copy away again, so that the cut below starts from the three original blocks.
    w.undo().undo();

    // Selects both blocks explicitly, so the cut does not depend on what the undo left selected.
    before[1]->setSelected(true);
    before[2]->setSelected(true);
    PTBlockClipboard::cutSelection(*w.container, clipboard);
    w.endEvent();
    EXPECT_EQ(blocks(), PTBlockArray{before[0]});
    EXPECT_EQ(w.undo().undoActionName(), "Cut");
    // The test still holds the cut blocks, so they can be archived after they have left the canvas
    // and compared with what the clipboard got.
    EXPECT_EQ(clipboard->mimeData()->data(PTBlockClipboard::mimeType()), archiveOf({before[1], before[2]}));
    w.undo().undo();
    EXPECT_EQ(archiveOf(blocks()), original);
}

TEST(BlockClipboard, BlocksAContainerCannotHoldAreLeftOutWithANote) {
    auto sound = makeRichProject(1, 2).resultBlock;
    struct Case {
        const char* name;
        // Hands out a container built below rather than making one. No two cases share one, so
        // each paste starts on an empty container.
        std::function<PTBlockContainer*()> make;
        std::vector<std::shared_ptr<PTBlockModel>> models;
        // Also the number of blocks the container holds afterwards, as it was empty before.
        size_t pasted;
        const char* note; // part of it; empty: none
    };
    ContainerWindow<PTWaveCanvas> withHalves{Rect(0, 0, 600, 110)};
    withHalves.container->setAllowsMinusValue(true);
    ContainerWindow<PTWaveCanvas> withoutHalves{Rect(0, 0, 600, 110)};
    ContainerWindow<PTToolbox> palette{Rect(0, 0, 300, 300)};
    palette.container->setDuplicateBlockWhenDragged(true);
    ContainerWindow<PTToolbox> userToolbox{Rect(0, 0, 300, 300)};
    // Without this a toolbox refuses blocks, even one that does not duplicate what is dragged out
    // of it.
    userToolbox.container->setAcceptsDrop(true);
    ContainerWindow<PTResultContainer> result{Rect(0, 0, 300, 120)};
    const auto both = lineModel(0, 1);
    auto loopBoth = std::make_shared<PTLoopBlockModel>();
    loopBoth->setPosition(PTBlockModel::Both);

    // In the result area the line is refused as no sound block, the first sound goes in and the
    // second finds the place taken. So 1 is pasted, and the note counts 2 and joins the two
    // reasons with a semicolon. Models may appear in several cases because a paste sees their
    // archive, not the models.
    const Case cases[] = {
        // A sound block goes onto a canvas as a drop puts it there.
        {"both halves where there are halves",
         [&] { return withHalves.container; },
         {loopBoth, sound},
         2,
         ""},
        // As dropped: a block on both halves stands in the upper one.
        {"both halves without halves",
         [&] { return withoutHalves.container; },
         {loopBoth, lineModel(0, 1)},
         2,
         ""},
        {"palette", [&] { return palette.container; }, {lineModel(0, 1)}, 0, "the palettes take no blocks"},
        {"user toolbox",
         [&] { return userToolbox.container; },
         {lineModel(0, 1, PTBlockModel::Lower)},
         1,
         ""},
        {"result area",
         [&] { return result.container; },
         {lineModel(0, 1), sound, sound},
         1,
         "2 blocks were left out: the result area holds only a sound block; the result area holds only one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PTBlockContainer* container = c.make();
        PTBlockClipboard::Outcome outcome =
            PTBlockClipboard::pasteMimeData(*container, PTBlockClipboard::mimeDataOf(c.models).get());
        EXPECT_EQ(outcome.pasted.size(), c.pasted);
        EXPECT_EQ(container->blocks().size(), c.pasted);
        // An empty note starts with its terminating zero, so this is false where no note is
        // expected.
        if (*c.note)
            EXPECT_TRUE(outcome.note.contains(c.note)) << outcome.note.toStdString();
        else
            EXPECT_TRUE(outcome.note.isEmpty()) << outcome.note.toStdString();
    }
    // Where there are no halves, blocks stand in the upper one; the result area shows its sound on both.
    EXPECT_EQ(withHalves.container->blocks().at(0)->position(), PTBlockPositionBoth);
    EXPECT_EQ(withHalves.container->blocks().at(1)->position(), PTBlockPositionBoth);
    // The loop block arrived on both halves and the line in the user toolbox in the lower one, so
    // both checks show a position that the paste changed.
    EXPECT_EQ(withoutHalves.container->blocks().at(0)->position(), PTBlockPositionUpper);
    EXPECT_EQ(userToolbox.container->blocks().at(0)->position(), PTBlockPositionUpper);
    EXPECT_EQ(result.container->blocks().at(0)->position(), PTBlockPositionBoth);
}

namespace {
// An archive of the top-level keys given.
QByteArray archiveWith(const std::function<void(KeyedArchiver&)>& keys) {
    KeyedArchiver archiver;
    keys(archiver);
    return archiver.finishEncoding();
}

// A coding object of any class and keys, standing in for what another program might write.
struct Foreign : Coding {
    // The class itself first, then its superclasses up to the root, as in lineNames.
    QStringList names;
    std::function<void(KeyedArchiver&)> keys;
    std::vector<std::shared_ptr<Foreign>> inner;
    QStringList archiveClassNames() const override { return names; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        // Calling an empty std::function throws, and foreign() leaves keys empty unless it is
        // given some.
        if (keys) keys(c);
        // Inner objects go under the key "blocks", as a loop block has them. With none the key is
        // left out altogether.
        if (!inner.empty()) {
            // The archiver takes plain pointers; the shared pointers in inner keep the objects
            // alive while they are written.
            std::vector<const Coding*> list;
            for (const auto& i : inner)
                list.push_back(i.get());
            c.encodeObjects(list, "blocks");
        }
    }
    // Does nothing, as these objects are written here and not read back.
    void initWithCoder(KeyedUnarchiver&) override {}
};

std::shared_ptr<Foreign> foreign(QStringList names, std::function<void(KeyedArchiver&)> keys = {}) {
    auto f = std::make_shared<Foreign>();
    f->names = std::move(names);
    f->keys = std::move(keys);
    return f;
}

// Puts the items under the top-level key "blocks", where the reader looks for them, so that a case
// is refused for what its items are and not for a missing list.
QByteArray blocksArchive(const std::vector<std::shared_ptr<Foreign>>& items) {
    return archiveWith([&](KeyedArchiver& c) {
        std::vector<const Coding*> list;
        for (const auto& i : items)
            list.push_back(i.get());
        c.encodeObjects(list, "blocks");
    });
}

// With the names of a real block class the reader gets as far as the keys, so the cases on width
// and position are refused for their values and not for their class.
const QStringList lineNames{"PTLineBlock", "PTCurveBlock", "PTBlock", "NSView", "NSResponder", "NSObject"};
const QStringList loopNames{"PTLoopBlock", "PTContainerBlock", "PTBlock",
                            "NSView",      "NSResponder",      "NSObject"};
} // namespace

TEST_F(CanvasFixture, HostileClipboardContentChangesNothingAndSaysWhy) {
    fill(2);
    // A selected block lets each case check that a refused paste leaves the selection alone too.
    blocks()[0]->setSelected(true);
    const QByteArray original = archiveOf(blocks());

    const QByteArray good = PTBlockClipboard::encodeBlocks({lineModel(0, 1), lineModel(1, 0)});
    // Loops nested far deeper than any reader goes.
    auto deep = foreign(loopNames);
    // Each turn puts one more loop into the innermost one, so 80 turns give 81 levels, well past
    // the 64 named in the expected note. deep keeps the outermost loop, and through it the whole
    // chain, while at moves inwards.
    for (auto [at, depth] = std::pair{deep, 0}; depth < 80; ++depth) {
        at->inner = {foreign(loopNames)};
        at = at->inner[0];
    }
    // An array of 20 blocks whose header claims 255: the references run past the end.
    QByteArray claimsMore = PTBlockClipboard::encodeBlocks(PTBlockModelList(20, lineModel(0, 1)));
    const qsizetype header = claimsMore.indexOf(QByteArray("\xAF\x10\x14", 3));
    // Without a match header would be -1 and the write below would hit byte 1, damaging the start
    // of the archive instead of the array.
    ASSERT_GE(header, 0);
    // The last of the three bytes is the count: 0x14 is 20, and 0xFF makes it 255 while the
    // archive still holds 20 references.
    claimsMore[header + 2] = char(0xFF);

    struct Case {
        const char* name;
        QByteArray data;
        // A part of the expected note, compared without regard to case. It ties each refusal to
        // its own cause, so a case refused for another reason fails.
        const char* reason;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "no binary property list"},
        {"text under our type", "Sine block, rising from 0 to 1", "no binary property list"},
        {"truncated", good.left(good.size() - 20), "damaged"},
        {"cut in half", good.left(good.size() / 2), "damaged"},
        {"foreign class",
         blocksArchive(
             {foreign({"NSURL", "NSObject"},
                      [](KeyedArchiver& c) { c.encodeString("file:///etc/passwd", "NS.relative"); })}),
         "NSURL"},
        {"not a block", blocksArchive({foreign({"PTAudioClip", "NSObject"})}), "does not belong there"},
        {"width beyond any block",
         blocksArchive({foreign(lineNames, [](KeyedArchiver& c) { c.encodeFloat(1e30f, "width"); })}),
         "a block width of"},
        {"text for a number",
         blocksArchive({foreign(lineNames, [](KeyedArchiver& c) { c.encodeString("wide", "width"); })}),
         "\"width\" should be a number"},
        {"a line on both halves",
         blocksArchive({foreign(lineNames,
                                [](KeyedArchiver& c) {
                                    // An acceptable width, so that the position is what the block
                                    // is refused for.
                                    c.encodeFloat(50, "width");
                                    c.encodeInt(1, "position");
                                })}),
         "cannot take both halves"},
        {"sound without its clip",
         blocksArchive({foreign({"PTSoundBlock", "PTBlock", "NSView", "NSResponder", "NSObject"},
                                [](KeyedArchiver& c) { c.encodeFloat(108, "width"); })}),
         "without its sound"},
        {"nested too deep", blocksArchive({deep}), "64 levels"},
        {"an array claiming more than it holds", claimsMore, "damaged"},
        {"no blocks at all (a project)", makeRichProject(1, 2).encodeProject(), "holds no blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        // Set under the blocks' own type, since paste does not try to read blocks from other data.
        data.setData(PTBlockClipboard::mimeType(), c.data);
        PTBlockClipboard::Outcome outcome = PTBlockClipboard::pasteMimeData(*w.container, &data);
        // Ends the event before canUndo() is asked, so a step opened by the refused paste would
        // count.
        w.endEvent();
        EXPECT_TRUE(outcome.pasted.empty());
        EXPECT_FALSE(outcome.note.isEmpty());
        EXPECT_TRUE(outcome.note.contains(QLatin1String(c.reason), Qt::CaseInsensitive))
            << outcome.note.toStdString();
        // All cases run on the same canvas, so this also shows that nothing from an earlier one
        // stayed behind.
        EXPECT_EQ(archiveOf(blocks()), original);
        EXPECT_TRUE(blocks()[0]->selected());
        // fill() records nothing, so any step found here would come from a paste.
        EXPECT_FALSE(w.undo().canUndo());
    }
    // Other programs' data without our type.
    QMimeData text;
    // A copy of blocks carries text as well, but text alone is not taken for blocks: paste answers
    // with a plain note and no reason for damage.
    text.setText("hello");
    EXPECT_EQ(PTBlockClipboard::pasteMimeData(*w.container, &text).note, "The clipboard holds no blocks.");
    EXPECT_EQ(archiveOf(blocks()), original);
}
