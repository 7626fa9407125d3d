// Containers as drag destinations: the placeholder on entering over the source, following the
// pointer, autoscroll, move versus copy, drops into a canvas inside a block, and undo of a drop.
// The tests call the destination operations with drag infos of their own making.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTBlockClipboard.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"
#include "platform/DragSession.h"
#include "platform/LocalizedStrings.h"

namespace {

constexpr unsigned Copy = DragOperationCopy, Move = DragOperationMove, Delete = DragOperationDelete;

std::vector<float> widthsOf(const PTBlockArray& blocks) {
    std::vector<float> w;
    for (const auto& b : blocks)
        w.push_back(b->width());
    return w;
}

// A canvas 400 x 100 in a document window (blocks from x = 10, standing on y = 25).
struct Canvas : ContainerWindow<PTWaveCanvas> {
    Canvas() : ContainerWindow<PTWaveCanvas>(Rect(0, 0, 400, 100)) {}
    PTBlockArray addRow(std::initializer_list<float> widths) {
        PTBlockArray row;
        for (float w : widths)
            row.push_back(add(blockOfWidth(w)));
        return row;
    }
    // A drag of `dragged` that started on source, with the pointer at p in the canvas.
    DraggingInfo info(const std::shared_ptr<PTBlock>& source, Point p, unsigned mask = Copy | Move | Delete) {
        return DraggingInfo::at(source.get(), container, p, mask);
    }
    void finish() { finishAnimations(container->animator()); }
};

// The source holds its dragged blocks (itself among them) until the drag ends.
struct Drag {
    std::shared_ptr<PTBlock> source;
    Drag(std::shared_ptr<PTBlock> s, PTBlockArray dragged) : source(std::move(s)) {
        source->setDraggingBlocks(std::move(dragged));
    }
    ~Drag() { source->setDraggingBlocks({}); }
};

TEST(DragDestination, EnteringOverTheSourceLeavesOnePlaceholderInPlaceAndDroppingThereMovesNothing) {
    Canvas w;
    auto row = w.addRow({50, 30, 40, 60}); // x: 10, 60, 90, 130
    Drag drag(row[1], {row[1], row[2]});
    Rect lastFrame = row[3]->frame();

    EXPECT_EQ(w.container->draggingEntered(w.info(row[1], Point{70, 40})), Move);
    PTDummyBlock* dummy = w.container->dummyBlock();
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->frame(), Rect(60, 25, 70, 50)); // instantly, their total width, where they were
    EXPECT_TRUE(row[1]->isHidden() && row[2]->isHidden());
    EXPECT_EQ(row[3]->frame(), lastFrame); // nothing slid
    EXPECT_EQ(w.container->indexOfBlock(dummy), 1u);

    // Still over the placeholder: it stays.
    EXPECT_EQ(w.container->draggingUpdated(w.info(row[1], Point{120, 40})), Move);
    EXPECT_EQ(w.container->dummyBlock(), dummy);

    w.endEvent();
    ASSERT_TRUE(w.container->prepareForDragOperation(w.info(row[1], Point{120, 40})));
    ASSERT_TRUE(w.container->performDragOperation(w.info(row[1], Point{120, 40})));
    EXPECT_EQ(w.container->dummyBlock(), nullptr);
    EXPECT_EQ(w.container->blocksIncludingHidden(), (PTBlockArray{row[0], row[1], row[2], row[3]}));
    EXPECT_FALSE(row[1]->isHidden() || row[2]->isHidden());
    EXPECT_EQ(row[2]->frame(), Rect(90, 25, 40, 50));
    EXPECT_FALSE(w.undo().canUndo()); // nothing moved, nothing to undo
}

