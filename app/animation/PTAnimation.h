#pragma once
// PTAnimation: one animation, described by a dictionary under fixed keys and stepped by the animator
// (PTAnimator) with the current time. The base interpolates nothing; PTViewAnimation moves and
// resizes a view. Main thread only.

#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "platform/Geometry.h"
#include "platform/View.h"

Q_DECLARE_METATYPE(Point)
Q_DECLARE_METATYPE(Size)

// The parameters of an animation: keys below, values as QVariant (the target as View*, points as
// Point, sizes as Size, flags as bool, the duration as float seconds).
using PTAnimationDictionary = QVariantMap;

inline const QString PTAnimationTargetKey = QStringLiteral("PTAnimationTargetKey");
inline const QString PTAnimationDurationKey = QStringLiteral("PTAnimationDurationKey");
inline const QString PTViewAnimationEndOriginKey = QStringLiteral("PTViewAnimationEndOriginKey");
inline const QString PTViewAnimationEndSizeKey = QStringLiteral("PTViewAnimationEndSizeKey");
inline const QString PTViewAnimationFinalSizeKey = QStringLiteral("PTViewAnimationFinalSizeKey");
inline const QString PTViewAnimationHiddenStatusAtEndKey = QStringLiteral("PTViewAnimationHiddenStatusAtEndKey");
inline const QString PTViewAnimationRemoveAtEndKey = QStringLiteral("PTViewAnimationRemoveAtEndKey");

// Duration of an animation whose dictionary names none, in seconds.
inline constexpr float PTAnimationDefaultDuration = 0.2f;

class PTAnimation {
public:
    explicit PTAnimation(const PTAnimationDictionary& dictionary);
    virtual ~PTAnimation();
    PTAnimation(const PTAnimation&) = delete;
    PTAnimation& operator=(const PTAnimation&) = delete;

    const PTAnimationDictionary& animationDictionary() const { return _animationDictionary; }
    // The view under PTAnimationTargetKey; null when there is none or it has been destroyed.
    View* target() const { return _target.data(); }
    // The identity the animator files the animation under (stays valid as a key after the view goes).
    const View* targetKey() const { return _targetKey; }
    float duration() const;

    // One step at time now (monotonic seconds): the first step starts the clock. Answers whether the
    // animation goes on; the last step animates with exactly the duration, then concludes.
    virtual bool makeProgressWithCurrentDate(double now);
    // The last step with exactly the duration, then the end, at once, whatever the clock says.
    void finish();
    // Hooks for subclasses; nothing here.
    virtual void animateWithTimeIndex(float timeIndex);
    virtual void concludeAnimation();

    bool started() const { return _startDate.has_value(); }

private:
    PTAnimationDictionary _animationDictionary;
    std::optional<double> _startDate;
    QPointer<View> _target;
    const View* _targetKey = nullptr;
};

// Helpers to box and unbox the dictionary's values.
inline QVariant ptVariant(const Point& p) { return QVariant::fromValue(p); }
inline QVariant ptVariant(const Size& s) { return QVariant::fromValue(s); }
inline QVariant ptVariant(View* v) { return QVariant::fromValue(v); }
