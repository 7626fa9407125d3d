#pragma once
// A slider for a fraction from 0 to 1 moved in whole steps (the randomness of a random block, the
// levels of a fade block): to assistive technology its value is the fraction the block speaks of
// (0.2), not the step count (200). Main thread only.

#include <QSlider>

class FractionSlider : public QSlider {
    Q_OBJECT

public:
    // Steps from 0 to steps (at least 1); the fraction is value() / steps.
    explicit FractionSlider(Qt::Orientation orientation, int steps, QWidget* parent = nullptr);

    int steps() const { return maximum(); }
    double fraction() const { return double(value()) / double(steps()); }
    // The nearest step.
    void setFraction(double fraction);
};
