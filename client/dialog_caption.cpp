/*
 * Chooses a dialog's caption from the window's caption, the origin's host and port, and the
 * fallback, taking the first that is not empty.
 */
#include "client/dialog_caption.h"

namespace vantrel {

namespace {

// "scheme://[user@]host[:port][/path][?query][#fragment]" -> "host[:port]";
// "" for an origin without an authority (file:, data:, about:, opaque).
std::string_view Authority(std::string_view origin) {
  const auto scheme = origin.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = origin.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return rest;
}

}  // namespace

std::string DialogCaption(std::string_view windowCaption, std::string_view origin,
                          std::string_view fallback) {
  if (!windowCaption.empty()) return std::string(windowCaption);
  const std::string_view host = Authority(origin);
  if (!host.empty()) return std::string(host);
  return std::string(fallback);
}

}  // namespace vantrel
