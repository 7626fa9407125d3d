#pragma once
// Words for a block, as assistive technology reads them and as the clipboard's plain text gives
// them to other programs: the kind ("Sine block") and what defines it ("rising from 0.2 to 0.9,
// upper half, 50 points wide").
//
// Threads: any (reads the model only).

#include <QString>

#include "model/PTBlockModel.h"

// "Sine block", "Line block", "Random block", "Loop block", "Fade block", "Sound block", "Block".
QString blockKindName(const PTBlockModel& model);
// The kind's own values, then the half it stands in and its width in points.
QString blockValueDescription(const PTBlockModel& model);
// "<kind>, <values>".
QString blockDescription(const PTBlockModel& model);
