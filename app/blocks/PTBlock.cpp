#include "blocks/PTBlock.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <cmath>
#include <cxxabi.h>
#include <typeinfo>

#include "animation/PTAnimator.h"
#include "animation/PTViewAnimation.h"
#include "blocks/PTBlockContainerBase.h"
#include "blocks/PTBlockDescription.h"
#include "extensions/ImageDrawing.h"
#include "platform/Document.h"
#include "platform/DragSession.h"
#include "platform/Drawing.h"
#include "platform/ErrorReporting.h"
#include "platform/HelpManager.h"
#include "platform/LocalizedStrings.h"
#include "platform/UndoManager.h"

static void initResources() { Q_INIT_RESOURCE(pebbletone); }

PTBlock::PTBlock() : PTBlock(std::make_shared<PTBlockModel>()) {}

PTBlock::PTBlock(std::shared_ptr<PTBlockModel> model)
    : View(Rect(0, 0, defaultWidth(), blockHeight())), _model(std::move(model)) {
    // A new block takes its place through the setters, the model starting from nothing set.
    _model->setPosition(0);
    _model->setWidthUnchecked(defaultWidth());
    setResizable(true);
    setMinWidth(20.0f);
    setPosition(PTBlockPositionUpper);
    _opacity = 1.0f;
    setMouseTracking(true); // for the resize cursor over the tab
}

PTBlock::~PTBlock() = default;

std::shared_ptr<PTBlock> PTBlock::initWithFrame(const Rect&) {
    throw PTBlockException(QStringLiteral("initWithFrame: is hidden. Use init instead."));
}

// ---- The model -----------------------------------------------------------------------------------

const PTBlockModel& PTBlock::model() const {
    updateModel();
    return *_model;
}

void PTBlock::updateModel() const { _model->setWidthUnchecked(width()); }

void PTBlock::setFrameSize(const Size& size) {
    View::setFrameSize(size);
    _model->setWidthUnchecked(size.width);
}

// ---- Setters -------------------------------------------------------------------------------------

void PTBlock::setWidth(float w) {
    if (w == width()) return;
    if (minWidth() > w) {
        setWidth(minWidth());
        return;
    }
    registerUndoForChangingWidth();
    setWidthWithoutMinValueCheck(w);
    setNeedsToUpdateCachedImage(true);
}

void PTBlock::setWidthWithoutMinValueCheck(float w) {
    if (w == width()) return;
    setFrameSize(Size{w, frame().size.height});
    askContainerToLayOut();
    spokenDescriptionMayHaveChanged();
}

void PTBlock::setMinWidth(float m) {
    // The model widens its own width; the view's width follows through setWidth.
    mutableModel().setMinWidth(m);
    mutableModel().setWidthUnchecked(width());
    if (m > width()) setWidth(m);
}

void PTBlock::setResizable(bool r) {
    if (r == resizable()) return;
    mutableModel().setResizable(r);
    if (!r) unsetCursor();
    setNeedsDisplay();
}

void PTBlock::setPosition(int32_t p) {
    if (p == position()) return;
    if (p == PTBlockPositionBoth && !allowsDoubleSize())
        throw PTBlockException(QStringLiteral("couldn't set the position to both"));
    registerUndoForChangingPosition();
    mutableModel().setPosition(p);
    setFrameSize(Size{width(), p == PTBlockPositionBoth ? 2 * blockHeight() : blockHeight()});
    setNeedsToUpdateCachedImage(true);
    askContainerToLayOut();
    spokenDescriptionMayHaveChanged();
}

void PTBlock::setFlipped(bool f) {
    if (f == flipped()) return;
    registerUndoForFlipping();
    // The base flag only: kinds that swap values on a flip do it in their own setters.
    mutableModel().PTBlockModel::setFlipped(f);
    setNeedsToUpdateCachedImage(true);
    setNeedsDisplay();
    spokenDescriptionMayHaveChanged();
}

