#include <gtest/gtest.h>

#include "client/zoom_steps.h"

using vantrel::NextZoomFactor;
using vantrel::ZoomStep;

struct ZoomCase { double current; ZoomStep step; double want; };
class ZoomSteps : public ::testing::TestWithParam<ZoomCase> {};
TEST_P(ZoomSteps, ChromiumsLevels) {
  const auto& c = GetParam();
  EXPECT_NEAR(NextZoomFactor(c.current, c.step), c.want, 1e-9) << c.current;
}
INSTANTIATE_TEST_SUITE_P(Cases, ZoomSteps, ::testing::Values(
    ZoomCase{1.0, ZoomStep::In, 1.1}, ZoomCase{1.1, ZoomStep::In, 1.25}, ZoomCase{1.0, ZoomStep::Out, 0.9},
    ZoomCase{0.9, ZoomStep::Out, 0.8}, ZoomCase{0.5, ZoomStep::Out, 1.0 / 3.0},
    // a level as the engine gives it back, a hair off the step
    ZoomCase{1.0999999, ZoomStep::In, 1.25}, ZoomCase{1.1000001, ZoomStep::Out, 1.0},
    // between two steps (the engine's own 0.1 increments): the nearer one in that direction
    ZoomCase{1.2, ZoomStep::In, 1.25}, ZoomCase{1.2, ZoomStep::Out, 1.1},
    // the ends hold
    ZoomCase{5.0, ZoomStep::In, 5.0}, ZoomCase{0.25, ZoomStep::Out, 0.25}, ZoomCase{7.0, ZoomStep::Out, 5.0},
    ZoomCase{2.5, ZoomStep::Reset, 1.0}, ZoomCase{0.25, ZoomStep::Reset, 1.0}));
