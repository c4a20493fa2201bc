/*
 * Replays lists of fault times against a fresh RendererFaults and checks when it gives up on a
 * page. The times are passed in, so ten minutes of faults take no real waiting.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "client/renderer_faults.h"

using vantrel::RendererFaults;

struct FaultsCase {
  const char* name;
  std::vector<int> atMs;  // faults of one page, in order
  bool givenUp;           // after the last of them
};

void PrintTo(const FaultsCase& c, std::ostream* os) { *os << c.name; }

class RendererFaultsRule : public ::testing::TestWithParam<FaultsCase> {};

TEST_P(RendererFaultsRule, ThreeWithinTenSecondsAndThePageGetsNoRendererAgain) {
  const auto& c = GetParam();
  RendererFaults faults;
  // An arbitrary zero point; only the distances between faults matter.
  const RendererFaults::Clock::time_point start{};
  bool givenUp = false;
  // Only the answer to the last fault is kept, and GivenUp must then agree with it.
  for (const int ms : c.atMs) givenUp = faults.Record(start + std::chrono::milliseconds(ms));
  EXPECT_EQ(givenUp, c.givenUp);
  EXPECT_EQ(faults.GivenUp(), c.givenUp);
}

// The window is half open: a third fault 9999 ms after the first counts, one at 10000 does not. In
// the ageing row the nearest three faults span 11000 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, RendererFaultsRule,
    ::testing::Values(FaultsCase{"OneFaultGetsTheErrorPage", {0}, false},
                      FaultsCase{"TwoFaultsGetTheErrorPage", {0, 100}, false},
                      FaultsCase{"ThreeAtStartGiveUp", {0, 20, 40}, true},
                      FaultsCase{"ThirdJustInsideTheWindow", {0, 5000, 9999}, true},
                      FaultsCase{"ThirdJustOutsideTheWindow", {0, 5000, 10000}, false},
                      FaultsCase{"SpreadOverMinutesNeverGiveUp", {0, 6000, 12000, 18000, 24000}, false},
                      FaultsCase{"OldFaultsAgeOut", {0, 1000, 11000, 12000}, false},
                      FaultsCase{"GivenUpStaysGivenUp", {0, 10, 20, 600000}, true}),
    [](const ::testing::TestParamInfo<FaultsCase>& info) { return std::string(info.param.name); });