void PTBlock::setLocked(bool l) {
    if (l == locked()) return;
    const bool was = locked();
    registerUndoAction([was](PTBlock& b) { b.setLocked(was); });
    mutableModel().setLocked(l);
    setNeedsToUpdateCachedImage(true);
    setNeedsDisplay();
    spokenDescriptionMayHaveChanged();
}

void PTBlock::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* lock = menu.addAction(tr("Lock"));
    lock->setCheckable(true);
    lock->setChecked(locked());
    lock->setToolTip(tr("A locked block keeps its values when the sound is mutated"));
    lock->setObjectName(QStringLiteral("lockBlockAction"));
    event->accept();
    if (menu.exec(event->globalPos()) != lock) return;
    if (UndoManager* um = undoManager())
        um->setActionName(localizedString(locked() ? "PTUnlockUndoActionName" : "PTLockUndoActionName"));
    setLocked(!locked());
}

void PTBlock::setSelected(bool s) {
    if (s == _selected) return;
    _selected = s;
    setNeedsToUpdateCachedImage(true);
    setNeedsDisplay();
    // Qt's AT-SPI bridge turns these into the item's selected-state change (a plain state-change
    // event for "selected" does not get through it).
    QAccessibleEvent event(this, s ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
    QAccessible::updateAccessibility(&event);
}

QString PTBlock::spokenDescription() const {
    QString text = blockValueDescription(model());
    if (locked()) text += tr(", locked");
    if (PTBlockContainerBase* box = container()) {
        const auto [place, count] = box->spokenPlaceOfBlock(this);
        if (place > 0) text += tr(", %1 of %2").arg(place).arg(count);
    }
    return text;
}

void PTBlock::spokenDescriptionMayHaveChanged() {
    // Outside a container no reader reaches the block (and a block still being made has no whole
    // model to describe); its container tells when it arrives.
    if (!container()) return;
    // Nobody listens: nothing to compare with later either.
    if (!QAccessible::isActive()) {
        _spokenDescription.clear();
        _spokenValue.clear();
        return;
    }
    const QString now = spokenDescription();
    if (now == _spokenDescription) return;
    _spokenDescription = now;
    QAccessibleEvent described(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
    // The text interface holds the values alone, which a change of place leaves as they were.
    const QString value = blockValueDescription(model());
    if (value == _spokenValue) return;
    const QString before = std::exchange(_spokenValue, value);
    QAccessibleTextUpdateEvent text(this, 0, before, value);
    QAccessible::updateAccessibility(&text);
}

void PTBlock::setHidden(bool h) {
    if (h == isHidden()) return;
    View::setHidden(h);
    askContainerToLayOut();
}

void PTBlock::setColor(const QColor& c) {
    _color = c;
    mutableModel().setColor(archiveColorOf(c));
    setNeedsDisplay();
}

void PTBlock::setOpacity(float o) {
    if (o == _opacity) return;
    _opacity = o;
    setNeedsDisplay();
}

void PTBlock::askContainerToLayOut() {
    if (PTBlockContainerBase* c = container()) c->layoutBlocksAndSetNeedsDisplay();
}

std::shared_ptr<PTSynthesizer> PTBlock::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return model().synthesizerWithSampleCount(sampleCount);
}

// ---- Identity and copying ------------------------------------------------------------------------

QString PTBlock::description() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString className = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return QString::asprintf("<%s: %p width=%f hidden=%d", className.toUtf8().constData(),
                             static_cast<const void*>(this), double(width()), isHidden() ? 1 : 0);
}

std::shared_ptr<PTBlock> PTBlock::copy() const {
    std::shared_ptr<PTBlock> c = newInstance();
    copyStateTo(*c);
    return c;
}

std::shared_ptr<PTBlock> PTBlock::newInstance() const { return std::make_shared<PTBlock>(); }

