#include "containers/PTBlockViews.h"

#include "blocks/PTCurveBlock.h"
#include "blocks/PTRandomBlock.h"
#include "containers/PTFadeBlock.h"
#include "containers/PTLoopBlock.h"
#include "containers/PTSoundBlock.h"

namespace {

std::shared_ptr<PTBlock> newViewFor(const PTBlockModel& model) {
    if (dynamic_cast<const PTLineBlockModel*>(&model)) return std::make_shared<PTLineBlock>();
    if (dynamic_cast<const PTSineBlockModel*>(&model)) return std::make_shared<PTSineBlock>();
    if (dynamic_cast<const PTCurveBlockModel*>(&model)) return std::make_shared<PTCurveBlock>();
    if (dynamic_cast<const PTRandomBlockModel*>(&model)) return std::make_shared<PTRandomBlock>();
    if (dynamic_cast<const PTLoopBlockModel*>(&model)) return std::make_shared<PTLoopBlock>();
    if (dynamic_cast<const PTFadeBlockModel*>(&model)) return std::make_shared<PTFadeBlock>();
    if (dynamic_cast<const PTSoundBlockModel*>(&model)) return std::make_shared<PTSoundBlock>();
    if (dynamic_cast<const PTContainerBlockModel*>(&model) || dynamic_cast<const PTPlaceholderBlockModel*>(&model))
        throw PTBlockException(QStringLiteral("no block shows this model"));
    return std::make_shared<PTBlock>();
}

} // namespace

std::shared_ptr<PTBlock> makeBlockView(const PTBlockModel& model) {
    std::shared_ptr<PTBlock> view = newViewFor(model);
    view->applyModel(model);
    return view;
}

PTBlockArray makeBlockViews(const PTBlockModelList& models) {
    PTBlockArray views;
    views.reserve(models.size());
    for (const auto& model : models) {
        // A drag's placeholder is no content: one caught in a list taken while a drag was under
        // way (a sound created then, a block copied with a drag inside it) shows as nothing.
        if (dynamic_cast<const PTPlaceholderBlockModel*>(model.get())) continue;
        views.push_back(makeBlockView(*model));
    }
    return views;
}
