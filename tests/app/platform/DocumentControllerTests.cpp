// The document controller: the unsaved-changes prompt, saving through the document's data, recent
// files, one window per file, the help pages' anchors and errors shown instead of thrown.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "platform/DocumentController.h"
#include "platform/DocumentWindow.h"
#include "platform/ErrorReporting.h"
#include "platform/HelpManager.h"
#include "platform/LocalizedStrings.h"
#include "platform/WindowDocument.h"
#include "sonarith/units/SonarithStatus.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {
// A document whose data is one text, to test the controller's file handling on its own.
class TextDocument : public WindowDocument {
public:
    // Tests write this directly, which registers no change; they call edit as well when the
    // document should count as modified.
    QString text = "hello";
    QString fileTypeName() const override { return "Text"; }
    QString fileExtension() const override { return "txt"; }
    QByteArray dataOfType(const QString&, QString* error) override {
        // This text makes saving fail on demand. The failure is told through the error string
        // together with empty data, and the caller has to supply that string.
        if (text == "refuse") {
            *error = "refused";
            return {};
        }
        return text.toUtf8();
    }
    bool readFromData(const QByteArray& data, const QString&, QString* error) override {
        // The refusal comes before text is assigned, so a failed read leaves the old content in
        // place.
        if (data == "bad") {
            *error = "not a text document";
            return false;
        }
        text = QString::fromUtf8(data);
        return true;
    }
    void makeWindowContents(DocumentWindow*) override {}
};

// Objects passed to deleteLater are deleted only when their event is delivered. Sending these
// events by hand does that without a running event loop.
void drainDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Members are destroyed in reverse order, so the controller goes before the temporary directory
// that holds its settings and files.
struct ControllerFixture : ::testing::Test {
    QTemporaryDir dir;
    DocumentController controller{[] { return std::make_unique<TextDocument>(); }, "Text", "txt"};
    QStringList errors;
    std::vector<DocumentController::SaveChoice> answers;
    int prompts = 0;

