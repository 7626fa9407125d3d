/*
 * Speaks messages by giving an invisible child widget of the window a new accessible name and
 * showing it again. announce() finds or makes that widget and stores the text; the accessible
 * interface made by the factory reads the text back when assistive technology asks for the name.
 */
#include "platform/Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(Announcer* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<Announcer*>(widget())->message();
        return QAccessibleWidget::text(t);
    }
};

// Null for any other object leaves it to Qt's remaining factories.
QAccessibleInterface* announcerFactory(const QString&, QObject* object) {
    if (auto* announcer = qobject_cast<Announcer*>(object)) return new AnnouncerAccessible(announcer);
    return nullptr;
}

} // namespace

Announcer::Announcer(QWidget* window) : QWidget(window) {
    // The static runs the installation once per process, however many windows get an announcer.
    static const bool installed = (QAccessible::installFactory(announcerFactory), true);
    (void)installed;
    setObjectName(QStringLiteral("announcer"));
    // Nothing to see or to press: one pixel in the corner, drawn as nothing, never in the pointer's way.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
    hide();
}

Announcer* Announcer::of(const QWidget* context) {
    if (!context) return nullptr;
    // Direct children are enough, since announce() parents the widget to the window itself.
    return context->window()->findChild<Announcer*>(QString(), Qt::FindDirectChildrenOnly);
}

void Announcer::announce(QWidget* context, const QString& text) {
    if (!context || text.isEmpty()) return;
    Announcer* announcer = of(context);
    if (!announcer) announcer = new Announcer(context->window());
    // Stored before the events go out, because a reader may ask for the name as soon as it hears
    // one.
    announcer->_message = text;
    // Hidden and shown again, so that the same message twice is said twice.
    announcer->hide();
    QAccessibleEvent named(announcer, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    announcer->show();
    announcer->raise();
}

QString Announcer::lastAnnouncement(const QWidget* context) {
    // Asking creates no announcer; only announce() does.
    Announcer* announcer = of(context);
    return announcer ? announcer->message() : QString();
}
