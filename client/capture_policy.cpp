/*
 * Builds origin strings in the engine's form and decides, by exact comparison of such strings,
 * whether a display share may go ahead.
 */
#include "client/capture_policy.h"

#include <algorithm>
#include <cctype>

namespace vantrel {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

int DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

// A tuple origin: a scheme, "://" and, but for files, a host.
bool IsTupleOrigin(std::string_view origin) {
  const auto mark = origin.find("://");
  // An opaque origin's "null" has no mark and fails here, so two equal "null" strings do not pass
  // as a match.
  if (mark == std::string_view::npos || mark == 0) return false;
  return origin.size() > mark + 3 || origin.substr(0, mark) == "file";
}

}  // namespace

std::string SerializedOrigin(std::string_view scheme, std::string_view host, int port) {
  const std::string s = Lower(scheme);
  if (s == "file") return "file://";
  if (host.empty() || (s != "http" && s != "https" && s != "ws" && s != "wss")) return "null";
  std::string out = s + "://";
  const bool ipv6 = host.find(':') != std::string_view::npos && host.front() != '[';
  out += ipv6 ? "[" + Lower(host) + "]" : Lower(host);
  if (port >= 0 && port != DefaultPort(s)) out += ":" + std::to_string(port);
  return out;
}

bool MayCaptureDisplay(std::string_view asker, std::string_view socketOrigin, const std::vector<CaptureFrame>& frames) {
  // An opaque origin (a sandboxed frame, data:) names no frame at all.
  if (!IsTupleOrigin(asker) || socketOrigin != asker) return false;
  for (const CaptureFrame& frame : frames) {
    // One frame must meet all three: an allowed frame and an activated one of the same origin do
    // not add up.
    if (frame.origin == asker && frame.allowed && frame.activated) return true;
  }
  return false;
}

}  // namespace vantrel