    void SetUp() override {
        // The settings live in the temporary directory, so recent files neither reach the user's
        // own settings nor carry over to another test.
        controller.setSettingsFile(dir.filePath("settings.ini"));
        // Each prompt uses up the first prepared answer. A test must queue one for every prompt it
        // expects, since front() on an empty vector is undefined.
        controller.setSavePrompt([this](WindowDocument*) {
            ++prompts;
            auto a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
        // The path has no extension, while the tests expect saved.txt: the controller has to add
        // the document's own.
        controller.setFileDialog([this](QWidget*, bool, const QString&) { return dir.filePath("saved"); });
        // Text and reason are joined into one entry, so a test can search for either without
        // knowing which part carries it.
        setErrorReporter([this](QWidget*, const QString& text, const QString& info) { errors << text + " " + info; });
    }
    void TearDown() override {
        // The reporter is global and its lambda refers to this fixture, so it must be removed
        // before the fixture is gone.
        setErrorReporter({});
        drainDeletions();
    }
    QString writeFile(const QString& name, const QByteArray& data) {
        // WriteOnly truncates, so a second call with the same name replaces the content, which the
        // revert test uses. The file is closed when f goes out of scope, and the full path is
        // returned.
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    }
    void edit(WindowDocument* d) {
        // An undo step that does nothing is enough to mark the document as modified. Pending
        // events are then run before the test looks at the result.
        d->undoManager()->registerUndo(d, [] {});
        QCoreApplication::processEvents();
    }
};
} // namespace

TEST_F(ControllerFixture, UntitledWindowsAreNumberedAndShowTheModifiedMarker) {
    WindowDocument* a = controller.newDocument();
    WindowDocument* b = controller.newDocument();
    EXPECT_EQ(a->displayName(), "Untitled");
    EXPECT_EQ(b->displayName(), "Untitled 2");
    EXPECT_NE(a->window(), b->window());
    // Qt keeps the [*] placeholder in windowTitle() and shows an asterisk in its place only while
    // the window is marked modified.
    EXPECT_TRUE(a->window()->windowTitle().startsWith("Untitled[*]"));
    EXPECT_FALSE(a->window()->isWindowModified());
    edit(a);
    EXPECT_TRUE(a->window()->isWindowModified());
    // Undoing the only step leads back to the unmodified state, so the marker follows the undo
    // history and is not merely switched on.
    a->undoManager()->undo();
    EXPECT_FALSE(a->window()->isWindowModified());
}

TEST_F(ControllerFixture, ClosingAModifiedDocumentAsksFirst) {
    WindowDocument* d = controller.newDocument();
    edit(d);
    answers = {DocumentController::SaveChoice::Cancel};
    // Closing goes through the window here and through the controller further down; both ways must
    // ask.
    EXPECT_FALSE(d->window()->close());
    EXPECT_EQ(controller.documents().size(), 1u);

    answers = {DocumentController::SaveChoice::Save}; // saves under the dialog's path, then closes
    EXPECT_TRUE(controller.closeDocument(d));
    EXPECT_TRUE(controller.documents().empty());
    EXPECT_TRUE(QFile::exists(dir.filePath("saved.txt")));
    // One prompt for the cancelled attempt and one for the save. The discarded document makes it
    // three, and the unmodified one adds none.
    EXPECT_EQ(prompts, 2);

    WindowDocument* e = controller.newDocument();
    edit(e);
    answers = {DocumentController::SaveChoice::DontSave};
    EXPECT_TRUE(e->window()->close());
    EXPECT_TRUE(controller.documents().empty());

    controller.newDocument(); // unmodified: no question
    EXPECT_TRUE(controller.closeAllDocuments());
    EXPECT_EQ(prompts, 3);
}

TEST_F(ControllerFixture, QuitStopsAtTheFirstCancel) {
    WindowDocument* a = controller.newDocument();
    WindowDocument* b = controller.newDocument();
    edit(a);
    edit(b);
    // The documents are asked in the order they were opened: a is discarded and closed, then
    // Cancel at b stops the quit. The closed a does not come back.
    answers = {DocumentController::SaveChoice::DontSave, DocumentController::SaveChoice::Cancel};
    EXPECT_FALSE(controller.closeAllDocuments());
    ASSERT_EQ(controller.documents().size(), 1u);
    EXPECT_EQ(controller.documents().front().get(), b);
}

TEST_F(ControllerFixture, SaveWritesTheDataAndClearsTheMark) {
    // The cast is valid because the fixture's factory makes nothing but TextDocument.
    auto* d = static_cast<TextDocument*>(controller.newDocument());
    edit(d);
    EXPECT_TRUE(controller.saveDocument(d)); // no file yet: asks for one
    EXPECT_EQ(d->filePath(), dir.filePath("saved.txt"));
    EXPECT_FALSE(d->isDocumentEdited());
    EXPECT_TRUE(d->window()->windowTitle().startsWith("saved.txt"));
    QFile f(d->filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "hello");

    d->text = "refuse";
    // The successful save cleared the mark, so a new edit is needed to show that the failed save
    // leaves it set.
    edit(d);
    EXPECT_FALSE(controller.saveDocument(d));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("refused"));
    EXPECT_TRUE(d->isDocumentEdited());
    f.seek(0);
    EXPECT_EQ(f.readAll(), "hello"); // the old file stays
}

TEST_F(ControllerFixture, OpenShowsOneWindowPerFileAndRefusesWithAReason) {
    const QString good = writeFile("good.txt", "abc");
    auto* d = static_cast<TextDocument*>(controller.openDocument(good, nullptr));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->text, "abc");
    EXPECT_FALSE(d->isDocumentEdited());
    // The same file spelled with a detour must give the same document pointer, so paths cannot be
    // compared as typed.
    EXPECT_EQ(controller.openDocument(dir.path() + "/./good.txt", nullptr), d);
    EXPECT_EQ(controller.documents().size(), 1u);

    controller.openRecentDocument(writeFile("bad.txt", "bad"), nullptr);
    controller.openRecentDocument(dir.filePath("missing.txt"), nullptr);
    // The size is asserted before the entries are read, as indexing a shorter list would be
    // invalid.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains("bad.txt") && errors[0].contains("not a text document")) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains("missing.txt")) << errors[1].toStdString();
    // Neither failure leaves a half-opened document behind.
    EXPECT_EQ(controller.documents().size(), 1u);
}

TEST_F(ControllerFixture, RecentFilesNewestFirstWithoutDuplicatesAndBounded) {
    // The names f11 and f5 below fit a limit of 10: twelve files f0 to f11 are noted, f0 and f1
    // fall out, and noting f5 again moves it to the front, with f11 second and the length still
    // 10.
    for (int i = 0; i < DocumentController::maxRecentFiles + 2; ++i)
        controller.noteRecentFile(dir.filePath(QString("f%1.txt").arg(i)));
    controller.noteRecentFile(dir.filePath("f5.txt"));
    const QStringList recent = controller.recentFiles();
    ASSERT_EQ(recent.size(), DocumentController::maxRecentFiles);
    EXPECT_TRUE(recent[0].endsWith("f5.txt"));
    EXPECT_TRUE(recent[1].endsWith("f11.txt"));
    EXPECT_EQ(recent.filter("f5.txt").size(), 1);
    controller.clearRecentFiles();
    EXPECT_TRUE(controller.recentFiles().isEmpty());
}

