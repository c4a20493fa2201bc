#pragma once
// The exit event: a named, cross-process object that the launcher creates and
// waits on. The shell only opens an existing one, signals it once and lets go.
// On Linux it is a POSIX named semaphore "/" + user id; a Windows build would
// put OpenEventA/SetEvent/CloseHandle behind the same call.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Longest user id that still names a semaphore ("/" + id within NAME_MAX - 4).
inline constexpr std::size_t kMaxExitEventIdLength = 251;

// The platform name of the event for a user id, or nothing when the id cannot
// name one (empty, containing '/' or NUL, or too long).
std::optional<std::string> ExitEventName(std::string_view userId);

enum class ExitEventResult { Signalled, NoSuchEvent, InvalidName, Failed };

// Opens the event named by the user id without creating it, signals it, closes it.
ExitEventResult SignalExitEvent(std::string_view userId);

}  // namespace vantrel
