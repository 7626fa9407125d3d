#pragma once
// PTBlock: the base of all blocks, a view that shows and edits one block model (model/PTBlockModel.h),
// one stretch of a curve. The model holds what defines the sound and what is saved (width, minimum
// width, flip, resizability, position, colour and each kind's values); every setter goes through it.
// The view adds the geometry (the frame, whose width the model follows; a height that follows the
// position), selection, opacity, the help anchor and the shown colour; it records the undo action of each
// of its own changes in its document's undo manager; it can be copied; it changes its frame with
// animation through the animator of its root container; and it draws itself (background, content,
// outline, tab, selection veil), optionally from a cached picture of itself.
//
// Its jobs live in a file each: PTBlock.cpp (the view: setters, what is spoken, copying, its
// surroundings), PTBlockModelSync.cpp (the model kept in step, undo registrations), PTBlockGestures.cpp
// (the Lock menu, the drag source, the mouse: resize (with PTBlockResize), flip, drag start),
// PTBlockAnimation.cpp, PTBlockDrawing.cpp (drawing and the cached pictures) and PTBlockCoding.cpp
// (project files).
//
// Ownership: blocks are always made with std::make_shared (see View): a container holds its blocks
// as subviews; an undo step that may put a removed block back holds it too. A caller that removes a
// block and still uses it afterwards keeps a reference of its own.
//
// Note that width() is the block's float width; the widget's integer width is QWidget::width().
//
// Threads: main thread only.

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "archive/Coding.h"
#include "model/PTBlockModel.h"
#include "animation/PTAnimation.h"
#include "blocks/PTBlockResize.h"
#include "platform/DraggingInfo.h"
#include "platform/View.h"
#include "synthesis/PTSynthesizable.h"

class PTAnimator;
class PTBlockContainerBase;
class QPainter;
class UndoManager;

enum PTBlockPosition : int32_t {
    PTBlockPositionBoth = 1,  // double height, centred on the middle line
    PTBlockPositionUpper = 2, // on the middle line, positive values (the default)
    PTBlockPositionLower = 3, // below the middle line, negative values
};

// Misuse that the program forbids. name() is "PTBlockException"; what() is the reason.
class PTBlockException : public std::runtime_error {
public:
    explicit PTBlockException(const QString& reason) : std::runtime_error(reason.toStdString()) {}
    static QString name() { return QStringLiteral("PTBlockException"); }
    QString reason() const { return QString::fromStdString(what()); }
};

// Colours as project files store them and as views show them (components held to 0 to 1).
std::optional<ArchiveColor> archiveColorOf(const QColor& color);
QColor qColorOf(const std::optional<ArchiveColor>& color);

class PTBlock;
// The block a drag started on, or null when its source is no block (or gone).
PTBlock* sourceBlock(const DraggingInfo& info);

class PTBlock : public View, public PTSequenceMember, public Coding, public DraggingSource {
    Q_OBJECT

public:
    // The class constants, in points.
    static float blockHeight() { return 50.0f; }
    static float defaultWidth() { return 50.0f; }
    static float tabWidth() { return 8.0f; }

    // A block of frame (0, 0, defaultWidth, blockHeight), resizable, minimum width 20, upper
    // position, opacity 1, over a plain block model. Subclasses extend it (their model, their
    // controls, their minimum width).
    PTBlock();
    ~PTBlock() override;

    // The live model, brought up to date with the view first (its width, a container's inner
    // blocks). Main thread only; the view changes it through its setters.
    const PTBlockModel& model() const;
    // A copy of the model and everything inside it, for the engine or a file: it can cross threads.
    std::shared_ptr<PTBlockModel> snapshot() const { return model().clone(); }
    // The live model itself, brought up to date: what a container's model holds of its inner blocks.
    // The live model as it stands, without bringing it up to date first (to find it in a list).
    const PTBlockModel* modelObject() const { return _model.get(); }
    std::shared_ptr<PTBlockModel> sharedModel() const {
        updateModel();
        return _model;
    }
    // Gives the view the model's values through its setters, in the order "width", "minWidth",
    // "flipped", "resizable", "position", "color", then each kind's own (how an opened project's
    // blocks are made; see PTBlockViews.h). Subclasses call the base first.
    virtual void applyModel(const PTBlockModel& model);

    // Project files: the model's class names and keys (model/PTBlockModel.h). Reading decodes a model
    // of the same kind, which needs a registry of model classes, and applies it.
    QStringList archiveClassNames() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    void initWithCoder(KeyedUnarchiver& coder) override;

    // Blocks are made only by their default constructor: this always throws PTBlockException.
    [[noreturn]] static std::shared_ptr<PTBlock> initWithFrame(const Rect& frame);

