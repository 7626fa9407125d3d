#pragma once
// The mini "?" button that blocks with controls carry (random, loop, fade and sound blocks): it
// opens the help book at the block's help anchor. Main thread only.

#include <QString>
#include <functional>
#include <memory>

#include "platform/Geometry.h"

class PTBlock;
class WidgetView;

// Sets the block's help anchor and adds a help button to it, sticking to the bottom left (flexible
// right and top margins), with its left edge at place(button width) and its bottom at y.
std::shared_ptr<WidgetView> addBlockHelpButton(PTBlock& block, const QString& anchor, const QString& toolTip,
                                               const std::function<float(float)>& place, float y = 0.0f);