TEST(DragDestination, PlaceholderStaysBesideTheProposedIndexAndFollowsThePointerVertically) {
    Canvas w;
    w.container->setAllowsMinusValue(true);
    auto row = w.addRow({50, 50, 50}); // x: 10, 60, 110
    PTToolbox toolbox;
    auto source = blockOfWidth(30);
    toolbox.addBlock(source);
    Drag drag(source, {source});

    // Right half of the first block: the placeholder opens at 1, upper half of the canvas.
    EXPECT_EQ(w.container->draggingEntered(w.info(source, Point{50, 80}, Copy)), Copy);
    PTDummyBlock* dummy = w.container->dummyBlock();
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(w.container->indexOfBlock(dummy), 1u);
    // While it grows it stays where it opened, and the drop is offered all the same.
    EXPECT_EQ(w.container->draggingUpdated(w.info(source, Point{150, 80}, Copy)), Copy);
    EXPECT_EQ(w.container->dummyBlock(), dummy);
    EXPECT_EQ(w.container->indexOfBlock(dummy), 1u);
    w.finish();
    EXPECT_EQ(row[1]->frame().origin.x, 90.0f); // slid aside by the placeholder's width

    // Over the placeholder's right half (proposed index 2) and over the left half of the block after
    // it: the same placeholder stays; only its position follows.
    for (Point p : {Point{85, 20}, Point{100, 20}}) {
        EXPECT_EQ(w.container->draggingUpdated(w.info(source, p, Copy)), Copy);
        EXPECT_EQ(w.container->dummyBlock(), dummy);
        EXPECT_EQ(dummy->position(), PTBlockPositionLower);
    }
    // Past the last block: a new placeholder at the end, the old one shrinking away.
    EXPECT_EQ(w.container->draggingUpdated(w.info(source, Point{180, 80}, Copy)), Copy);
    ASSERT_NE(w.container->dummyBlock(), dummy);
    EXPECT_EQ(w.container->indexOfBlock(w.container->dummyBlock()), 3u);
    EXPECT_EQ(w.container->dummyBlock()->position(), PTBlockPositionUpper);
    w.finish();
    EXPECT_EQ(w.container->blocks().size(), 4u);

    // Leaving takes it away; then a drop is refused before it happens.
    w.container->draggingExited(w.info(source, Point{500, 80}, Copy));
    w.finish();
    EXPECT_EQ(w.container->dummyBlock(), nullptr);
    EXPECT_EQ(w.container->blocks(), row);
    EXPECT_FALSE(w.container->prepareForDragOperation(w.info(source, Point{180, 80}, Copy)));
}

TEST(DragDestination, AReleaseWhileThePlaceholderOpensLandsWhereThePointerIs) {
    Canvas w;
    auto row = w.addRow({50, 50, 50}); // x: 10, 60, 110
    PTToolbox toolbox;
    auto source = blockOfWidth(30);
    toolbox.addBlock(source);
    Drag drag(source, {source});
    // Over the first block's left half a placeholder opens before it; the pointer goes on past the
    // last block and is released there before the placeholder has opened.
    EXPECT_EQ(w.container->draggingEntered(w.info(source, Point{20, 80}, Copy)), Copy);
    ASSERT_NE(w.container->dummyBlock(), nullptr);
    ASSERT_NE(w.container->animator()->animationWithTarget(w.container->dummyBlock()), nullptr);
    EXPECT_EQ(w.container->draggingUpdated(w.info(source, Point{300, 80}, Copy)), Copy);
    w.endEvent();
    ASSERT_TRUE(w.container->prepareForDragOperation(w.info(source, Point{300, 80}, Copy)));
    ASSERT_TRUE(w.container->performDragOperation(w.info(source, Point{300, 80}, Copy)));
    w.finish();
    const PTBlockArray now = w.container->blocksIncludingHidden();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(PTBlockArray(now.begin(), now.begin() + 3), row);
    EXPECT_EQ(dynamic_cast<PTDummyBlock*>(now[3].get()), nullptr);
    EXPECT_EQ(w.container->dummyBlock(), nullptr);
}

