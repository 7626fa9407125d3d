#pragma once
// The help viewer: the program's help book is a set of HTML pages compiled into the program
// (":/help/"); each page carries named anchors (<a name="Toolbox Help">). openHelpAnchor() shows the
// one help window, raised, at the page and place of the anchor.
//
// Threads: main thread only.

#include <QString>
#include <QUrl>
#include <QWidget>

class QTextBrowser;

class HelpManager {
public:
    // The anchor in the named book (the book is the program's own; other names open nothing).
    // Answers whether the anchor was found; an unknown anchor opens the book's first page.
    static bool openHelpAnchor(const QString& anchor, const QString& book);
    // Where an anchor lives ("qrc:/help/toolbox.html#Toolbox Help"), or an empty URL.
    static QUrl urlForAnchor(const QString& anchor);
    static QUrl indexUrl();
    // The help window, made on first use; null until then.
    static QWidget* helpWindow();
    static QTextBrowser* helpBrowser();
    // Closes and destroys the help window (at exit, so that it goes before the application).
    static void closeHelpWindow();
};
