// Blocks in project files go through their models: the keys are the model's (model/PTBlockModel.h);
// a view reads a model of its own kind and takes its values through its setters.
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "blocks/PTBlock.h"

#include <algorithm>

std::optional<ArchiveColor> archiveColorOf(const QColor& color) {
    if (!color.isValid()) return std::nullopt;
    QColor rgb = color.toRgb();
    return ArchiveColor{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QColor qColorOf(const std::optional<ArchiveColor>& color) {
    if (!color) return QColor();
    auto unit = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(color->red), unit(color->green), unit(color->blue), unit(color->alpha));
}

QStringList PTBlock::archiveClassNames() const { return _model->archiveClassNames(); }

void PTBlock::encodeWithCoder(KeyedArchiver& coder) const { model().encodeWithCoder(coder); }

void PTBlock::initWithCoder(KeyedUnarchiver& coder) {
    std::shared_ptr<PTBlockModel> read = _model->clone();
    // A plain view that takes both halves of a canvas reads a model that does.
    read->setAllowsDoubleSize(allowsDoubleSize());
    read->initWithCoder(coder);
    applyModel(*read);
}

void PTBlock::applyModel(const PTBlockModel& m) {
    setWidth(m.width());
    setMinWidth(m.minWidth());
    setFlipped(m.flipped());
    setResizable(m.resizable());
    setPosition(m.position());
    setColor(qColorOf(m.color()));
    setLocked(m.locked());
}
