/*
 * Checks how a requested popup rectangle is fitted to the available screen area. Each row of the
 * table passes through one parameterised test, which compares the whole optional placement, so
 * size, position and refusal are checked together.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/popup_geometry.h"

using namespace vantrel;

namespace {

struct FitCase {
  const char* name;
  Rect requested;
  Rect available;
  // Two levels of optional: nullopt here means no popup at all, while a placement whose position
  // is nullopt has a size but leaves the position open.
  std::optional<PopupPlacement> want;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class PopupFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(PopupFit, KeepsTheWindowOnTheAvailableArea) {
  const auto& c = GetParam();
  EXPECT_EQ(FitPopup(c.requested, c.available), c.want);
}

using Pos = std::pair<int, int>;
constexpr Rect kScreen{0, 0, 1280, 1024};
// A second screen to the right, with a panel along its top.
constexpr Rect kRightScreen{1280, 30, 1920, 1050};

// The size is cut first, then the position is moved inside. At 1200,1000 a 400 by 300 window would
// pass both edges, so it goes to 1280 - 400 = 880 and 1024 - 300 = 724. A requested 0,0 counts as
// no position, but one nonzero coordinate is enough to make both count.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopupFit,
    ::testing::Values(
        FitCase{"SizeOnly", {0, 0, 400, 300}, kScreen, PopupPlacement{400, 300, std::nullopt}},
        FitCase{"SizeAndPosition", {50, 60, 400, 300}, kScreen, PopupPlacement{400, 300, Pos{50, 60}}},
        FitCase{"LargerThanTheScreen", {0, 0, 5000, 5000}, kScreen, PopupPlacement{1280, 1024, std::nullopt}},
        FitCase{"PastTheRightAndBottomEdges", {1200, 1000, 400, 300}, kScreen, PopupPlacement{400, 300, Pos{880, 724}}},
        FitCase{"BeforeTheLeftAndTopEdges", {-500, -20, 400, 300}, kScreen, PopupPlacement{400, 300, Pos{0, 0}}},
        FitCase{"WideAndPlacedFarRight", {9000, 10, 3000, 300}, kScreen, PopupPlacement{1280, 300, Pos{0, 10}}},
        FitCase{"OnlyOneCoordinateGiven", {0, 200, 400, 300}, kScreen, PopupPlacement{400, 300, Pos{0, 200}}},
        FitCase{"SecondScreenWithPanel", {1300, 0, 400, 300}, kRightScreen, PopupPlacement{400, 300, Pos{1300, 30}}},
        FitCase{"SecondScreenTooTall", {0, 0, 400, 2000}, kRightScreen, PopupPlacement{400, 1050, std::nullopt}},
        FitCase{"EmptyWidth", {10, 10, 0, 300}, kScreen, std::nullopt},
        FitCase{"NegativeHeight", {10, 10, 400, -1}, kScreen, std::nullopt},
        FitCase{"NoScreen", {10, 10, 400, 300}, Rect{}, std::nullopt}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

}  // namespace
