#pragma once
// What the pages report about their capture of the camera, the microphone and
// the screen, and whether, taken together, the shell should keep the screen
// awake. The reports come from the page side (the engine of this version tells
// the shell nothing when capture stops), so a page can only lie about its own
// share of the inhibition: nothing else is decided from them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel {

// The console line the capture watch writes: mark, frame id, live tracks.
inline constexpr std::string_view kCaptureReportPrefix = "\x01vantrel:capture ";
inline constexpr std::size_t kMaxCaptureFrameIdBytes = 32;
// A page that invents frames does not grow the shell's memory without end.
inline constexpr std::size_t kMaxCaptureFrames = 256;

struct CaptureReport {
  std::string frame;  // [0-9a-z], 1 to kMaxCaptureFrameIdBytes
  int liveTracks = 0;
};

// "<prefix><frame> <count>" with count 0..99999; anything else is not a report.
std::optional<CaptureReport> ParseCaptureReport(std::string_view message);

// Live tracks per (page, frame). Active while any frame of any page has one.
class CaptureTracker {
 public:
  // True when the answer of Active() changed.
  bool Report(std::uintptr_t page, const CaptureReport& report);
  bool ForgetPage(std::uintptr_t page);
  bool Active() const { return !m_live.empty(); }

 private:
  std::map<std::pair<std::uintptr_t, std::string>, int> m_live;
};

}  // namespace vantrel
