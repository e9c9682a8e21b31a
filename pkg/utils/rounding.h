// The one rounding rule of the reports' amounts.
#pragma once

#include <cmath>

namespace tarvik::utils {

// Whole units, halves away from zero (2.5 → 3, -2.5 → -3), as the regulators'
// spreadsheets round amounts.
inline double RoundHalfAway(double v) { return std::round(v); }

// The same rule to hundredths, for percentages and amounts shown with cents.
inline double RoundCents(double v) { return std::round(v * 100) / 100; }

}  // namespace tarvik::utils
