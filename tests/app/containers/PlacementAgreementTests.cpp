// A drop and a paste put a block in the same places, in the same position: both ask one rule.
#include <gtest/gtest.h>

#include <QMimeData>

#include "ContainerTestSupport.h"
#include "app/model/ProjectFixtures.h"
#include "blocks/PTCurveBlock.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTBlockClipboard.h"
#include "containers/PTBlockViews.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTResultContainer.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"

namespace {

// Each value names a place that Destination builds afresh with its own container, drag target and
// pointer. drop() sends a dragged copy there, paste() sends clipboard data, and both reduce the
// outcome to a Landing, so that the table in the first test can hold one expected result for the
// two paths.
enum class Where {
    CanvasWithHalves,
    CanvasWithoutHalves,
    UserToolbox,
    InnerCanvasOfUpperLoop,
    Palette,
    ResultArea
};

// One destination of each kind, in a window with a document, empty but for the line inside the loop.
struct Destination {
    // All three windows are built for every value of Where, but container points into just one of
    // them. They are members so that container and dragTarget stay valid as long as the
    // Destination does.
    ContainerWindow<PTWaveCanvas> canvas{Rect(0, 0, 600, 110)};
    ContainerWindow<PTToolbox> toolbox{Rect(0, 0, 300, 300)};
    ContainerWindow<PTResultContainer> result{Rect(0, 0, 300, 120)};
    // Stays null except for InnerCanvasOfUpperLoop; the choice of dragTarget at the end of the
    // constructor relies on that.
    std::shared_ptr<PTLoopBlock> loop;
    PTBlockContainer* container = nullptr; // what a paste goes into
    // Differs from container in the loop case: the drag calls go to the loop block, while the
    // block should land in the canvas inside it.
    DraggingDestination* dragTarget = nullptr;
    Point pointer; // in the container's coordinates, in its upper half

