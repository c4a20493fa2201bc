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

// The value after the first `key` that starts an argument (at the start of the
// text or right after a `delimiter`; case sensitive) up to the next
// `delimiter` or the end of the text. Empty when no argument starts with the
// key. Nothing is trimmed: quotes and tabs stay part of the value. A key
// inside another value ("----note=----userID=x") is part of that value.
std::string GetCommandLineValue(std::string_view text, std::string_view key,
                                std::string_view delimiter);

// The launcher's value for `key` from the program's argv: read from the
// arguments joined as above, never from the program path (an install folder
// may be named anything).
std::string GetArgumentValue(const std::vector<std::string>& argv, std::string_view key);

}  // namespace vantrel
