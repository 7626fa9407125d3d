#pragma once
// PTRandomBlock: a stretch of noise. The block keeps 200 random nodes in -1 to 1, drawn when it is
// made; its randomness (0 to 1, set by a slider on the block) chooses how many of them are used,
// from 2 (a slow wobble) to 200 (rough noise). Above or below the middle line it uses the nodes'
// magnitudes (negated below); across it (position 1) their signed values, like a waveform. Copies
// carry the same nodes, so every block dragged out of a toolbox sounds like the toolbox's.
//
// Threads: main thread only.

#include <QPainterPath>
#include <vector>

#include "blocks/PTBlock.h"

class QAbstractButton;
class QSlider;
class WidgetView;

class PTRandomBlock : public PTBlock {
    Q_OBJECT

public:
    static constexpr int nodeTotal = PTRandomBlockModel::nodeTotal;
    // The slider's steps over the randomness 0 to 1.
    static constexpr int sliderSteps = 1000;

    // 300 wide, minimum width 55, randomness 0.2, 200 fresh nodes.
    PTRandomBlock();

    // Replaces all nodes by new ones from rand() and asks for redisplay. Records no undo.
    void randomize();
    const std::vector<double>& nodes() const { return randomModel().nodes(); }
    // The stored nodes of a decoded block.
    void setNodes(std::vector<double> nodes);

    float randomness() const { return randomModel().randomness(); }
    // Names the undo step ("PTChangeRandomnessUndoActionName"), records the former value, moves the
    // slider. The current value does nothing.
    void setRandomness(float randomness);
    // randomness * 198 + 2 in single precision, truncated (0 for a negative result).
    uint32_t nodeCount() const;

    // The outline through the nodes in use: about the middle of the block in position 1, else their
    // magnitudes from the bottom edge.
    QPainterPath path() const;
    void draw(QPainter& painter) override;
    bool allowsDoubleSize() const override { return true; }

    // The base's values, then the nodes and the randomness.
    void applyModel(const PTBlockModel& model) override;

    QSlider* slider() const;
    QAbstractButton* helpButton() const;

protected:
    std::shared_ptr<PTBlock> newInstance() const override { return std::make_shared<PTRandomBlock>(); }
    void copyStateTo(PTBlock& copy) const override;
    bool faceOutline(QPainterPath& outline) const override;

private:
    void createSliderAndHelpButton();
    // The nodes in use; fewer when a decoded list is shorter than the count asks.
    size_t usedNodeCount() const;
    void changed();

    PTRandomBlockModel& randomModel() const { return static_cast<PTRandomBlockModel&>(mutableModel()); }
    std::shared_ptr<WidgetView> _slider;
    std::shared_ptr<WidgetView> _helpButton;
};
