/*
 * Scales a clamped fraction to 0..STEPS for the bar, so 0.4567 shows as 457, and draws NaN as
 * empty while storing it unchanged.
 */
#include "app/fraction_bar.h"

#include <algorithm>
#include <cmath>

namespace lorvane::app
{

FractionBar::FractionBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, STEPS);
    setValue(0);
    setTextVisible(false);
}

void FractionBar::set_fraction(double fraction)
{
    fraction_ = fraction;
    const double shown = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    setValue(static_cast<int>(std::lround(shown * STEPS)));
}

} // namespace lorvane::app