    // --- Geometry and state -------------------------------------------------------------------
    float width() const override { return frame().size.width; }
    // Clamps to the minimum width; records the undo; marks the cache stale; asks the container to
    // lay out. The current width does nothing.
    void setWidth(float width);
    // Changes the width without clamping or undo, and asks the container to lay out.
    void setWidthWithoutMinValueCheck(float width);
    float minWidth() const { return _model->minWidth(); }
    // Widens the block when the new minimum is above its width.
    void setMinWidth(float minWidth);
    bool resizable() const { return _model->resizable(); }
    void setResizable(bool resizable);
    int32_t position() const { return _model->position(); }
    // Position 1 on a block that does not allow double size throws PTBlockException and changes
    // nothing. Sets the height (100 for position 1, else 50), records the undo, asks for layout.
    virtual void setPosition(int32_t position);
    bool flipped() const { return _model->flipped(); }
    virtual void setFlipped(bool flipped);
    bool selected() const { return _selected; }
    virtual void setSelected(bool selected);
    // Also asks the container to lay out.
    void setHidden(bool hidden) override;
    QColor color() const { return _color; }
    virtual void setColor(const QColor& color);
    // A locked block is left alone when the sound is mutated; it shows a padlock. Records the undo.
    bool locked() const { return _model->locked(); }
    void setLocked(bool locked);
    float opacity() const { return _opacity; }
    void setOpacity(float opacity);
    QString helpAnchor() const { return _helpAnchor; }
    void setHelpAnchor(const QString& anchor) { _helpAnchor = anchor; }
    // The blocks of a drag that started on this block, while it runs; empty otherwise.
    const std::vector<std::shared_ptr<PTBlock>>& draggingBlocks() const { return _draggingBlocks; }
    void setDraggingBlocks(std::vector<std::shared_ptr<PTBlock>> blocks) { _draggingBlocks = std::move(blocks); }

    // --- Assistive technology ----------------------------------------------------------------------
    // What a screen reader hears of the block after its name (the kind): its values, half and width
    // (blockValueDescription), then its place among its container's blocks ("2 of 5").
    QString spokenDescription() const;
    // Tells assistive technology that the spoken description may have changed: a description-change
    // and a text-update event when it did, nothing when it stayed the same. The setters call it;
    // containers call it on their blocks when blocks come and go, since places shift.
    void spokenDescriptionMayHaveChanged();

    // --- Drag source -----------------------------------------------------------------------------
    // Inside the program, the container's dragOperationForSubBlock() when the superview is a block
    // container (inside a loop or fade block, only what the outermost container offers as well);
    // otherwise (and for any destination outside the program) nothing.
    unsigned draggingSourceOperationMaskForLocal(bool isLocal) const override;
    bool ignoreModifierKeysWhileDragging() const override { return false; }

    // --- Mouse ------------------------------------------------------------------------------------
    // A left press on the tab of a resizable block resizes it (and the selection of its root
    // container, when the block is part of it) until the release, as one undo step named
    // "PTChangeWidthUndoActionName"; a press and release without movement flips it (undo name
    // "PTFlipUndoActionName"); a press followed by movement drags it (or that selection). Other
    // buttons go on to the container.
    // The tab: the rightmost tabWidth points over the full height, in bounds coordinates.
    Rect tabRect() const;
    // Whether point (bounds coordinates) lies in the tab (lower and left edges count).
    bool pointInTab(const Point& point) const;
    // The left-right resize cursor over the tab of a resizable block, none elsewhere.
    void resetCursorRects();
    // Whether the block is between a press and its release (resizing or waiting to flip or drag).
    bool isTrackingMouse() const { return _mouseState != MouseState::Idle; }

    // Whether position 1 (both halves) is allowed. No for the base.
    virtual bool allowsDoubleSize() const { return false; }

    // A synthesizer of exactly sampleCount samples for this block's stretch, or null. The base makes
    // no sound; every concrete block answers its own.
    std::shared_ptr<PTSynthesizer> synthesizerWithSampleCount(uint32_t sampleCount) const override;

    // "<PTLineBlock: 0x... width=50.000000 hidden=0" (no closing bracket).
    virtual QString description() const;

    // The same class made by its default constructor, given width, resizable, position, flipped,
    // colour and selection of this block (in that order). Records no undo: the copy is in no window.
    std::shared_ptr<PTBlock> copy() const;
    std::shared_ptr<PTBlock> sharedBlock() { return std::static_pointer_cast<PTBlock>(sharedView()); }

    // --- Surroundings ----------------------------------------------------------------------------
    // The superview when it is a block container.
    PTBlockContainerBase* container() const;
    // The outermost block container among the ancestors.
    PTBlockContainerBase* rootContainer() const;
    // Notes the container, records the re-insertion at the same index for undo (the document keeps
    // the block alive meanwhile), leaves the container and tells it didRemoveBlock().
    void removeFromSuperview() override;

    // --- Undo registrations (nothing without an undo manager) -----------------------------------
    void registerUndoForRemoval();
    void registerUndoForFlipping();
    void registerUndoForChangingWidth();
    void registerUndoForChangingPosition();

