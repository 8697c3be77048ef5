#pragma once

#include <QProgressBar>

namespace lorvane::app
{

// A progress bar that holds a fraction (0.0 empty, 1.0 full). The fraction is kept as given, also
// above 1 or below 0; the bar draws it clamped to empty..full.
class FractionBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit FractionBar(QWidget* parent = nullptr);

    void set_fraction(double fraction);
    double fraction() const { return fraction_; }

    static constexpr int STEPS = 1000;

private:
    double fraction_ = 0.0;
};

} // namespace lorvane::app
