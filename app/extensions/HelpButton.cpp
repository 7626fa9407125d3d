/*
 * Builds a fixed-size "?" button that paints itself instead of using the widget style. Painting
 * copies a disc from a cache shared by the buttons, drawing it first if its key is new, and then
 * adds the focus ring on top, so focus needs no picture of its own. The cache has no lock, which
 * holds only while painting stays on one thread.
 */
#include "extensions/HelpButton.h"

#include <QFont>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace {

// The round "?" button: a light disc with a grey rim, darker while pressed, the highlight colour
// around it while it has the keyboard focus. Every block has one, so the disc is drawn once for each
// size, state and pixel density and then only copied.
class HelpToolButton : public QToolButton {
public:
    explicit HelpToolButton(int side) : _side(side) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const qreal ratio = devicePixelRatioF();
        painter.drawPixmap(QPointF(0, 0), disc(ratio, isDown()));
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    QPixmap disc(qreal ratio, bool pressed) const {
        static QHash<QString, QPixmap> discs;
        // Whatever changes the picture must be in the key, or a button would get another's disc;
        // the font is there because the "?" is part of the picture.
        const QString key = QStringLiteral("%1/%2/%3/%4").arg(_side).arg(ratio).arg(pressed).arg(font().key());
        auto found = discs.constFind(key);
        if (found != discs.constEnd()) return *found;
        // Sized in device pixels: side 18 at ratio 2 gives 36 by 36. With the ratio set on the
        // pixmap, the drawing below still counts in points.
        QPixmap picture((QSizeF(_side, _side) * ratio).toSize());
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient face(0, 0, 0, _side);
        face.setColorAt(0, pressed ? QColor(0xc8, 0xc8, 0xc8) : QColor(0xff, 0xff, 0xff));
        face.setColorAt(1, pressed ? QColor(0xc8, 0xc8, 0xc8) : QColor(0xe2, 0xe2, 0xe2));
        p.setPen(QPen(QColor(0x8a, 0x8a, 0x8a), 1.0));
        p.setBrush(face);
        // Inset by half the pen's width, so the rim is not cut off at the edge.
        p.drawEllipse(QRectF(0.5, 0.5, _side - 1.0, _side - 1.0));
        p.setPen(QColor(0x33, 0x33, 0x33));
        p.setFont(font());
        p.drawText(QRectF(0, 0, _side, _side), Qt::AlignCenter, QStringLiteral("?"));
        // Painting must end before the pixmap is shared with the cache.
        p.end();
        discs.insert(key, picture);
        return picture;
    }

    int _side;
};

} // namespace

QAbstractButton* helpButtonWithControlSize(int controlSize) {
    // Values other than mini and small get the regular 21.
    int side = controlSize == MiniControlSize ? 15 : controlSize == SmallControlSize ? 18 : 21;
    auto* button = new HelpToolButton(side);
    button->setText(QStringLiteral("?"));
    button->setToolTip(QObject::tr("Help"));
    button->setAccessibleName(QObject::tr("Help"));
    button->setFocusPolicy(Qt::TabFocus);
    QFont font = button->font();
    font.setBold(true);
    // Leaves room for the rim: sides 15, 18 and 21 give 8, 11 and 14 pixels.
    font.setPixelSize(side - 7);
    button->setFont(font);
    button->setFixedSize(side, side);
    return button;
}
