#pragma once
// PTBlock: the base of all blocks, a view that stands for one stretch of a curve. It holds the
// geometry (width; a height that follows the position), the position relative to the canvas's middle
// line, the flip flag, selection, colour, opacity and help anchor; it records the undo action of each
// of its own changes in its document's undo manager; it can be copied; it changes its frame with
// animation through the animator of its root container; and it draws itself (background, content,
// outline, tab, selection veil), optionally from a cached picture of itself.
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
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "archive/Coding.h"
#include "animation/PTAnimation.h"
#include "platform/DraggingInfo.h"
#include "platform/View.h"
#include "synthesis/PTSynthesizable.h"

class PTAnimator;
class PTBlockContainerBase;
class QPainter;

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

class PTBlock : public View, public PTSequenceMember, public Coding, public DraggingSource {
    Q_OBJECT

public:
    // The class constants, in points.
    static float blockHeight() { return 50.0f; }
    static float defaultWidth() { return 50.0f; }
    static float tabWidth() { return 8.0f; }

    // A block of frame (0, 0, defaultWidth, blockHeight), resizable, minimum width 20, upper
    // position, opacity 1. Subclasses extend it (their controls, their minimum width).
    PTBlock();
    ~PTBlock() override;

    // Project files: "width", "minWidth", "flipped", "resizable", "position" and "color", written in
    // that order and applied through the setters in that order (see PTBlockCoding.cpp). Subclasses
    // prepend their class name and call these first, then code their own keys.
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
    float minWidth() const { return _minWidth; }
    // Widens the block when the new minimum is above its width.
    void setMinWidth(float minWidth);
    bool resizable() const { return _resizable; }
    void setResizable(bool resizable);
    int32_t position() const { return _position; }
    // Position 1 on a block that does not allow double size throws PTBlockException and changes
    // nothing. Sets the height (100 for position 1, else 50), records the undo, asks for layout.
    virtual void setPosition(int32_t position);
    bool flipped() const { return _flipped; }
    virtual void setFlipped(bool flipped);
    bool selected() const { return _selected; }
    virtual void setSelected(bool selected);
    // Also asks the container to lay out.
    void setHidden(bool hidden) override;
    QColor color() const { return _color; }
    virtual void setColor(const QColor& color);
    float opacity() const { return _opacity; }
    void setOpacity(float opacity);
    QString helpAnchor() const { return _helpAnchor; }
    void setHelpAnchor(const QString& anchor) { _helpAnchor = anchor; }
    // The blocks of a drag that started on this block, while it runs; empty otherwise.
    const std::vector<std::shared_ptr<PTBlock>>& draggingBlocks() const { return _draggingBlocks; }
    void setDraggingBlocks(std::vector<std::shared_ptr<PTBlock>> blocks) { _draggingBlocks = std::move(blocks); }

    // --- Drag source -----------------------------------------------------------------------------
    // Inside the program, the container's dragOperationForSubBlock() when the superview is a block
    // container; otherwise (and for any destination outside the program) nothing.
    unsigned draggingSourceOperationMaskForLocal(bool isLocal) const override;
    bool ignoreModifierKeysWhileDragging() const override { return false; }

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
    using View::setFrameSize;
    void setFrameOrigin(const Point& origin, bool animate);
    void setFrameSize(const Size& size, bool animate);
    void removeFromSuperviewWithAnimation(bool animate);
    void setHidden(bool hide, bool animate);
    Point frameOriginAfterAnimation() const;
    virtual Size frameSizeAfterAnimation() const;
    bool visibleAfterAnimation() const;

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
    // Replaces the cached picture by a new image() and clears the stale flag.
    virtual void recacheImage();
    const QImage& cachedImage() const { return _cachedImage; }
    // A picture of the block at its current size, taken of a visible copy without cache, its child
    // widgets included.
    virtual QImage image() const;

    // The background image stretched under every block.
    static const QImage& backgroundImage();

protected:
    // Copying: newInstance() makes an object of the same class by its default constructor;
    // copyStateTo() gives it this block's state. Subclasses override both (calling the base's
    // copyStateTo() first).
    virtual std::shared_ptr<PTBlock> newInstance() const;
    virtual void copyStateTo(PTBlock& copy) const;

    void drawRect(QPainter& painter, const Rect& dirtyRect) override;

    // Registers an undo closure against this block; it keeps the block alive.
    void registerUndoAction(std::function<void(PTBlock&)> action);
    void handOver(const PTAnimationDictionary& dictionary);
    void askContainerToLayOut();

private:
    float _minWidth = 20.0f;
    bool _flipped = false;
    bool _resizable = true;
    int32_t _position = 0;
    QColor _color;
    float _opacity = 1.0f;
    QString _helpAnchor;
    bool _selected = false;
    std::vector<std::shared_ptr<PTBlock>> _draggingBlocks;
    bool _usesCachedImage = false;
    QImage _cachedImage;
    bool _needsToUpdateCache = false;
};
