/*
 * Shows the compiled-in HTML help in a single reusable window and finds the page that carries a
 * given named anchor. A request is checked against the book name, the window is built if there is
 * none, the pages are searched, and the browser is then loaded, scrolled and raised. The window
 * and its browser are held in two file-wide QPointers, which turn null when the widgets are
 * destroyed, so a later request builds a new window. Closing with the keyboard or the title bar
 * only hides it; closeHelpWindow() destroys it.
 */
#include "platform/HelpManager.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtGlobal>

#include "platform/LocalizedStrings.h"

// Q_INIT_RESOURCE must be used outside any namespace, so this function stays out of the anonymous
// one below.
static void initHelpResources() { Q_INIT_RESOURCE(help); }

namespace {
QPointer<QWidget> theWindow;
QPointer<QTextBrowser> theBrowser;

// The help window is a window to assistive technology, not a filler pane.
QAccessibleInterface* helpWindowFactory(const QString&, QObject* object) {
    // Qt asks an installed factory about objects of many kinds; null leaves an object to the other
    // factories.
    if (object && object == theWindow.data())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

class HelpWindow : public QWidget {
public:
    HelpWindow() {
        setWindowTitle(infoDictionaryValue("CFBundleHelpBookName"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* bar = new QToolBar(this);
        browser = new QTextBrowser(this);
        browser->setOpenExternalLinks(true);
        browser->setSearchPaths({QStringLiteral(":/help")});
        // A screen reader hears the page's title as the browser's name.
        QObject::connect(browser, &QTextBrowser::sourceChanged, browser, [b = browser] {
            const QString title = b->documentTitle();
            b->setAccessibleName(title.isEmpty() ? tr("Help page") : title);
        });
        QAction* back = bar->addAction(QIcon::fromTheme("go-previous"), tr("Back"), browser, &QTextBrowser::backward);
        QAction* forward = bar->addAction(QIcon::fromTheme("go-next"), tr("Forward"), browser, &QTextBrowser::forward);
        bar->addAction(QIcon::fromTheme("go-home"), tr("Contents"), browser,
                       [b = browser] { b->setSource(HelpManager::indexUrl()); });
        back->setShortcut(QKeySequence::Back);
        forward->setShortcut(QKeySequence::Forward);
        // A new browser has no history and has sent no signal yet, so both buttons need their
        // first state set by hand.
        back->setEnabled(false);
        forward->setEnabled(false);
        QObject::connect(browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
        QObject::connect(browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
        layout->addWidget(bar);
        layout->addWidget(browser);
        // Closes as other small windows do: Escape, Ctrl+W, or the platform's Close shortcuts.
        QList<QKeySequence> closeKeys{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
        // The platform's list may repeat Ctrl+W, so only sequences not yet held are added.
        for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Close))
            if (!closeKeys.contains(keys)) closeKeys.append(keys);
        auto* close = new QAction(this);
        close->setShortcuts(closeKeys);
        close->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(close, &QAction::triggered, this, &QWidget::close);
        // The action sits on no menu or toolbar; adding it to the window is what makes its
        // shortcuts work.
        addAction(close);
        resize(560, 640);
    }
    QTextBrowser* browser;
};

// Anchor name -> page, read from the pages themselves so that a page is the one place to edit.
QUrl findAnchor(const QString& anchor) {
    initHelpResources();
    // Matches only when name is the first attribute and double-quoted: <a name="Toolbox Help">
    // captures Toolbox Help. The comparison below is exact, including case.
    static const QRegularExpression name(QStringLiteral("<a\\s+name=\"([^\"]+)\""));
    // Sorted by name, so an anchor that appears on two pages resolves to the same one each time,
    // the first in name order.
    const QStringList pages = QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    for (const QString& page : pages) {
        QFile f(QStringLiteral(":/help/") + page);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto it = name.globalMatch(text); it.hasNext();) {
            if (it.next().captured(1) == anchor) {
                // QFile reads the page by its ":/" path, while a URL needs the qrc scheme for the
                // same resource.
                QUrl url(QStringLiteral("qrc:/help/") + page);
                url.setFragment(anchor);
                return url;
            }
        }
    }
    return {};
}
} // namespace

QUrl HelpManager::indexUrl() { return QUrl(QStringLiteral("qrc:/help/index.html")); }

QUrl HelpManager::urlForAnchor(const QString& anchor) { return findAnchor(anchor); }

QWidget* HelpManager::helpWindow() { return theWindow; }
QTextBrowser* HelpManager::helpBrowser() { return theBrowser; }

// False has two outcomes: for another book nothing opens, while for an unknown anchor the window
// still shows the contents page.
bool HelpManager::openHelpAnchor(const QString& anchor, const QString& book) {
    if (book != infoDictionaryValue("CFBundleHelpBookName")) return false;
    initHelpResources();
    if (!theWindow) {
        // The static makes this run once, so a window rebuilt after closeHelpWindow() does not
        // install the factory again.
        static const bool installed = (QAccessible::installFactory(helpWindowFactory), true);
        (void)installed;
        auto* w = new HelpWindow;
        theWindow = w;
        theBrowser = w->browser;
    }
    QUrl url = findAnchor(anchor);
    const bool found = url.isValid() && !url.isEmpty();
    if (!found) url = indexUrl();
    // Same page: setSource would not move to a new fragment of it.
    QUrl page = url.adjusted(QUrl::RemoveFragment);
    if (theBrowser->source().adjusted(QUrl::RemoveFragment) != page) theBrowser->setSource(page);
    // Must follow setSource(), because the anchor is looked up in the page now loaded.
    if (found) theBrowser->scrollToAnchor(anchor);
    theWindow->show();
    theWindow->raise();
    theWindow->activateWindow();
    // The keys read and scroll the page at once.
    theBrowser->setFocus(Qt::OtherFocusReason);
    return found;
}

// Deleting null does nothing, so this may be called when no window was made. The browser goes with
// its parent window.
void HelpManager::closeHelpWindow() { delete theWindow.data(); }
