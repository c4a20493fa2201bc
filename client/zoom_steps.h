#pragma once
// The zoom levels of the call window: Chromium's steps, from 25 % to 500 %.

#include <array>

namespace vantrel {

inline constexpr std::array<double, 17> kZoomFactors = {
    0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};

enum class ZoomStep { In, Out, Reset };

// The level after one step from `current`: the next of the steps above or
// below it (a level between two steps goes to the nearer one in that
// direction), the same at either end, 1.0 for Reset.
double NextZoomFactor(double current, ZoomStep step);

}  // namespace vantrel
