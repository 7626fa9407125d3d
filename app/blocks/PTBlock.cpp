#include "blocks/PTBlock.h"

#include <QAccessible>
#include <cxxabi.h>
#include <typeinfo>

#include "animation/PTAnimator.h"
#include "animation/PTViewAnimation.h"
#include "blocks/PTBlockContainerBase.h"
#include "blocks/PTBlockDescription.h"
#include "platform/HelpManager.h"
#include "platform/LocalizedStrings.h"

PTBlock::PTBlock() : PTBlock(std::make_shared<PTBlockModel>()) {}

PTBlock::PTBlock(std::shared_ptr<PTBlockModel> model)
    : View(Rect(0, 0, defaultWidth(), blockHeight())), _model(std::move(model)) {
    // A new block takes its place through the setters, the model starting from nothing set.
    _model->setPosition(0);
    // A model passed in does not keep its position, width, resizable flag or minimum width: the
    // constructor sets them to those of a new block.
    _model->setWidthUnchecked(defaultWidth());
    setResizable(true);
    setMinWidth(20.0f);
    // Virtual calls made during construction reach PTBlock's own versions, not those of a derived
    // class.
    setPosition(PTBlockPositionUpper);
    _opacity = 1.0f;
    setMouseTracking(true); // for the resize cursor over the tab
}

PTBlock::~PTBlock() = default;

std::shared_ptr<PTBlock> PTBlock::initWithFrame(const Rect&) {
    throw PTBlockException(QStringLiteral("initWithFrame: is hidden. Use init instead."));
}

// ---- Setters -------------------------------------------------------------------------------------

void PTBlock::setWidth(float w) {
    // Comparing first also keeps an unchanged width from leaving an undo step.
    if (w == width()) return;
    // A width below the minimum is raised to it: with a minimum of 20, asking for 5 sets 20. The
    // second call cannot come back here, since the minimum is not above itself.
    if (minWidth() > w) {
        setWidth(minWidth());
        return;
    }
    // Must run before the change, because it records the width the block has now.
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
    // Takes back the model's own widening until the view follows. With a width of 50 and a new
    // minimum of 80, the model returns to 50, and setWidth(80) then changes both and records 50
    // for undo.
    mutableModel().setWidthUnchecked(width());
    if (m > width()) setWidth(m);
}

void PTBlock::setResizable(bool r) {
    if (r == resizable()) return;
    mutableModel().setResizable(r);
    // A resize cursor left over the tab would otherwise stay on a block that can no longer be
    // resized.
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
    // The container lays out its blocks again at once; the animated form is the overload with two
    // arguments.
    askContainerToLayOut();
}

void PTBlock::setColor(const QColor& c) {
    _color = c;
    // The colour is kept twice: as a QColor for the view and as an archive colour in the model.
    mutableModel().setColor(archiveColorOf(c));
    setNeedsDisplay();
}

// Below 1 the block is drawn from its cached picture, see drawRect.
void PTBlock::setOpacity(float o) {
    if (o == _opacity) return;
    _opacity = o;
    setNeedsDisplay();
}

void PTBlock::askContainerToLayOut() {
    if (PTBlockContainerBase* c = container()) c->layoutBlocksAndSetNeedsDisplay();
}

// Goes through model() so that the synthesizer is made from a model holding the view's present
// width.
std::shared_ptr<PTSynthesizer> PTBlock::synthesizerWithSampleCount(uint32_t sampleCount) const {
    return model().synthesizerWithSampleCount(sampleCount);
}

// ---- Identity and copying ------------------------------------------------------------------------

QString PTBlock::description() const {
    // typeid on the object itself gives the class it was made as, so a derived block reports its
    // own name.
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString className = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    // The demangled text is allocated with malloc and has been copied into className by now; free
    // accepts null when demangling failed.
    std::free(demangled);
    return QString::asprintf("<%s: %p width=%f hidden=%d", className.toUtf8().constData(),
                             static_cast<const void*>(this), double(width()), isHidden() ? 1 : 0);
}

// Makes an empty block through newInstance and then fills it with copyStateTo.
std::shared_ptr<PTBlock> PTBlock::copy() const {
    std::shared_ptr<PTBlock> c = newInstance();
    copyStateTo(*c);
    return c;
}

std::shared_ptr<PTBlock> PTBlock::newInstance() const { return std::make_shared<PTBlock>(); }

// Copies through the setters, so their rules apply to the copy too; a width below the copy's
// minimum is raised. Opacity is left out, and image() depends on that: a copy with an opacity
// below 1 would draw from its own cached picture.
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

// Walks the whole chain of superviews and keeps the last container met, which is the outermost
// one; null when the block is in none. Unlike container(), it looks past the direct superview.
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
            if (size != d.constEnd()) PTBlock::setFrameSize(size->value<Size>()); // the model takes its real width back too
        }
    registerUndoForRemoval();
    // The container's reference goes with the removal; ours lasts until didRemoveBlock is done.
    std::shared_ptr<View> keep = sharedView();
    View::removeFromSuperview();
    if (c) c->didRemoveBlock(this);
}

void PTBlock::showHelp() {
    HelpManager::openHelpAnchor(_helpAnchor, infoDictionaryValue("CFBundleHelpBookName"));
}

// Null when the drag does not come from a block.
PTBlock* sourceBlock(const DraggingInfo& info) { return qobject_cast<PTBlock*>(info.draggingSource()); }
