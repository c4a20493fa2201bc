// Input: a console line of a page, then a sequence of reports for a tracker.

#include <fuzzer/FuzzedDataProvider.h>

#include <set>
#include <string>

#include "client/capture_report.h"
#include "tests/fuzz/fuzz_check.h"

using namespace vantrel;

// The first string drawn goes to the parser; the bytes left over drive the tracker and a reference
// set in lockstep, compared after each step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string line = input.ConsumeRandomLengthString();
  if (const auto report = ParseCaptureReport(line)) {
    FUZZ_CHECK(!report->frame.empty() && report->frame.size() <= kMaxCaptureFrameIdBytes);
    FUZZ_CHECK(report->liveTracks >= 0 && report->liveTracks <= 99999);
    // The frame id must sit in the line right after the prefix, with a space ending it.
    FUZZ_CHECK(line.starts_with(std::string(kCaptureReportPrefix) + report->frame + " "));
  }

  // Against a plain model: active exactly while some kept (page, frame) has live tracks.
  CaptureTracker tracker;
  std::set<std::pair<std::uintptr_t, std::string>> live;
  while (input.remaining_bytes() > 0) {
    const std::uintptr_t page = input.ConsumeIntegralInRange<std::uintptr_t>(0, 3);
    // About one step in ten forgets a page, so live frames can pile up between. Once the bytes run
    // out this draws 0, so a lone last byte picks a page to forget.
    if (input.ConsumeIntegralInRange<int>(0, 9) == 0) {
      const bool was = !live.empty();
      std::erase_if(live, [page](const auto& key) { return key.first == page; });
      FUZZ_CHECK(tracker.ForgetPage(page) == (was != !live.empty()));
    } else {
      CaptureReport report{std::to_string(input.ConsumeIntegralInRange<int>(0, 400)),
                           input.ConsumeIntegralInRange<int>(0, 2)};
      const bool was = !live.empty();
      const auto key = std::make_pair(page, report.frame);
      // Zero tracks removes the key even at the cap; a new key at the cap is ignored.
      if (report.liveTracks == 0) live.erase(key);
      else if (live.size() < kMaxCaptureFrames) live.insert(key);
      // Report returns whether activity flipped: a second live frame gives false, removing the
      // last one true.
      FUZZ_CHECK(tracker.Report(page, report) == (was != !live.empty()));
    }
    FUZZ_CHECK(tracker.Active() == !live.empty());
  }
  return 0;
}