void PTBlock::copyStateTo(PTBlock& c) const {
    c.setWidth(width());
    c.setResizable(resizable());
    c.setPosition(position());
    c.setFlipped(flipped());
    c.setColor(_color);
    c.setSelected(_selected);
    c.setLocked(locked());
}

// ---- Surroundings --------------------------------------------------------------------------------

PTBlockContainerBase* PTBlock::container() const { return qobject_cast<PTBlockContainerBase*>(superview()); }

PTBlockContainerBase* PTBlock::rootContainer() const {
    PTBlockContainerBase* root = nullptr;
    for (View* v = superview(); v; v = v->superview())
        if (auto* c = qobject_cast<PTBlockContainerBase*>(v)) root = c;
    return root;
}

void PTBlock::removeFromSuperview() {
    PTBlockContainerBase* c = container();
    // The block's animations stay behind: a hide still running would otherwise hide the block
    // again wherever it goes next, at the size it had shrunk to. It leaves at its real size.
    if (PTAnimator* a = animator())
        if (std::shared_ptr<PTAnimation> running = a->animationWithTarget(this)) {
            const PTAnimationDictionary d = running->animationDictionary();
            auto size = d.constFind(PTViewAnimationFinalSizeKey);
            if (size == d.constEnd()) size = d.constFind(PTViewAnimationEndSizeKey);
            a->unsetAnimation(running.get());
            if (size != d.constEnd()) View::setFrameSize(size->value<Size>());
        }
    registerUndoForRemoval();
    // The container's reference goes with the removal; ours lasts until didRemoveBlock is done.
    std::shared_ptr<View> keep = sharedView();
    View::removeFromSuperview();
    if (c) c->didRemoveBlock(this);
}

// ---- Drag source ------------------------------------------------------------------------------------

unsigned PTBlock::draggingSourceOperationMaskForLocal(bool isLocal) const {
    if (!isLocal) return DragOperationNone;
    PTBlockContainerBase* c = container();
    return c ? c->dragOperationMaskForBlock(this) : DragOperationNone;
}

// ---- Mouse -------------------------------------------------------------------------------------------

Rect PTBlock::tabRect() const {
    Rect b = bounds();
    return Rect(b.minX() + b.width() - tabWidth(), 0, tabWidth(), b.height());
}

bool PTBlock::pointInTab(const Point& point) const { return pointInRect(point, tabRect()); }

void PTBlock::resetCursorRects() {
    QPoint at = mapFromGlobal(QCursor::pos());
    if (resizable() && rect().contains(at) && pointInTab(pointFromWidgetPosition(QPointF(at))))
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
}

float PTBlock::windowX(const QMouseEvent* event) const {
    // The window's pixels, not this widget's: the block's whole-pixel geometry moves under the pointer
    // while it resizes, its float frame does not follow it exactly.
    return float(window()->mapFromGlobal(event->globalPosition()).x());
}

void PTBlock::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || _mouseState != MouseState::Idle) {
        View::mousePressEvent(event); // on to the container
        return;
    }
    event->accept();
    // The block's container takes the keyboard: pasting and the arrow keys go where the user was.
    if (PTBlockContainerBase* holder = container(); holder && holder->focusPolicy() != Qt::NoFocus)
        holder->setFocus(Qt::MouseFocusReason);
    runReportingExceptions(this, tr("The block could not be changed."), [&] {
        Point p = pointFromWidgetPosition(event->position());
        if (resizable() && pointInTab(p))
            setWidthWithEvent(event);
        else
            _mouseState = MouseState::Pressed; // flip on release, drag on movement
    });
}

