// Drawing a block: its face (background, content, outline, tab), the padlock and the selection veil;
// the cached picture of the whole block and the face picture of outline blocks, both made at the
// pixel density of the surface and made anew when what they show changes.

#include "blocks/PTBlock.h"

#include <QDataStream>
#include <QEvent>
#include <QIODevice>
#include <QPainter>
#include <cmath>

#include "extensions/ImageDrawing.h"
#include "platform/Drawing.h"

static void initResources() { Q_INIT_RESOURCE(pebbletone); }

// ---- Drawing ------------------------------------------------------------------------------------

const QImage& PTBlock::backgroundImage() {
    static const QImage image = [] {
        initResources();
        return QImage(QStringLiteral(":/images/block.png"));
    }();
    return image;
}

void PTBlock::draw(QPainter&) {}

void PTBlock::drawTab(QPainter& painter) {
    Rect b = bounds();
    frameRect(painter, Rect(b.maxX() - tabWidth(), b.minY(), tabWidth(), b.height()));
}

void PTBlock::drawRect(QPainter& painter, const Rect& dirtyRect) {
    Rect b = bounds();
    if (_usesCachedImage || _opacity < 1.0f) {
        // The picture is made at the pixel density of the surface, so that it is as sharp as direct
        // drawing there; a window moved to a screen of another density makes it anew.
        const qreal ratio = devicePixelRatioOf(painter);
        if (_needsToUpdateCache || _cachedImage.isNull() || _cachedImage.devicePixelRatio() != ratio) {
            _cacheRatio = ratio;
            recacheImage();
        }
        drawImageInRect(painter, _cachedImage, b, CompositeSourceOver, _opacity);
    } else if (QPainterPath outline; faceOutline(outline)) {
        drawFace(painter, outline);
    } else {
        drawImageInRect(painter, backgroundImage(), b);
        draw(painter);
        frameRect(painter, b);
        if (resizable()) drawTab(painter);
    }
    if (locked()) drawLock(painter, b);
    if (_selected) painter.fillRect(toQRectF(dirtyRect), QColor::fromRgbF(0, 0, 0, 0.3f));
}

bool PTBlock::faceOutline(QPainterPath&) const { return false; }

void PTBlock::drawFace(QPainter& painter, const QPainterPath& outline) {
    // Everything the face shows, so that a change of any of it draws it anew.
    const qreal ratio = devicePixelRatioOf(painter);
    const Rect b = bounds();
    QByteArray key;
    {
        QDataStream out(&key, QIODevice::WriteOnly);
        out << ratio << size() << b.size.width << b.size.height << b.origin.x << b.origin.y << quint64(color().rgba64())
            << resizable() << position() << flipped() << outline;
    }
    if (key != _faceKey || _facePicture.isNull()) {
        _facePicture = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        _facePicture.setDevicePixelRatio(ratio);
        _facePicture.fill(Qt::transparent);
        QPainter face(&_facePicture);
        applyBoundsTransform(face);
        drawImageInRect(face, backgroundImage(), b);
        draw(face);
        frameRect(face, b);
        if (resizable()) drawTab(face);
        face.end();
        _faceKey = key;
    }
    // Pixel for pixel onto the widget.
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(0, 0), _facePicture);
    painter.restore();
}

void PTBlock::drawLock(QPainter& painter, const Rect& b) {
    // A small padlock in the top left corner (y up): a shackle over a body, dark on a light disc
    // so that it shows on every block colour.
    const float x = b.origin.x + 3, top = b.origin.y + b.size.height - 3;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.85f));
    painter.drawEllipse(QRectF(x, top - 16, 16, 16));
    painter.setPen(QPen(QColor::fromRgbF(0.1f, 0.1f, 0.1f), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(x + 5, top - 9, 6, 7), 0, -180 * 16); // the upper half on screen
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    painter.drawRect(QRectF(x + 3.5, top - 13.5, 9, 7));
    painter.restore();
}

void PTBlock::setUsesCachedImage(bool uses) {
    _usesCachedImage = uses;
    if (uses) setNeedsToUpdateCachedImage(true);
}

void PTBlock::recacheImage() {
    _cachedImage = image(_cacheRatio);
    setNeedsToUpdateCachedImage(false);
}

QImage PTBlock::image() const { return image(devicePixelRatioF()); }

QImage PTBlock::image(qreal devicePixelRatio) const {
    // A copy of the block, alone in a window that is never put on screen, drawn with its controls
    // straight at the pixel density asked for (not drawn at one and scaled up).
    std::shared_ptr<PTBlock> c = copy();
    c->setUsesCachedImage(false);
    c->setAttribute(Qt::WA_DontShowOnScreen);
    c->View::setFrameSize(frame().size);
    c->show();
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage picture(QSize(int(std::ceil(c->width() * ratio)), int(std::ceil(c->height() * ratio))),
                   QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    c->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    c->hide();
    return picture;
}

void PTBlock::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        setNeedsToUpdateCachedImage(true);
        update();
    }
    View::changeEvent(event);
}
