#include <gtest/gtest.h>

#include <string>

#include "client/capture_report.h"

using namespace vantrel;

namespace {
std::string Line(const std::string& rest) { return std::string(kCaptureReportPrefix) + rest; }
}  // namespace

TEST(CaptureReport, ReadsFrameAndCount) {
  const auto report = ParseCaptureReport(Line("k3x9 2"));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->frame, "k3x9");
  EXPECT_EQ(report->liveTracks, 2);
  EXPECT_EQ(ParseCaptureReport(Line("a 0"))->liveTracks, 0);
}

TEST(CaptureReport, AnythingElseIsAnOrdinaryConsoleLine) {
  for (const std::string& line :
       {std::string("hello"), std::string("vantrel:capture a 1"), Line(""), Line("a"), Line("a "),
        Line(" 1"), Line("A 1"), Line("a-b 1"), Line("a 1 "), Line("a -1"), Line("a 1x"), Line("a 123456"),
        Line(std::string(kMaxCaptureFrameIdBytes + 1, 'f') + " 1")}) {
    EXPECT_FALSE(ParseCaptureReport(line)) << line;
  }
}

TEST(CaptureTracker, ActiveWhileAnyFrameOfAnyPageCaptures) {
  CaptureTracker tracker;
  EXPECT_TRUE(tracker.Report(1, {"main", 2}));    // starts
  EXPECT_FALSE(tracker.Report(2, {"popup", 1}));  // already on
  EXPECT_FALSE(tracker.Report(1, {"main", 0}));   // the popup still captures
  EXPECT_TRUE(tracker.Active());
  EXPECT_TRUE(tracker.Report(2, {"popup", 0}));   // stops
  EXPECT_FALSE(tracker.Active());
  EXPECT_FALSE(tracker.Report(1, {"never", 0}));  // a stop of nothing changes nothing
}

TEST(CaptureTracker, APageThatGoesTakesItsFramesWithIt) {
  CaptureTracker tracker;
  tracker.Report(1, {"top", 1});
  tracker.Report(1, {"iframe", 1});
  tracker.Report(2, {"top", 1});
  EXPECT_FALSE(tracker.ForgetPage(1));
  EXPECT_TRUE(tracker.ForgetPage(2));
  EXPECT_FALSE(tracker.Active());
}

TEST(CaptureTracker, InventedFramesAreBounded) {
  CaptureTracker tracker;
  for (std::size_t i = 0; i < kMaxCaptureFrames + 50; ++i) tracker.Report(7, {"f" + std::to_string(i), 1});
  // Frames past the bound are not kept, so stopping those already kept ends it.
  for (std::size_t i = 0; i < kMaxCaptureFrames; ++i) tracker.Report(7, {"f" + std::to_string(i), 0});
  EXPECT_FALSE(tracker.Active());
}