// A release right after the first move over a container, before any placeholder has opened or
// while the view scrolls, lands where the pointer is, as it would after a rest.
TEST(DragDestination, ADropAtOnceAfterTheFirstMoveLandsAtThePlace) {
    struct Case {
        const char* name;
        bool scrolled;  // the canvas in a narrow scroll view, the pointer near its right edge
        bool intoLoop;  // the pointer over a loop block's inner canvas, between its two blocks
        float x;        // the pointer in the visible part of the canvas
        unsigned index; // where the block lands
    };
    const Case cases[] = {
        {"before the first block", false, false, 20, 0},
        {"after the last block", false, false, 300, 3},
        {"between blocks", false, false, 70, 1},
        {"near the edge of a canvas that scrolls", true, false, 190, 4},
        {"into a loop block", false, true, 55, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QScrollArea area;
        area.setAttribute(Qt::WA_DontShowOnScreen);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.resize(200, 100);
        Canvas w;
        PTWaveCanvas* canvas = w.container;
        if (c.scrolled) {
            canvas = new PTWaveCanvas(Rect(0, 0, 0, 100));
            area.setWidget(canvas);
            area.show();
        }
        for (int i = 0; i < (c.scrolled ? 10 : 3); ++i)
            canvas->addBlock(blockOfWidth(50));
        std::shared_ptr<PTLoopBlock> loop;
        if (c.intoLoop) {
            loop = std::make_shared<PTLoopBlock>();
            canvas->addBlock(loop);
            loop->canvas()->addBlocks({blockOfWidth(50), blockOfWidth(50)}, 0);
            canvas = loop->canvas();
        }
        w.endEvent();
        PTToolbox toolbox;
        auto source = blockOfWidth(30);
        toolbox.addBlock(source);
        Drag drag(source, {source});
        const PTBlockArray before = canvas->blocks();

        DraggingInfo info = DraggingInfo::at(source.get(), canvas,
                                             Point{canvas->documentVisibleRect().minX() + c.x, 40}, Copy);
        EXPECT_EQ(canvas->draggingEntered(info), Copy);
        ASSERT_TRUE(canvas->prepareForDragOperation(info));
        ASSERT_TRUE(canvas->performDragOperation(info));
        finishAnimations(canvas->animator());
        const PTBlockArray after = canvas->blocksIncludingHidden();
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(canvas->dummyBlock(), nullptr);
        EXPECT_EQ(dynamic_cast<PTDummyBlock*>(after[c.index].get()), nullptr);
        EXPECT_EQ(after[c.index]->width(), 30.0f);
        PTBlockArray rest = after;
        rest.erase(rest.begin() + c.index);
        EXPECT_EQ(rest, before);
    }
}

TEST(DragDestination, APlaceholderShrinkingAwayDoesNotShiftTheProposedPlace) {
    Canvas w;
    auto row = w.addRow({50, 50, 50, 50}); // x 10, 60, 110, 160
    PTToolbox toolbox;
    auto source = blockOfWidth(30);
    toolbox.addBlock(source);
    Drag drag(source, {source});
    w.container->draggingEntered(w.info(source, Point{20, 40}, Copy)); // a placeholder first
    w.finish();
    w.container->draggingExited(w.info(source, Point{-10, 40}, Copy)); // it shrinks away
    // Back at once over the last block's right half: the block goes after it.
    DraggingInfo info = w.info(source, Point{197, 40}, Copy);
    EXPECT_EQ(w.container->draggingEntered(info), Copy);
    ASSERT_TRUE(w.container->prepareForDragOperation(info));
    ASSERT_TRUE(w.container->performDragOperation(info));
    w.finish();
    const PTBlockArray now = w.container->blocksIncludingHidden();
    ASSERT_EQ(now.size(), 5u);
    EXPECT_EQ(PTBlockArray(now.begin(), now.begin() + 4), row);
    EXPECT_EQ(now[4]->width(), 30.0f);
}

TEST(DragDestination, RefusedBlocksShowNoPlaceholder) {
    ContainerWindow<PTToolbox> w(Rect(0, 0, 300, 200));
    PTToolbox palette;
    auto source = blockOfWidth(30);
    palette.addBlock(source);
    Drag drag(source, {source});
    EXPECT_EQ(w.container->draggingEntered(DraggingInfo::at(source.get(), w.container, Point{20, 20}, Copy)),
              0u);
    EXPECT_EQ(w.container->dummyBlock(), nullptr);
    w.container->setAcceptsDrop(true);
    EXPECT_EQ(w.container->draggingUpdated(DraggingInfo::at(source.get(), w.container, Point{20, 20}, Copy)),
              Copy);
    EXPECT_NE(w.container->dummyBlock(), nullptr);
}

TEST(DragDestination, ScrollsByTwoPointsNearTheEdgesWhileThePlaceholderStays) {
    QScrollArea area;
    area.setAttribute(Qt::WA_DontShowOnScreen);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(200, 100);
    auto* canvas = new PTWaveCanvas(Rect(0, 0, 0, 100));
    area.setWidget(canvas);
    area.show();
    for (int i = 0; i < 10; ++i)
        canvas->addBlock(blockOfWidth(50)); // 520 wide
    float vw = canvas->documentVisibleRect().width();
    ASSERT_GT(canvas->frame().size.width, vw + 10);
    PTToolbox toolbox;
    auto source = blockOfWidth(30);
    toolbox.addBlock(source);
    Drag drag(source, {source});

    auto update = [&](float x) {
        Point p{canvas->documentVisibleRect().minX() + x, 50};
        return canvas->draggingUpdated(DraggingInfo::at(source.get(), canvas, p, Copy));
    };
    EXPECT_EQ(update(100), Copy); // the middle: a placeholder, no scrolling
    finishAnimations(canvas->animator());
    PTDummyBlock* dummy = canvas->dummyBlock();
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(canvas->documentVisibleRect().minX(), 0.0f);
    EXPECT_EQ(update(vw - 10), Copy); // the offered mask, unchanged
    EXPECT_EQ(canvas->documentVisibleRect().minX(), 2.0f);
    EXPECT_EQ(update(vw - 10), Copy);
    EXPECT_EQ(canvas->documentVisibleRect().minX(), 4.0f);
    EXPECT_EQ(canvas->dummyBlock(), dummy);
    update(10);
    EXPECT_EQ(canvas->documentVisibleRect().minX(), 2.0f);
    update(10), update(10);
    EXPECT_EQ(canvas->documentVisibleRect().minX(), 0.0f); // never below 0
    // At the right end it stops at the bounds.
    canvas->scrollPoint(Point{canvas->frame().size.width - vw - 1, 0});
    update(vw - 10);
    EXPECT_EQ(canvas->documentVisibleRect().maxX(), canvas->frame().size.width);
    EXPECT_FALSE(canvas->scrollIfNeeded(Point{canvas->documentVisibleRect().maxX() - 5, 50}));
    canvas->setDummy(nullptr, 0, false);
}

// Move or copy by source, document and mask.
TEST(DragDestination, MovesWithinTheDocumentAndCopiesOtherwise) {
    struct Case {
        const char* name;
        bool fromDuplicatingToolbox;
        bool otherDocument;
        unsigned mask;
        unsigned expected;
    };
    const Case cases[] = {
        {"same document moves", false, false, Copy | Move | Delete, Move},
        {"copy modifier copies", false, false, DragSession::narrowedMask(49, Qt::ControlModifier), Copy},
        {"another document copies", false, true, Copy | Move | Delete, Copy},
        {"duplicating toolbox copies", true, false, Copy, Copy},
        {"move only into another document: nothing", false, true, Move | Delete, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas target;
        target.addRow({50, 50});
        Canvas other;
        ContainerWindow<PTToolbox> palette(Rect(0, 0, 200, 200));
        palette.container->setDuplicateBlockWhenDragged(c.fromDuplicatingToolbox);
        PTBlockContainer* home = c.fromDuplicatingToolbox ? static_cast<PTBlockContainer*>(palette.container)
                                 : c.otherDocument        ? other.container
                                                          : nullptr;
        auto source = blockOfWidth(40), partner = blockOfWidth(25);
        source->setSelected(true), partner->setSelected(true);
        if (home) {
            home->addBlock(source), home->addBlock(partner);
        } else {
            target.add(source), target.add(partner);
        }
        target.endEvent();
        Drag drag(source, {source, partner});
        unsigned mask = c.mask;
        EXPECT_EQ(source->draggingSourceOperationMaskForLocal(true) & mask, mask);

        DraggingInfo info = target.info(source, Point{60, 40}, mask); // right half of the first block
        unsigned answer = target.container->draggingEntered(info);
        EXPECT_EQ(answer, c.expected);
        EXPECT_FALSE(source->isHidden()); // hiding animates
        target.finish();
        EXPECT_EQ(source->isHidden(), c.expected == Move);
        EXPECT_EQ(target.container->performDragOperation(info), c.expected != 0);
        target.finish();
        if (c.expected == 0) {
            EXPECT_EQ(target.container->blocks().size(), 2u);
            EXPECT_EQ(target.container->dummyBlock(), nullptr);
            continue;
        }
        PTBlockArray now = target.container->blocks();
        std::vector<float> expected{50, 40, 25, 50};
        if (!home && c.expected == Copy) expected.insert(expected.end(), {40, 25}); // the originals stay
        ASSERT_EQ(widthsOf(now), expected);
        EXPECT_EQ(now[1] == source, c.expected == Move);
        EXPECT_EQ(now[1]->selected(), c.expected == Move); // copies come deselected
        if (c.expected == Copy) {
            EXPECT_FALSE(source->isHidden());
            EXPECT_NE(source->superview(), nullptr); // the original stays where it was
        }
        EXPECT_EQ(target.undo().undoActionName(),
                  localizedString(c.expected == Move ? "PTMoveUndoActionName" : "PTCopyUndoActionName"));
    }
}

TEST(DragDestination, SourceBlocksHiddenInTheirOwnContainerReappearOverACopyingContainer) {
    Canvas home, elsewhere;
    auto row = home.addRow({50, 50});
    elsewhere.addRow({50});
    Drag drag(row[0], {row[0]});
    home.container->draggingEntered(home.info(row[0], Point{20, 40}));
    EXPECT_TRUE(row[0]->isHidden());
    home.container->draggingExited(home.info(row[0], Point{-10, 40}));
    EXPECT_EQ(elsewhere.container->draggingEntered(elsewhere.info(row[0], Point{20, 40})), Copy);
    EXPECT_FALSE(row[0]->isHidden());
    EXPECT_EQ(row[0]->frame().size.width, 0.0f); // growing back
    home.finish();
    EXPECT_EQ(row[0]->frame().size.width, 50.0f);
}

TEST(DragDestination, UndoOfAMoveUndoesBothHalvesTogether) {
    // Two canvases of one document.
    QWidget window;
    Document document;
    document.setWindow(&window);
    auto* from = new PTWaveCanvas(Rect(0, 0, 400, 100));
    auto* to = new PTWaveCanvas(Rect(0, 120, 400, 100));
    from->setParent(&window), to->setParent(&window);
    UndoManager& undo = *document.undoManager();
    undo.disableUndoRegistration();
    PTBlockArray a{blockOfWidth(50), blockOfWidth(30), blockOfWidth(40)}, b{blockOfWidth(60)};
    from->addBlocks(a, 0), to->addBlocks(b, 0);
    undo.enableUndoRegistration();
    a[0]->setSelected(true), a[2]->setSelected(true);
    Drag drag(a[2], from->selectedBlocks());

    DraggingInfo info = DraggingInfo::at(a[2].get(), to, Point{15, 40}, 49);
    EXPECT_EQ(to->draggingEntered(info), Move);
    finishAnimations(to->animator());
    finishAnimations(from->animator());
    ASSERT_TRUE(to->performDragOperation(info));
    QApplication::processEvents();
    EXPECT_EQ(to->blocks(), (PTBlockArray{a[0], a[2], b[0]}));
    EXPECT_EQ(from->blocks(), (PTBlockArray{a[1]}));
    EXPECT_EQ(undo.undoMenuItemTitle(), "Undo " + localizedString("PTMoveUndoActionName"));

    undo.undo();
    EXPECT_EQ(to->blocks(), b);
    EXPECT_EQ(from->blocks(), a);
    undo.redo();
    EXPECT_EQ(to->blocks(), (PTBlockArray{a[0], a[2], b[0]}));
    EXPECT_EQ(from->blocks(), (PTBlockArray{a[1]}));
}

// A block that holds a canvas of its own, as loop and fade blocks do.
class HoldingBlock : public PTBlock {
public:
    std::shared_ptr<PTWaveCanvas> canvas = std::make_shared<PTWaveCanvas>(Rect(0, 0, 200, 60));
    HoldingBlock() {
        View::setFrameSize(Size{220, 50});
        addSubview(canvas);
    }
};

TEST(DragDestination, CanvasesInsideBlocksAlwaysAnimateAndTakeDrops) {
    Canvas w;
    auto holder = std::make_shared<HoldingBlock>();
    w.add(holder);
    PTWaveCanvas* inner = holder->canvas.get();
    w.undo().disableUndoRegistration();
    PTBlockArray innerBlocks{blockOfWidth(50), blockOfWidth(50)};
    inner->addBlocks(innerBlocks, 0);
    w.undo().enableUndoRegistration();
    EXPECT_TRUE(inner->needsToAnimateDummyAtIndex(5));
    EXPECT_FALSE(w.container->needsToAnimateDummyAtIndex(5)); // the end of a resting top-level canvas

    auto source = w.add(blockOfWidth(30));
    w.endEvent();
    Drag drag(source, {source});
    DraggingInfo info = DraggingInfo::at(source.get(), inner, Point{55, 30}, 49); // between the two
    EXPECT_EQ(inner->draggingEntered(info), Move);
    ASSERT_NE(inner->dummyBlock(), nullptr);
    EXPECT_NE(w.container->animator()->animationWithTarget(inner->dummyBlock()), nullptr);
    EXPECT_NE(w.container->animator()->animationWithTarget(innerBlocks[1].get()), nullptr); // slides
    w.finish();
    ASSERT_TRUE(inner->performDragOperation(info));
    EXPECT_EQ(inner->blocks(), (PTBlockArray{innerBlocks[0], source, innerBlocks[1]}));
    w.endEvent();
    w.undo().undo();
    EXPECT_EQ(inner->blocks(), innerBlocks);
    EXPECT_EQ(w.container->blocks(), (PTBlockArray{holder, source}));

    // Leaving a canvas that lies inside the source block keeps its placeholder.
    Drag holderDrag(holder, {holder});
    inner->draggingUpdated(DraggingInfo::at(holder.get(), inner, Point{10, 30}, 1));
    ASSERT_NE(inner->dummyBlock(), nullptr);
    inner->draggingExited(DraggingInfo::at(holder.get(), inner, Point{10, 30}, 1));
    EXPECT_NE(inner->dummyBlock(), nullptr);
    inner->setDummy(nullptr, 0, false); // the placeholder holds the holder: break the cycle
}

TEST(DragDestination, APlaceholderInsideALoopIsInNoModelSnapshotOrClipboard) {
    Canvas w;
    auto loop = w.add(std::make_shared<PTLoopBlock>());
    PTWaveCanvas* inner = loop->canvas();
    w.undo().disableUndoRegistration();
    inner->addBlocks({std::make_shared<PTLineBlock>(), std::make_shared<PTLineBlock>()}, 0); // x 0 and 50
    w.undo().enableUndoRegistration();
    PTToolbox toolbox;
    auto source = blockOfWidth(30);
    toolbox.addBlock(source);
    Drag drag(source, {source});
    ASSERT_EQ(inner->draggingEntered(DraggingInfo::at(source.get(), inner, Point{55, 30}, Copy)), Copy);
    ASSERT_NE(inner->dummyBlock(), nullptr);

    auto innerCount = [](const PTBlockModel& m) {
        return static_cast<const PTContainerBlockModel&>(m).blocks().size();
    };
    EXPECT_EQ(innerCount(loop->model()), 2u);
    EXPECT_EQ(innerCount(*loop->snapshot()), 2u); // what a sound and a project file take
    loop->setSelected(true);
    QClipboard* clipboard = QGuiApplication::clipboard();
    PTBlockClipboard::copySelection(*w.container, clipboard);
    PTBlockModelList copied =
        PTBlockClipboard::decodeBlocks(clipboard->mimeData()->data(PTBlockClipboard::mimeType()));
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(innerCount(*copied[0]), 2u);
    inner->setDummy(nullptr, 0, false);
}

TEST(DragDestination, OverTheGapBeforeALoopBlockTheDropGoesInside) {
    Canvas w;
    auto row = w.addRow({50}); // x 10 to 60
    auto loop = std::make_shared<PTLoopBlock>();
    w.add(loop); // x 60 to 110, its inside from 100
    auto source = w.add(blockOfWidth(30));
    w.endEvent();
    Drag drag(source, {source});
    // The right half of the first block opens a gap before the loop, which slides away.
    EXPECT_EQ(w.container->draggingEntered(w.info(source, Point{50, 40})), Move);
    w.finish();
    ASSERT_NE(w.container->dummyBlock(), nullptr);
    EXPECT_EQ(loop->frame().origin.x, 90.0f);
    // Over the gap, where the loop's left bar stood, the loop takes the drag: the gap closes and the
    // placeholder opens inside.
    EXPECT_EQ(w.container->draggingUpdated(w.info(source, Point{70, 40})), Move);
    EXPECT_EQ(w.container->dummyBlock(), nullptr);
    EXPECT_NE(loop->canvas()->dummyBlock(), nullptr);
    w.finish();
    EXPECT_EQ(loop->frame().origin.x, 60.0f);
    // It keeps it while the pointer stays over where the loop stands.
    DraggingInfo over = w.info(source, Point{75, 40});
    EXPECT_EQ(w.container->draggingUpdated(over), Move);
    w.finish();
    ASSERT_TRUE(w.container->prepareForDragOperation(over));
    ASSERT_TRUE(w.container->performDragOperation(over));
    w.container->concludeDragOperation(over);
    EXPECT_EQ(loop->blocks(), (PTBlockArray{source}));
    EXPECT_EQ(w.container->blocks(), (PTBlockArray{row[0], loop}));
    EXPECT_EQ(w.undo().undoActionName(), localizedString("PTMoveUndoActionName"));

    // Past the loop the canvas itself answers again: a gap opens after it.
    auto other = blockOfWidth(20);
    ContainerWindow<PTWaveCanvas> elsewhere(Rect(0, 0, 300, 100));
    elsewhere.add(other);
    Drag second(other, {other});
    w.container->draggingEntered(w.info(other, Point{50, 40}));
    w.finish();
    w.container->draggingUpdated(w.info(other, Point{70, 40}));
    ASSERT_NE(loop->canvas()->dummyBlock(), nullptr);
    w.finish();
    w.container->draggingUpdated(w.info(other, Point{200, 40}));
    w.finish();
    EXPECT_EQ(loop->canvas()->dummyBlock(), nullptr);
    ASSERT_NE(w.container->dummyBlock(), nullptr);
    EXPECT_EQ(w.container->indexOfBlock(w.container->dummyBlock()), 2u);
    w.container->draggingExited(w.info(other, Point{500, 40}));
}

TEST(DragDestination, ADropAtAPlaceNoUpdateReachedIsDecidedThere) {
    // The last update opened a gap before the loop; the drop comes over that gap, where the loop's
    // left bar stood, with no update in between: it goes inside, as after an update there.
    Canvas w;
    auto row = w.addRow({50}); // x 10 to 60
    auto loop = std::make_shared<PTLoopBlock>();
    w.add(loop); // x 60 to 110
    ContainerWindow<PTWaveCanvas> elsewhere(Rect(0, 0, 300, 100));
    auto source = elsewhere.add(blockOfWidth(30));
    w.endEvent();
    Drag drag(source, {source});
    EXPECT_EQ(w.container->draggingEntered(w.info(source, Point{50, 40}, Copy)), Copy);
    ASSERT_NE(w.container->dummyBlock(), nullptr);
    DraggingInfo drop = w.info(source, Point{72, 40}, Copy);
    ASSERT_TRUE(w.container->prepareForDragOperation(drop));
    ASSERT_TRUE(w.container->performDragOperation(drop));
    w.container->concludeDragOperation(drop);
    w.finish();
    ASSERT_EQ(loop->blocks().size(), 1u);
    EXPECT_EQ(loop->blocks()[0]->width(), 30.0f);
    EXPECT_EQ(w.container->blocks(), (PTBlockArray{row[0], loop}));
}

TEST(DragDestination, TheDraggedBlocksOwnPlaceBeforeALoopBlockStaysTheirs) {
    Canvas w;
    auto row = w.addRow({50});
    auto loop = std::make_shared<PTLoopBlock>();
    w.add(loop);
    w.endEvent();
    Drag drag(row[0], {row[0]});
    DraggingInfo at = w.info(row[0], Point{40, 40});
    EXPECT_EQ(w.container->draggingEntered(at), Move);
    EXPECT_EQ(w.container->draggingUpdated(at), Move);
    EXPECT_NE(w.container->dummyBlock(), nullptr);
    EXPECT_EQ(loop->canvas()->dummyBlock(), nullptr);
    ASSERT_TRUE(w.container->performDragOperation(at));
    EXPECT_EQ(w.container->blocks(), (PTBlockArray{row[0], loop}));
    EXPECT_TRUE(loop->blocks().empty());
}

TEST(DragSession, NarrowsTheOfferedMaskByModifierKeys) {
    EXPECT_EQ(DragSession::narrowedMask(49, Qt::NoModifier), 49u);
    EXPECT_EQ(DragSession::narrowedMask(49, Qt::ControlModifier), Copy);
    EXPECT_EQ(DragSession::narrowedMask(49, Qt::ShiftModifier), Move);
    EXPECT_EQ(DragSession::narrowedMask(48, Qt::ControlModifier), 0u);
    EXPECT_EQ(DragSession::narrowedMask(1, Qt::AltModifier), Copy);
}

} // namespace

namespace {
// A canvas whose drop conclusion fails, as anything after the insertion might.
struct FailingCanvas : PTWaveCanvas {
    using PTWaveCanvas::PTWaveCanvas;
    void concludeDrop(const PTBlockArray&) override { throw std::runtime_error("no room left"); }
};
} // namespace

// A drop is one step named by the drop whatever it calls on the way, and one that fails on the way
// leaves the canvas, its model and the undo steps as they were.
TEST(DragDestination, ADropThatFailsOnTheWayChangesNothing) {
    ContainerWindow<FailingCanvas> w(Rect(0, 0, 400, 100));
    PTBlockArray row;
    for (float width : {50.0f, 60.0f, 70.0f}) row.push_back(w.add(blockOfWidth(width)));
    w.endEvent();
    const QStringList steps = w.undo().undoStepNames();
    Drag drag(row[0], {row[0]});
    const DraggingInfo info = DraggingInfo::at(row[0].get(), w.container, Point{300, 40}, Move);
    w.container->draggingEntered(info);
    w.container->draggingUpdated(info);
    ASSERT_TRUE(w.container->prepareForDragOperation(info));
    EXPECT_THROW(w.container->performDragOperation(info), std::runtime_error);
    w.container->draggingSessionEnded();
    finishAnimations(w.container->animator());
    w.endEvent();
    EXPECT_EQ(w.container->blocks(), row);
    PTBlockModelList models;
    for (const auto& b : row) models.push_back(b->sharedModel());
    EXPECT_EQ(w.container->listModel().blocks(), models);
    EXPECT_EQ(w.undo().undoStepNames(), steps);
}
