/*
 * Builds a small help button, places it in a block and wires its click. The click looks up the
 * block's help slot and anchor at that moment, so a later change of anchor takes effect without
 * rewiring.
 */
#include "blocks/PTBlockHelpButton.h"

#include <QAbstractButton>
#include <QPointer>

#include "blocks/PTBlock.h"
#include "extensions/HelpButton.h"
#include "platform/HelpManager.h"
#include "platform/LocalizedStrings.h"
#include "platform/WidgetView.h"

std::shared_ptr<WidgetView> addBlockHelpButton(PTBlock& block, const QString& anchor, const QString& toolTip,
                                               const std::function<float(float)>& place, float y) {
    block.setHelpAnchor(anchor);
    QAbstractButton* button = helpButtonWithControlSize(MiniControlSize);
    button->setToolTip(toolTip);
    QSize size = button->sizeHint();
    // The place function gets the button's preferred width, so a caller can align the right edge:
    // 100 less a width of 20 puts the left edge at 80.
    auto view = std::make_shared<WidgetView>(
        button, Rect(place(float(size.width())), y, float(size.width()), float(size.height())),
        ViewMaxXMargin | ViewMaxYMargin);
    block.addSubview(view);
    QPointer<PTBlock> target(&block);
    QObject::connect(button, &QAbstractButton::clicked, &block, [target] {
        // The QPointer turns null once the block is destroyed.
        if (!target) return;
        // The block's own help action when it has one, else the help book at the anchor.
        if (target->metaObject()->indexOfMethod("showHelp()") >= 0)
            QMetaObject::invokeMethod(target.data(), "showHelp");
        else
            HelpManager::openHelpAnchor(target->helpAnchor(), infoDictionaryValue("CFBundleHelpBookName"));
    });
    return view;
}
