#pragma once
// Reading the launcher's values from the command line.

#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

inline constexpr std::string_view kRoomIdKey = "----roomID=";
inline constexpr std::string_view kUserIdKey = "----userID=";
inline constexpr std::string_view kValueDelimiter = " ";

// The command line as the launcher's side sees it: program path and arguments
// joined by single spaces, nothing quoted.
std::string JoinCommandLine(const std::vector<std::string>& args);

// The value after the first occurrence of `key` (matched anywhere, case
// sensitive) up to the next `delimiter` or the end of the text. Empty when the
// key is absent. Nothing is trimmed: quotes and tabs stay part of the value.
std::string GetCommandLineValue(std::string_view text, std::string_view key,
                                std::string_view delimiter);

}  // namespace vantrel
