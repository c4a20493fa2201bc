/*
 * Turns a user id into a semaphore name, or refuses it.
 */
#include "window/exit_event.h"

namespace vantrel {

std::optional<std::string> ExitEventName(std::string_view userId) {
  if (userId.empty() || userId.size() > kMaxExitEventIdLength) return std::nullopt;
  if (userId.find('/') != std::string_view::npos) return std::nullopt;
  // A NUL would end the name early at c_str(), and another event would be opened.
  if (userId.find('\0') != std::string_view::npos) return std::nullopt;
  return "/" + std::string(userId);
}

}  // namespace vantrel