    explicit Destination(Where where) {
        switch (where) {
        case Where::CanvasWithHalves:
        case Where::CanvasWithoutHalves:
        case Where::InnerCanvasOfUpperLoop:
            // False for CanvasWithoutHalves alone, so the canvas around the loop has halves too,
            // and an upper position inside the loop comes from the loop's own position.
            canvas.container->setAllowsMinusValue(where != Where::CanvasWithoutHalves);
            container = canvas.container;
            // The canvas is 110 high and y grows upwards, so 90 lies above the middle.
            pointer = Point{300, 90};
            if (where == Where::InnerCanvasOfUpperLoop) {
                loop = canvas.add(std::make_shared<PTLoopBlock>());
                canvas.undo().disableUndoRegistration();
                loop->setPosition(PTBlockPositionUpper);
                loop->setBlocks({std::make_shared<PTLineBlock>()});
                canvas.undo().enableUndoRegistration();
                container = loop->canvas();
                pointer = Point{40, 30}; // the right half of the line: after it
            }
            break;
        case Where::UserToolbox:
        case Where::Palette:
            // This flag is the sole difference between the two toolbox cases: with it off, both a
            // drop and a paste are expected to be refused.
            toolbox.container->setAcceptsDrop(where == Where::UserToolbox);
            container = toolbox.container;
            pointer = Point{20, 20};
            break;
        case Where::ResultArea:
            container = result.container;
            pointer = Point{100, 60};
            break;
        }
        // The cast gives both branches one pointer type; the container then converts to it
        // implicitly.
        dragTarget = loop ? static_cast<DraggingDestination*>(loop.get()) : container;
    }
    PTBlockArray blocks() const { return container->blocks(); }
};

// A refusal is the default value. The flag keeps it apart from a block that really landed at
// position 0.
struct Landing {
    bool taken = false;
    int32_t position = 0;
    bool operator==(const Landing&) const = default;
};

// The block that is new in the container, after.
Landing landingOf(const PTBlockArray& before, const PTBlockArray& after) {
    // Blocks are compared by pointer, so one that only shifted to another index is not taken for
    // new.
    for (const auto& b : after)
        if (std::find(before.begin(), before.end(), b) == before.end()) return {true, b->position()};
    return {};
}

// A copy of source dropped at the destination's pointer.
Landing drop(const PTBlockModel& model, Where where) {
    ContainerWindow<PTWaveCanvas> from{Rect(0, 0, 600, 110)};
    from.container->setAllowsMinusValue(true);
    auto source = from.add(makeBlockView(model));
    source->setDraggingBlocks({source});
    Destination to(where);
    // Taken once the destination is complete, so the line already inside the loop counts as old.
    const PTBlockArray before = to.blocks();
    const DraggingInfo info = DraggingInfo::at(source.get(), to.container, to.pointer, DragOperationCopy);
    to.dragTarget->draggingEntered(info);
    to.dragTarget->draggingUpdated(info);
    // Performing is skipped when preparing refuses. The results of entering and updating are
    // ignored, so a refusal has to show here.
    const bool done =
        to.dragTarget->prepareForDragOperation(info) && to.dragTarget->performDragOperation(info);
    source->setDraggingBlocks({});
    const Landing landing = landingOf(before, to.blocks());
    // The reported success must match what happened: no true without a new block, and no block
    // added behind a false.
    EXPECT_EQ(done, landing.taken);
    return landing;
}

Landing paste(const PTBlockModel& model, Where where) {
    Destination to(where);
    const PTBlockArray before = to.blocks();
    auto data = PTBlockClipboard::mimeDataOf({model.clone()});
    PTBlockClipboard::Outcome outcome = PTBlockClipboard::pasteMimeData(*to.container, data.get());
    const Landing landing = landingOf(before, to.blocks());
    EXPECT_EQ(outcome.pasted.size(), landing.taken ? 1u : 0u);
    // A refused paste must explain itself with a note, and a successful one must leave the note
    // empty.
    EXPECT_EQ(outcome.note.isEmpty(), landing.taken) << outcome.note.toStdString();
    return landing;
}

template <class M> std::shared_ptr<PTBlockModel> model(int32_t position) {
    auto m = std::make_shared<M>();
    m->setPosition(position);
    return m;
}

TEST(PlacementAgreement, PasteTakesABlockWhereADropWouldAndPutsItInTheSamePosition) {
    std::shared_ptr<PTBlockModel> sound = makeRichProject(0.2, 2).resultBlock;
    // Three cases share this model. Its Both position is kept on the canvas with halves and in the
    // result area, but becomes Upper in the toolbox.
    sound->setPosition(PTBlockModel::Both);
    struct Case {
        const char* name;
        Where where;
        std::shared_ptr<PTBlockModel> block;
        Landing expected;
    } cases[] = {
        {"a sound block onto a canvas", Where::CanvasWithHalves, sound, {true, PTBlockPositionBoth}},
        {"a sound block into the user's toolbox", Where::UserToolbox, sound, {true, PTBlockPositionUpper}},
        {"both halves onto a canvas without",
         Where::CanvasWithoutHalves,
         model<PTRandomBlockModel>(PTBlockModel::Both),
         {true, PTBlockPositionUpper}},
        {"both halves into the toolbox",
         Where::UserToolbox,
         model<PTLoopBlockModel>(PTBlockModel::Both),
         {true, PTBlockPositionUpper}},
        {"both halves into an upper loop",
         Where::InnerCanvasOfUpperLoop,
         model<PTRandomBlockModel>(PTBlockModel::Both),
         {true, PTBlockPositionUpper}},
        {"a line into a palette", Where::Palette, model<PTLineBlockModel>(PTBlockModel::Upper), {}},
        {"a line into the result area", Where::ResultArea, model<PTLineBlockModel>(PTBlockModel::Upper), {}},
        {"a sound into the result area", Where::ResultArea, sound, {true, PTBlockPositionBoth}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drop and paste each get a fresh Destination and are checked against the expected value
        // separately, so a failure shows which path strayed.
        const Landing dropped = drop(*c.block, c.where);
        EXPECT_EQ(dropped, c.expected) << "dropped: " << dropped.taken << " " << dropped.position;
        const Landing pasted = paste(*c.block, c.where);
        EXPECT_EQ(pasted, c.expected) << "pasted: " << pasted.taken << " " << pasted.position;
    }
}

} // namespace

namespace {

TEST(PlacementAgreement, APalettesLoopBlockTakesNoBlocksByAnyPath) {
    ContainerWindow<PTToolbox> palette{Rect(0, 0, 300, 300)};
    palette.container->setDuplicateBlockWhenDragged(true);
    auto loop = palette.add(std::make_shared<PTLoopBlock>());
    palette.undo().disableUndoRegistration();
    // Two lines are needed for the move below: the second, selected, has a place before it to go
    // to.
    loop->setBlocks({std::make_shared<PTLineBlock>(), std::make_shared<PTLineBlock>()});
    palette.undo().enableUndoRegistration();
    PTWaveCanvas* inner = loop->canvas();
    const PTBlockArray before = inner->blocks();
    before[1]->setSelected(true);

    EXPECT_EQ(inner->destination().kind, PTDestination::Kind::Palette);
    EXPECT_FALSE(PTBlockClipboard::acceptsPaste(*inner));
    auto data = PTBlockClipboard::mimeDataOf({std::make_shared<PTLineBlockModel>()});
    EXPECT_TRUE(PTBlockClipboard::pasteMimeData(*inner, data.get()).pasted.empty());
    EXPECT_FALSE(PTBlockClipboard::canCut(*inner));
    EXPECT_FALSE(PTBlockClipboard::canDuplicate(*inner));
    EXPECT_FALSE(inner->moveSelectedBlocks(-1));
    EXPECT_EQ(inner->blocks(), before);
    // Holds only because the loop was filled with registration off; a step found here would come
    // from one of the refused operations.
    EXPECT_FALSE(palette.undo().canUndo());

    // The same loop block in the user's toolbox takes them.
    palette.container->setDuplicateBlockWhenDragged(false);
    palette.container->setAcceptsDrop(true);
    EXPECT_EQ(inner->destination().kind, PTDestination::Kind::InnerCanvas);
    EXPECT_TRUE(PTBlockClipboard::canCut(*inner));
    // The selection is still the one made above, so the earlier refusal to move came from the
    // palette and not from a lack of something to move.
    EXPECT_TRUE(inner->moveSelectedBlocks(-1));
}

} // namespace