void PTBlock::mouseMoveEvent(QMouseEvent* event) {
    switch (_mouseState) {
    case MouseState::Idle:
        if (!(event->buttons() & Qt::LeftButton)) {
            if (resizable() && pointInTab(pointFromWidgetPosition(event->position())))
                setCursor(Qt::SizeHorCursor);
            else
                unsetCursor();
        }
        View::mouseMoveEvent(event);
        return;
    case MouseState::Pressed: {
        event->accept();
        _mouseState = MouseState::Idle;
        std::shared_ptr<PTBlock> keep = sharedBlock(); // the drag may take the block out of its container
        runReportingExceptions(this, tr("The blocks could not be dragged."), [&] { startDraggingWithEvent(event); });
        return;
    }
    case MouseState::Resizing: {
        event->accept();
        float x = windowX(event);
        runReportingExceptions(this, tr("The blocks could not be resized."), [&] {
            PTBlockContainerBase* root = rootContainer();
            // Keep the visible area where it is while the containers lay out again.
            Point origin = root ? root->documentVisibleRect().origin : Point{};
            // The widths on the way are not recorded; the release records the whole change. Only
            // this move's changes are held back: whatever other events do meanwhile is recorded.
            UndoRegistrationPause pause(_resizeUndoManager.data());
            PTBlockArray(_resizeSet).setWidth(_resizeStartWidth + x - _resizeStartX);
            if (root) root->scrollPoint(origin);
        });
        return;
    }
    }
}

void PTBlock::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || _mouseState == MouseState::Idle) {
        View::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (_mouseState == MouseState::Resizing) {
        endResize(windowX(event));
        return;
    }
    _mouseState = MouseState::Idle;
    runReportingExceptions(this, tr("The block could not be flipped."), [&] {
        if (UndoManager* um = undoManager()) um->setActionName(localizedString("PTFlipUndoActionName"));
        setFlipped(!flipped());
    });
}

void PTBlock::leaveEvent(QEvent* event) {
    if (_mouseState == MouseState::Idle) unsetCursor();
    View::leaveEvent(event);
}

void PTBlock::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        setNeedsToUpdateCachedImage(true);
        update();
    }
    View::changeEvent(event);
}

void PTBlock::setWidthWithEvent(QMouseEvent* event) {
    _resizeStartX = windowX(event);
    PTBlockContainerBase* root = rootContainer();
    _resizeUndoManager = undoManager();
    PTBlockArray set;
    if (root) {
        PTBlockArray selected = root->selectedBlocks();
        if (std::find(selected.begin(), selected.end(), sharedBlock()) != selected.end())
            set = selected;
        else
            root->setAllBlocksSelected(false);
    }
    if (set.empty()) set.push_back(sharedBlock());
    _resizeSet = set;
    _resizeStartWidth = set.width();
    _mouseState = MouseState::Resizing;
}

void PTBlock::endResize(float windowX) {
    (void)windowX; // the release only ends the loop; the last drag set the width
    _mouseState = MouseState::Idle;
    PTBlockArray set(std::move(_resizeSet));
    _resizeSet.clear();
    float before = _resizeStartWidth;
    float after = set.width();
    UndoManager* um = _resizeUndoManager.data();
    _resizeUndoManager = nullptr;
    if (!um || after == before) return;
    um->setActionName(localizedString("PTChangeWidthUndoActionName"));
    um->registerUndo(this, [set, before] { set.setWidth(before); });
}

void PTBlock::startDraggingWithEvent(QMouseEvent* event) {
    PTBlockContainerBase* root = rootContainer();
    PTBlockArray dragged;
    if (root) {
        PTBlockArray selected = root->selectedBlocks();
        if (std::find(selected.begin(), selected.end(), sharedBlock()) != selected.end())
            dragged = selected;
        else
            root->setAllBlocksSelected(false);
    }
    if (dragged.empty()) dragged.push_back(sharedBlock());
    _draggingBlocks = dragged;

    // The picture lies exactly over the blocks: its top left corner is the union's upper left.
    QImage picture = dragged.image();
    Rect u = dragged.unionOfBlockFrames();
    Point pointer = convertPointToView(pointFromWidgetPosition(event->position()), nullptr);
    QPoint hotSpot(int(std::lround(pointer.x - u.minX())), int(std::lround(u.maxY() - pointer.y)));
    DragSession::dragImage(this, picture, hotSpot);

    // Blocks a destination hid come back where they are when the drop did not move them.
    dragged.setHidden(false, false);
    _draggingBlocks.clear();
}

