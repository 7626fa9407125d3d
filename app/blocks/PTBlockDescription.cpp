/*
 * Turns a block model into a translated phrase by testing its concrete kind with dynamic_cast. The
 * full description joins the kind's name to its values, which come from small helpers for numbers,
 * courses, inner blocks and halves. Nothing is stored, so each call reads the model as it stands.
 */
#include "blocks/PTBlockDescription.h"

#include <QCoreApplication>
#include <cmath>

#include "synthesis/PTSoundParameters.h"

namespace {

// Free functions have no QObject::tr, so the translation context is fixed here; without a matching
// translation the English text comes back.
QString tr(const char* text) {
    return QCoreApplication::translate("PTBlockDescription", text);
}

QString number(double value) {
    // Three significant digits without trailing zeros: 0.12345 reads 0.123 and 1.0 reads 1.
    return QString::number(value, 'g', 3);
}

// "rising from 0.2 to 0.9", "falling from 1 to 0", "steady at 0.5".
QString course(double left, double right) {
    if (left == right) return tr("steady at %1").arg(number(left));
    return (right > left ? tr("rising from %1 to %2") : tr("falling from %1 to %2"))
        .arg(number(left), number(right));
}

QString innerBlocks(const PTContainerBlockModel& container) {
    const auto count = container.blocks().size();
    if (count == 0) return tr("empty");
    return count == 1 ? tr("1 block inside") : tr("%1 blocks inside").arg(count);
}

QString half(int32_t position) {
    switch (position) {
    case PTBlockModel::Both:
        return tr("both halves");
    case PTBlockModel::Lower:
        return tr("lower half");
    // Any value other than Both and Lower reads as the upper half.
    default:
        return tr("upper half");
    }
}

} // namespace

QString blockKindName(const PTBlockModel& model) {
    // dynamic_cast also matches derived classes, so the sine and line tests stay ahead of the
    // curve test: a kind derived from the curve model would otherwise lose its own name.
    if (dynamic_cast<const PTSineBlockModel*>(&model)) return tr("Sine block");
    if (dynamic_cast<const PTLineBlockModel*>(&model)) return tr("Line block");
    if (dynamic_cast<const PTRandomBlockModel*>(&model)) return tr("Random block");
    if (dynamic_cast<const PTLoopBlockModel*>(&model)) return tr("Loop block");
    if (dynamic_cast<const PTFadeBlockModel*>(&model)) return tr("Fade block");
    if (dynamic_cast<const PTSoundBlockModel*>(&model)) return tr("Sound block");
    if (dynamic_cast<const PTCurveBlockModel*>(&model)) return tr("Curve block");
    return tr("Block");
}

QString blockValueDescription(const PTBlockModel& model) {
    QStringList parts;
    if (auto* curve = dynamic_cast<const PTCurveBlockModel*>(&model)) {
        parts << course(curve->leftValue(), curve->rightValue());
    } else if (auto* random = dynamic_cast<const PTRandomBlockModel*>(&model)) {
        parts << tr("randomness %1").arg(number(random->randomness()));
    } else if (auto* loop = dynamic_cast<const PTLoopBlockModel*>(&model)) {
        parts << tr("repeated %1 times").arg(loop->loopCount()) << innerBlocks(*loop);
    } else if (auto* fade = dynamic_cast<const PTFadeBlockModel*>(&model)) {
        // A fade from 0 to 1 around two blocks starts "rising from 0 to 1, 2 blocks inside".
        parts << course(fade->leftValue(), fade->rightValue()) << innerBlocks(*fade);
    } else if (auto* sound = dynamic_cast<const PTSoundBlockModel*>(&model)) {
        // A sound without a clip adds no length; its half and width still follow.
        if (const auto& clip = sound->audioClip())
            parts << tr("%1 seconds")
                         .arg(number(double(clip->sampleCount()) / PTSoundParameters::samplingRate));
    }
    parts << half(model.position());
    // Rounded to the nearest whole point: 49.6 reads 50.
    parts << tr("%1 points wide").arg(std::lround(model.width()));
    return parts.join(QStringLiteral(", "));
}

QString blockDescription(const PTBlockModel& model) {
    return blockKindName(model) + QStringLiteral(", ") + blockValueDescription(model);
}
