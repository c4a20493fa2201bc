/*
 * Parses capture lines strictly and keeps a map of the frames with live tracks. A zero count
 * removes its entry, so a map that is not empty means capture is active; both changing methods
 * compare that state before and after and return whether it flipped.
 */
#include "client/capture_report.h"

namespace vantrel {

std::optional<CaptureReport> ParseCaptureReport(std::string_view message) {
  if (message.substr(0, kCaptureReportPrefix.size()) != kCaptureReportPrefix) return std::nullopt;
  message.remove_prefix(kCaptureReportPrefix.size());
  const std::size_t space = message.find(' ');
  if (space == std::string_view::npos || space == 0 || space > kMaxCaptureFrameIdBytes) return std::nullopt;
  CaptureReport report;
  for (const char c : message.substr(0, space)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return std::nullopt;
  }
  report.frame = std::string(message.substr(0, space));
  const std::string_view count = message.substr(space + 1);
  // Five digits at most, so the sum built below stays within int.
  if (count.empty() || count.size() > 5) return std::nullopt;
  for (const char c : count) {
    if (c < '0' || c > '9') return std::nullopt;
    report.liveTracks = report.liveTracks * 10 + (c - '0');
  }
  return report;
}

bool CaptureTracker::Report(std::uintptr_t page, const CaptureReport& report) {
  const bool was = Active();
  auto key = std::make_pair(page, report.frame);
  if (report.liveTracks == 0) {
    m_live.erase(key);
  } else if (auto it = m_live.find(key); it != m_live.end()) {
    it->second = report.liveTracks;
  } else if (m_live.size() < kMaxCaptureFrames) {
    // When the map is full a new frame is dropped, while known ones can still change or end.
    m_live.emplace(std::move(key), report.liveTracks);
  }
  return was != Active();
}

bool CaptureTracker::ForgetPage(std::uintptr_t page) {
  const bool was = Active();
  for (auto it = m_live.begin(); it != m_live.end();) {
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
    it = it->first.first == page ? m_live.erase(it) : std::next(it);
  }
  return was != Active();
}

}  // namespace vantrel