void PTBlock::showHelp() {
    HelpManager::openHelpAnchor(_helpAnchor, infoDictionaryValue("CFBundleHelpBookName"));
}

// ---- Undo ------------------------------------------------------------------------------------------

void PTBlock::registerUndoAction(std::function<void(PTBlock&)> action) {
    UndoManager* um = undoManager();
    if (!um) return;
    std::shared_ptr<PTBlock> strong = sharedBlock();
    QPointer<PTBlock> weak(this);
    um->registerUndo(this, [strong, weak, action] {
        if (PTBlock* b = weak.data()) action(*b);
    });
}

void PTBlock::registerUndoForFlipping() {
    bool f = flipped();
    registerUndoAction([f](PTBlock& b) { b.setFlipped(f); });
}

void PTBlock::registerUndoForChangingWidth() {
    float w = width();
    registerUndoAction([w](PTBlock& b) { b.setWidth(w); });
}

void PTBlock::registerUndoForChangingPosition() {
    int32_t p = position();
    registerUndoAction([p](PTBlock& b) { b.setPosition(p); });
}

void PTBlock::registerUndoForRemoval() {
    PTBlockContainerBase* c = container();
    if (!c) return;
    UndoManager* um = undoManager();
    if (!um) return;
    unsigned index = c->indexOfBlock(this);
    std::shared_ptr<PTBlock> self = sharedBlock();
    // The container may itself be a shared view (the canvas inside a block); then hold it too.
    std::shared_ptr<View> strongContainer = c->sharedView();
    QPointer<PTBlockContainerBase> weakContainer(c);
    um->registerUndo(c, [self, strongContainer, weakContainer, index] {
        if (PTBlockContainerBase* container = weakContainer.data()) container->addBlock(self, index);
    });
    if (Document* d = document()) d->retainBlockForUndo(self);
}

// ---- Animation ---------------------------------------------------------------------------------

PTAnimator* PTBlock::animator() const {
    PTBlockContainerBase* root = rootContainer();
    return root ? root->animator() : nullptr;
}

PTAnimationDictionary PTBlock::newAnimationDictionary() const {
    if (PTAnimator* a = animator())
        if (auto running = a->animationWithTarget(this)) return running->animationDictionary();
    PTAnimationDictionary d;
    d.insert(PTAnimationTargetKey, ptVariant(const_cast<PTBlock*>(this)));
    return d;
}

void PTBlock::handOver(const PTAnimationDictionary& dictionary) {
    if (PTAnimator* a = animator()) a->setAnimation(std::make_shared<PTViewAnimation>(dictionary));
}

void PTBlock::setFrameOrigin(const Point& origin, bool animate) {
    // Without an animator there is nothing to run the animation: the change applies at once.
    if (!animate || !animator()) {
        setFrameOrigin(origin);
        return;
    }
    PTAnimationDictionary d = newAnimationDictionary();
    d.insert(PTViewAnimationEndOriginKey, ptVariant(origin));
    handOver(d);
}

void PTBlock::setFrameSize(const Size& size, bool animate) {
    if (!animate || !animator()) {
        setFrameSize(size);
        return;
    }
    PTAnimationDictionary d = newAnimationDictionary();
    d.insert(PTViewAnimationEndSizeKey, ptVariant(size));
    handOver(d);
}

