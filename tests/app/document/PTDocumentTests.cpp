// The document: its settings with undo, the sample count, a new window's state and the keep-alive list.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <cmath>
#include <functional>
#include <limits>

#include "blocks/PTBlock.h"
#include "document/PTDocument.h"
#include "platform/DocumentController.h"
#include "platform/DocumentWindow.h"

namespace {
// Ends the current event's undo group, as returning to the event loop would.
void endEvent() { QCoreApplication::processEvents(); }

struct DocumentFixture : ::testing::Test {
    DocumentController controller{[] { return std::make_unique<PTDocument>(); }, "Pebbletone Project", "pebbletone"};
    PTDocument* doc = nullptr;
    void SetUp() override {
        doc = static_cast<PTDocument*>(controller.newDocument());
        endEvent();
    }
};
} // namespace

TEST_F(DocumentFixture, NewDocumentHasDefaultsNothingToUndoAndNoModifiedMark) {
    EXPECT_EQ(doc->duration(), 4.0);
    EXPECT_EQ(doc->frequency(), 2.5);
    EXPECT_FALSE(doc->undoManager()->canUndo());
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_FALSE(doc->documentWindow()->isWindowModified());
    EXPECT_EQ(doc->durationField()->value(), 4.0);
    EXPECT_EQ(doc->frequencyField()->value(), 2.5);
    EXPECT_DOUBLE_EQ(doc->middleFrequency(), 80.0 * std::pow(2.0, 2.5));
    EXPECT_EQ(doc->sampleCount(), 176400u);
}

TEST_F(DocumentFixture, SettingsChangeUndoAndRedoUnderTheirNames) {
    struct Case {
        std::function<void(double)> set;
        std::function<double()> get;
        double before, after;
        const char* menuTitle;
    } cases[] = {
        {[this](double v) { doc->setDuration(v); }, [this] { return doc->duration(); }, 4.0, 2.0, "Undo Change Duration"},
        {[this](double v) { doc->setFrequency(v); }, [this] { return doc->frequency(); }, 2.5, 1.0, "Undo Change Pitch"},
    };
    UndoManager* undo = doc->undoManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menuTitle);
        c.set(c.before); // the current value: no step
        endEvent();
        EXPECT_FALSE(undo->canUndo());

        c.set(c.after);
        endEvent();
        EXPECT_EQ(c.get(), c.after);
        EXPECT_EQ(undo->undoMenuItemTitle(), c.menuTitle);
        EXPECT_EQ(doc->documentWindow()->undoAction()->text(), c.menuTitle);
        EXPECT_TRUE(doc->isDocumentEdited());
        EXPECT_TRUE(doc->documentWindow()->isWindowModified());

        undo->undo();
        EXPECT_EQ(c.get(), c.before);
        EXPECT_FALSE(doc->isDocumentEdited());
        undo->redo();
        EXPECT_EQ(c.get(), c.after);
        EXPECT_TRUE(doc->isDocumentEdited());
        undo->undo();
        EXPECT_FALSE(undo->canUndo());
    }
}

TEST_F(DocumentFixture, FieldsFollowTheDocumentAndChangeIt) {
    doc->durationField()->setValue(7.5);
    endEvent();
    EXPECT_EQ(doc->duration(), 7.5);
    doc->undoManager()->undo();
    EXPECT_EQ(doc->durationField()->value(), 4.0);
    doc->setFrequency(-1.0);
    EXPECT_EQ(doc->frequencyField()->value(), -1.0);
}

TEST_F(DocumentFixture, NotANumberIsNeverTheSameValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    doc->setDuration(nan);
    endEvent();
    doc->setDuration(nan); // unequal to itself: a second step
    endEvent();
    doc->undoManager()->undo();
    EXPECT_TRUE(std::isnan(doc->duration()));
    doc->undoManager()->undo();
    EXPECT_EQ(doc->duration(), 4.0);
    EXPECT_EQ(doc->durationField()->value(), 4.0);
}

TEST(PTDocumentSampleCount, TruncatesAndClamps) {
    struct Case {
        double duration;
        uint32_t samples;
    } cases[] = {
        {4.0, 176400u},          {0.00001, 0u},       {2.0, 88200u},
        {1.0 / 44100.0 * 2.9, 2u}, {-3.0, 0u},       {std::numeric_limits<double>::quiet_NaN(), 0u},
        {1e9, UINT32_MAX},       {4294967296.0 / 44100.0, UINT32_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(PTDocument::sampleCountForDuration(c.duration), c.samples) << c.duration;
}

TEST(PTDocumentKeepAlive, RetainsOnceAndReleases) {
    PTDocument doc;
    auto a = std::make_shared<PTBlock>();
    auto b = std::make_shared<PTBlock>();
    std::weak_ptr<PTBlock> watch = a;
    doc.retainBlockForUndo(a);
    doc.retainBlockForUndo(a);
    doc.retainBlockForUndo(b);
    EXPECT_EQ(doc.retainedBlocksForUndo().size(), 2u);
    a.reset();
    EXPECT_FALSE(watch.expired()); // the list keeps a removed block alive
    doc.releaseBlockRetainedForUndo(watch.lock().get());
    EXPECT_TRUE(watch.expired());
    doc.releaseAllBlocksRetaindForUndo();
    EXPECT_TRUE(doc.retainedBlocksForUndo().empty());
}

TEST_F(DocumentFixture, WindowIsResizableInWidthOnly) {
    QWidget* w = doc->window();
    EXPECT_EQ(w->minimumHeight(), w->maximumHeight());
    EXPECT_GT(w->maximumWidth(), w->minimumWidth());
    EXPECT_GT(doc->waveFormScrollView()->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(doc->sineScrollView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}
