/*
 * Describes blocks and their containers to assistive technology through Qt's accessibility
 * interfaces: a container appears as a list and a block as a list item with a readable text. Once
 * installed, the factory picks the interface class for each object Qt asks about. The interfaces
 * store no copies of names, values or selection but read them from the widget on each query.
 * Keyboard focus belongs to the container, whose focus mark tells which block is reported as
 * focused.
 */
#include "containers/PTBlockAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>

#include "blocks/PTBlock.h"
#include "blocks/PTBlockDescription.h"
#include "blocks/PTDummyBlock.h"
#include "containers/PTBlockContainer.h"
#include "containers/PTResultContainer.h"
#include "containers/PTToolbox.h"
#include "containers/PTWaveCanvas.h"

namespace {

// The fixed context is the one translations must be filed under; a text without a translation
// comes back in English.
QString tr(const char* text) {
    return QCoreApplication::translate("PTBlockAccessible", text);
}

class BlockAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit BlockAccessible(PTBlock* block) : QAccessibleWidget(block, QAccessible::ListItem) {}

    PTBlock* block() const { return static_cast<PTBlock*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast to the text base has to come before the conversion to void*. With two base
        // classes the text part lies at a different address from the object's start, and the
        // caller turns the void* straight back into a text interface.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: {
            // A name given to the block itself wins over its kind.
            const QString name = block()->accessibleName();
            return name.isEmpty() ? blockKindName(block()->model()) : name;
        }
        case QAccessible::Value:
            return values();
        case QAccessible::Description:
            return block()->spokenDescription();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = block()->selected();
        auto* container = qobject_cast<PTBlockContainer*>(block()->container());
        s.focusable = container != nullptr;
        // The block widget itself need not hold the keyboard focus. This condition matches the one
        // in ContainerAccessible::focusChild(), and the two must change together or container and
        // block would disagree about the focus.
        s.focused = container && container->hasFocus() && container->focusMark() == block();
        s.readOnly = true;
        return s;
    }

    // The text: the block's values, read-only, with no caret and no selection of its own.
    QString values() const { return blockValueDescription(block()->model()); }
    // The end is exclusive: text(2, 5) gives the characters at 2, 3 and 4. characterCount()
    // measures the same string, so offsets from one fit the other as long as the block's values
    // stay the same.
    QString text(int start, int end) const override { return values().mid(start, end - start); }
    int characterCount() const override { return int(values().size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    // No character geometry is offered, so characterRect() is empty and no point matches a
    // character.
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }
};

class ContainerAccessible : public QAccessibleWidget {
public:
    explicit ContainerAccessible(PTBlockContainer* container)
        : QAccessibleWidget(container, QAccessible::List) {}

    PTBlockContainer* container() const { return static_cast<PTBlockContainer*>(widget()); }

    // The drag placeholder is left out: three blocks and a placeholder count as 3, so the
    // description does not change while a drag hovers.
    int blockCount() const {
        int count = 0;
        for (const auto& b : container()->blocks())
            if (!dynamic_cast<PTDummyBlock*>(b.get())) ++count;
        return count;
    }

    QString kindName() const {
        // The specific container classes are tested before the parent, so they keep their own
        // names wherever they are placed. Only the direct parent is looked at.
        if (qobject_cast<PTResultContainer*>(container())) return tr("Result area");
        if (qobject_cast<PTToolbox*>(container())) return tr("Toolbox");
        if (qobject_cast<PTBlock*>(container()->parentWidget())) return tr("Inner canvas");
        return tr("Canvas");
    }

    // Blocks are chosen one by one or several at once (Shift+arrows, the rubber band).
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiSelectable = true;
        s.extSelectable = true;
        return s;
    }

    // The block the arrow keys have reached stands for the container's focus.
    QAccessibleInterface* focusChild() const override {
        // Both conditions are needed, since a mark may remain while the focus is elsewhere. In
        // that case the base looks for the widget that really has the focus.
        if (container()->hasFocus() && container()->focusMark())
            return QAccessible::queryAccessibleInterface(container()->focusMark());
        return QAccessibleWidget::focusChild();
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: {
            const QString name = container()->accessibleName();
            return name.isEmpty() ? kindName() : name;
        }
        case QAccessible::Description: {
            const int n = blockCount();
            // Zero takes the plural form, "0 blocks".
            return n == 1 ? tr("1 block") : tr("%1 blocks").arg(n);
        }
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

// The class name is ignored because the casts recognise derived classes too. Null tells Qt to go
// on looking for another interface, so other widgets keep their usual one. Qt takes ownership of
// the returned object.
QAccessibleInterface* blockAccessibilityFactory(const QString&, QObject* object) {
    if (auto* block = qobject_cast<PTBlock*>(object)) return new BlockAccessible(block);
    if (auto* container = qobject_cast<PTBlockContainer*>(object)) return new ContainerAccessible(container);
    return nullptr;
}

} // namespace

void installBlockAccessibility() {
    // Makes repeated calls harmless. The first call should come before any block is queried, since
    // Qt keeps the interface it first made for an object.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(blockAccessibilityFactory);
}
