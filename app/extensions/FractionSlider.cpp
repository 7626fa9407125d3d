/*
 * Lets assistive technology read and set an integer slider as a fraction from 0 to 1. The first
 * slider built registers a factory with Qt, which calls it when an accessible interface is wanted;
 * the object made there keeps no value and goes through the slider's own fraction and steps.
 */
#include "extensions/FractionSlider.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <algorithm>
#include <cmath>

namespace {

class FractionSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit FractionSliderAccessible(FractionSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider) {}

    FractionSlider* slider() const { return static_cast<FractionSlider*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The caller gets a bare void pointer, so the cast must pick the value interface's own
        // base part of this object.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(slider()->fraction(), 'g', 3);
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return slider()->fraction(); }
    void setCurrentValue(const QVariant& value) override { slider()->setFraction(value.toDouble()); }
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0 / slider()->steps(); }
};

QAccessibleInterface* fractionSliderFactory(const QString&, QObject* object) {
    if (auto* slider = qobject_cast<FractionSlider*>(object)) return new FractionSliderAccessible(slider);
    return nullptr;
}

} // namespace

FractionSlider::FractionSlider(Qt::Orientation orientation, int steps, QWidget* parent)
    : QSlider(orientation, parent) {
    static const bool installed = (QAccessible::installFactory(fractionSliderFactory), true);
    (void)installed;
    // At least one step keeps fraction() from dividing by zero.
    setRange(0, std::max(steps, 1));
}

void FractionSlider::setFraction(double fraction) {
    // Clamped, then rounded: with 1000 steps 0.2 gives 200, and 1.5 gives 1000.
    setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * steps())));
}