void PTBlock::removeFromSuperviewWithAnimation(bool animate) {
    if (!animate) {
        removeFromSuperview();
        return;
    }
    if (!rootContainer()) return;
    Size s = frame().size;
    PTAnimationDictionary d = newAnimationDictionary();
    d.insert(PTViewAnimationRemoveAtEndKey, true);
    d.insert(PTViewAnimationEndSizeKey, ptVariant(Size{0.0f, s.height}));
    d.insert(PTViewAnimationFinalSizeKey, ptVariant(s));
    handOver(d);
    if (PTBlockContainerBase* c = container()) c->layoutBlocksWithAnimation(true);
}

void PTBlock::setHidden(bool hide, bool animate) {
    // Without an animator, showing would leave the block at zero width: apply at once instead.
    if (!animate || !animator()) {
        // Said without animation, this is the last word: a running hide or show of the block would
        // otherwise undo it when it ends. The block takes the size it is heading for (its real size
        // for a shrinking block) and the animation stops without its end effects.
        if (PTAnimator* a = animator())
            if (auto running = a->animationWithTarget(this)) {
                const PTAnimationDictionary& d = running->animationDictionary();
                if (d.contains(PTViewAnimationHiddenStatusAtEndKey) && !d.contains(PTViewAnimationRemoveAtEndKey)) {
                    auto size = d.constFind(PTViewAnimationFinalSizeKey);
                    if (size == d.constEnd()) size = d.constFind(PTViewAnimationEndSizeKey);
                    a->unsetAnimation(running.get());
                    if (size != d.constEnd()) View::setFrameSize(size->value<Size>());
                    askContainerToLayOut();
                }
            }
        setHidden(hide);
        return;
    }
    if (hide == !visibleAfterAnimation()) return;
    Size s = frame().size;
    PTAnimationDictionary d = newAnimationDictionary();
    if (hide) {
        d.insert(PTViewAnimationEndSizeKey, ptVariant(Size{0.0f, s.height}));
        d.insert(PTViewAnimationFinalSizeKey, ptVariant(s));
        d.insert(PTViewAnimationHiddenStatusAtEndKey, true);
    } else {
        View::setFrameSize(Size{0.0f, s.height});
        View::setHidden(false);
        d.insert(PTViewAnimationEndSizeKey, ptVariant(s));
        d.insert(PTViewAnimationHiddenStatusAtEndKey, false);
    }
    handOver(d);
    if (PTBlockContainerBase* c = container()) c->layoutBlocksWithAnimation(true);
}

Point PTBlock::frameOriginAfterAnimation() const {
    if (PTAnimator* a = animator())
        if (auto running = a->animationWithTarget(this)) {
            auto it = running->animationDictionary().constFind(PTViewAnimationEndOriginKey);
            if (it != running->animationDictionary().constEnd()) return it->value<Point>();
        }
    return frame().origin;
}

Size PTBlock::frameSizeAfterAnimation() const {
    if (PTAnimator* a = animator())
        if (auto running = a->animationWithTarget(this)) {
            auto it = running->animationDictionary().constFind(PTViewAnimationEndSizeKey);
            if (it != running->animationDictionary().constEnd()) return it->value<Size>();
        }
    return frame().size;
}

bool PTBlock::leavesAfterAnimation() const {
    if (PTAnimator* a = animator())
        if (auto running = a->animationWithTarget(this)) {
            const auto& d = running->animationDictionary();
            if (auto it = d.constFind(PTViewAnimationRemoveAtEndKey); it != d.constEnd()) return it->toBool();
        }
    return false;
}

bool PTBlock::visibleAfterAnimation() const {
    if (PTAnimator* a = animator())
        if (auto running = a->animationWithTarget(this)) {
            const auto& d = running->animationDictionary();
            if (auto it = d.constFind(PTViewAnimationRemoveAtEndKey); it != d.constEnd()) return !it->toBool();
            if (auto it = d.constFind(PTViewAnimationHiddenStatusAtEndKey); it != d.constEnd())
                return !it->toBool();
        }
    return superview() && !isHidden();
}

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

PTBlock* sourceBlock(const DraggingInfo& info) { return qobject_cast<PTBlock*>(info.draggingSource()); }
