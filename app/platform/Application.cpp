/*
 * Sets the program's colours at start and keeps exceptions from event handlers out of Qt's event
 * loop. The constructor reads the environment and hands a given scheme to applyColorScheme, which
 * switches style and palette together; notify wraps the delivery of events.
 */
#include "platform/Application.h"

#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <cstdio>

#include "platform/ErrorReporting.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // Trimmed and lowered first, so " Dark " counts as dark; unset or blank leaves the desktop's
    // colours.
    const QString scheme = qEnvironmentVariable("PEBBLETONE_COLOR_SCHEME").trimmed().toLower();
    if (!scheme.isEmpty() && !applyColorScheme(scheme))
        std::fprintf(stderr,
                     "pebbletone: PEBBLETONE_COLOR_SCHEME=%s is neither dark nor light; the desktop's colours are used\n",
                     qPrintable(scheme));
}

QPalette Application::darkPalette() {
    QPalette p;
    const QColor window(0x2d, 0x2f, 0x33), base(0x1f, 0x21, 0x24), text(0xe6, 0xe6, 0xe6);
    const QColor button(0x3a, 0x3d, 0x42), highlight(0x3d, 0x8e, 0xe0), disabledText(0x80, 0x84, 0x8a);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
    // The bevel shades derive from the button colour, so changing that one moves them along. The
    // percentages scale its brightness: 66 becomes about 99 for Light and 41 for Dark.
    p.setColor(QPalette::Light, button.lighter(150));
    p.setColor(QPalette::Midlight, button.lighter(125));
    p.setColor(QPalette::Mid, button.darker(120));
    p.setColor(QPalette::Dark, button.darker(160));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, highlight.lighter(130));
    p.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xe8));
    // Has to follow the calls above, which set a role for all colour groups at once and would
    // overwrite these disabled colours.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, button.lighter(130));
    return p;
}

bool Application::applyColorScheme(const QString& name) {
    if (name != QLatin1String("dark") && name != QLatin1String("light")) return false;
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    // Nothing has been changed yet, so a missing Fusion style leaves the application as it was.
    if (!fusion) return false;
    // The application takes ownership of the style here, and the pointer stays usable for its
    // standard palette below.
    setStyle(fusion);
    setPalette(name == QLatin1String("dark") ? darkPalette() : fusion->standardPalette());
    return true;
}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Stays false when the handler throws, so the sender hears that the event was not handled.
    // Events sent from within a handler pass through here too, so an exception stops at the
    // innermost delivery and the outer handler carries on.
    bool result = false;
    runReportingExceptions(nullptr, tr("The action could not be completed."),
                           [&] { result = QApplication::notify(receiver, event); });
    return result;
}
