/*
 * Builds a round "?" button whose font and corner radius both follow from one side length, so a
 * new size needs only a new side.
 */
#include "extensions/HelpButton.h"

#include <QFont>
#include <QToolButton>

QAbstractButton* helpButtonWithControlSize(int controlSize) {
    auto* button = new QToolButton();
    // An unknown size gets the regular 21.
    int side = controlSize == MiniControlSize ? 15 : controlSize == SmallControlSize ? 18 : 21;
    button->setText(QStringLiteral("?"));
    button->setToolTip(QObject::tr("Help"));
    button->setAccessibleName(QObject::tr("Help"));
    button->setFocusPolicy(Qt::TabFocus);
    QFont font = button->font();
    font.setBold(true);
    font.setPixelSize(side - 7);
    button->setFont(font);
    // Halving drops the fraction: sides of 21, 18 and 15 give radii of 10, 9 and 7.
    button->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #8a8a8a; border-radius: %1px;"
                                         " background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                                         " stop:0 #ffffff, stop:1 #e2e2e2); color: #333333; padding: 0px; }"
                                         "QToolButton:pressed { background: #c8c8c8; }")
                              .arg(side / 2));
    button->setFixedSize(side, side);
    return button;
}
