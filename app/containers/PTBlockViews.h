#pragma once
// Views made from block models: the view of each model's kind, given the model's values through its
// setters (PTBlock::applyModel), inner blocks and all. This is how an opened project, a sound taken
// apart and a created sound's lists become blocks in a window.
//
// Threads: main thread only.

#include <memory>

#include "blocks/PTBlockArray.h"
#include "model/PTBlockModel.h"

// A new view of the model's kind holding a copy of its values.
std::shared_ptr<PTBlock> makeBlockView(const PTBlockModel& model);
PTBlockArray makeBlockViews(const PTBlockModelList& models);