    // --- Animated frame changes ------------------------------------------------------------------
    // The root container's animator, or null.
    PTAnimator* animator() const;
    // A copy of this block's running animation's dictionary, or one that names this block as target.
    PTAnimationDictionary newAnimationDictionary() const;
    using View::setFrameOrigin;
    // The model follows the frame's width, however it changes (animation, layout, resizing).
    void setFrameSize(const Size& size) override;
    void setFrameOrigin(const Point& origin, bool animate);
    void setFrameSize(const Size& size, bool animate);
    void removeFromSuperviewWithAnimation(bool animate);
    void setHidden(bool hide, bool animate);
    Point frameOriginAfterAnimation() const;
    virtual Size frameSizeAfterAnimation() const;
    bool visibleAfterAnimation() const;
    // True while an animation is taking the block out of its container.
    bool leavesAfterAnimation() const;

    // --- Drawing and the cache -------------------------------------------------------------------
    // The block's content in its bounds (y up), drawn after the background; nothing in the base.
    virtual void draw(QPainter& painter);
    // Outlines the tab, the strip of tabWidth points at the right edge.
    virtual void drawTab(QPainter& painter);
    bool isOpaque() const { return false; }
    bool usesCachedImage() const { return _usesCachedImage; }
    // Turning the cache on marks it stale.
    void setUsesCachedImage(bool uses);
    bool needsToUpdateCachedImage() const { return _needsToUpdateCache; }
    void setNeedsToUpdateCachedImage(bool needs) { _needsToUpdateCache = needs; }
    // Replaces the cached picture by a new image at the device pixel ratio of the last drawing and
    // clears the stale flag.
    virtual void recacheImage();
    const QImage& cachedImage() const { return _cachedImage; }
    // A picture of the block at its current size, taken of a visible copy without cache, its child
    // widgets included, at the given device pixel ratio (pixels per point); without one, at the ratio
    // of the screen the block is on.
    QImage image() const;
    virtual QImage image(qreal devicePixelRatio) const;

    // The background image stretched under every block.
    static const QImage& backgroundImage();
    // The picture of the face (background, content, outline, tab) that a block whose content is an
    // outline keeps between drawings; null for the others and before the first drawing.
    const QImage& facePicture() const { return _facePicture; }

public slots:
    // Opens the program's help book at helpAnchor() (the action of the blocks' help buttons).
    void showHelp();

protected:
    // Subclasses give the model of their kind.
    explicit PTBlock(std::shared_ptr<PTBlockModel> model);
    // The live model, for subclasses' setters; callers outside use model().
    PTBlockModel& mutableModel() const { return *_model; }
    // Brings the model up to date with the view before it is read; containers add their inner
    // blocks. The base sets the width.
    virtual void updateModel() const;

    // Copying: newInstance() makes an object of the same class by its default constructor;
    // copyStateTo() gives it this block's state. Subclasses override both (calling the base's
    // copyStateTo() first).
    virtual std::shared_ptr<PTBlock> newInstance() const;
    virtual void copyStateTo(PTBlock& copy) const;

    void drawRect(QPainter& painter, const Rect& dirtyRect) override;
    static void drawLock(QPainter& painter, const Rect& bounds);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A new palette or style (the desktop turned dark) makes the cached picture stale: its controls
    // are drawn in those colours.
    void changeEvent(QEvent* event) override;
    // A block whose content is one outline in its colour (curve and random blocks) answers true and
    // gives the outline: its face is then drawn once into a picture at the surface's pixel density
    // and composited from there until its outline, size, colour, flags or density change.
    virtual bool faceOutline(QPainterPath& outline) const;
    // The block's menu: Lock (a check mark while locked), as one undo step.
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The resize loop's start, after a press on the tab; the moves and the release continue it.
    void setWidthWithEvent(QMouseEvent* event);
    // The drag, on the first movement after a press: runs until the drag has ended.
    void startDraggingWithEvent(QMouseEvent* event);

    // Registers an undo closure against this block; it keeps the block alive.
    void registerUndoAction(std::function<void(PTBlock&)> action);
    void handOver(const PTAnimationDictionary& dictionary);
    void askContainerToLayOut();

private:
    std::shared_ptr<PTBlockModel> _model;
    // The colour as shown; the model keeps it as stored.
    QColor _color;
    float _opacity = 1.0f;
    QString _helpAnchor;
    bool _selected = false;
    // The description and values assistive technology was last told of; empty before it asked.
    QString _spokenDescription, _spokenValue;
    std::vector<std::shared_ptr<PTBlock>> _draggingBlocks;
    enum class MouseState { Idle, Pressed, Resizing };
    MouseState _mouseState = MouseState::Idle;
    // The resize under way, between a press on the tab and its release.
    PTBlockResize _resize;
    float windowX(const QMouseEvent* event) const;
    bool _usesCachedImage = false;
    QImage _cachedImage;
    bool _needsToUpdateCache = false;
    // The device pixel ratio the next cached picture is made at: the one of the surface drawn on.
    qreal _cacheRatio = 1.0;
    // The face picture and what it was drawn from.
    QImage _facePicture;
    QByteArray _faceKey;
    void drawFace(QPainter& painter, const QPainterPath& outline);
};