TEST_F(ControllerFixture, RevertReadsTheFileAgainAndDropsTheUndoSteps) {
    auto* d = static_cast<TextDocument*>(controller.openDocument(writeFile("r.txt", "saved"), nullptr));
    ASSERT_TRUE(d);
    // The confirmation is answered with yes, so no dialog waits for a user.
    controller.setRevertConfirmation([](WindowDocument*) { return true; });
    d->text = "changed";
    edit(d);
    EXPECT_TRUE(controller.revertDocumentToSaved(d));
    EXPECT_EQ(d->text, "saved");
    EXPECT_FALSE(d->isDocumentEdited());
    // The undo steps belonged to the text that was replaced, so they must go with it.
    EXPECT_FALSE(d->undoManager()->canUndo());

    writeFile("r.txt", "bad");
    // The first revert cleared the mark. This edit sets it again, so the refused revert can be
    // seen to keep it.
    edit(d);
    EXPECT_FALSE(controller.revertDocumentToSaved(d));
    EXPECT_TRUE(d->isDocumentEdited());
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(ControllerFixture, ExceptionsBecomeMessagesWithTheirReason) {
    // The result tells whether the body ran through: false after an exception, true in the
    // harmless case at the end.
    EXPECT_FALSE(runReportingExceptions(nullptr, "Could not play.", [] {
        SonarithRaise("SonarithException", "Could not open the output device");
    }));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("Could not open the output device"));
    EXPECT_TRUE(runReportingExceptions(nullptr, "x", [] {}));
}

TEST(HelpManager, EveryAnchorOpensItsPage) {
    const QString book = infoDictionaryValue("CFBundleHelpBookName");
    ASSERT_FALSE(book.isEmpty());
    for (const char* anchor : {"Toolbox Help", "Loop Block Help", "Fade Block Help", "Random Block Help", "Sound Block Help"}) {
        SCOPED_TRACE(anchor);
        EXPECT_TRUE(HelpManager::openHelpAnchor(anchor, book));
        // Only the file names are compared, so the folder and a fragment in the URL play no part.
        EXPECT_EQ(HelpManager::helpBrowser()->source().fileName(), HelpManager::urlForAnchor(anchor).fileName());
        EXPECT_FALSE(HelpManager::helpBrowser()->toPlainText().isEmpty());
    }
    // An unknown anchor is reported as false, but the browser still lands on the index page
    // instead of keeping the last one.
    EXPECT_FALSE(HelpManager::openHelpAnchor("No Such Help", book));
    EXPECT_EQ(HelpManager::helpBrowser()->source().fileName(), "index.html");
    // A known anchor does not help when the book is another one.
    EXPECT_FALSE(HelpManager::openHelpAnchor("Toolbox Help", "Another Book"));
    HelpManager::closeHelpWindow();
}

TEST(HelpManager, AScreenReaderMeetsAWindowAndANamedPageWithTheFocus) {
    HelpManager::openHelpAnchor("Loop Block Help", infoDictionaryValue("CFBundleHelpBookName"));
    QWidget* help = HelpManager::helpWindow();
    // Keyboard focus means something only in the active window, so the test waits for activation
    // before asking for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(help)->role(), QAccessible::Window);
    QTextBrowser* page = HelpManager::helpBrowser();
    EXPECT_TRUE(page->hasFocus());
    // Without this check an empty name would match an empty document title in the next line and
    // pass.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(page)->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(page)->text(QAccessible::Name), page->documentTitle());
    HelpManager::closeHelpWindow();
}

TEST(HelpManager, TheHelpWindowClosesWithEscapeAndTheCloseShortcut) {
    const QString book = infoDictionaryValue("CFBundleHelpBookName");
    // The help is opened anew for each shortcut, because the previous round closed it.
    for (QKeySequence keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        HelpManager::openHelpAnchor("Toolbox Help", book);
        QWidget* help = HelpManager::helpWindow();
        ASSERT_NE(help, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(help));
        // Typed into the page, where the keyboard is after opening it.
        QTest::keySequence(HelpManager::helpBrowser(), keys);
        // The window is still asked for its state afterwards, so closing has to hide it and not
        // delete it at once.
        EXPECT_FALSE(help->isVisible());
    }
    HelpManager::closeHelpWindow();
}
