/*
 * Looks values up in one flat string: the arguments are joined with blanks, the key is searched
 * where an argument starts, and the text up to the next delimiter is copied out. An argument that
 * itself holds a blank therefore yields only its part before the blank.
 */
#include "window/command_line.h"

namespace vantrel {

namespace {

std::size_t ArgumentStartingWith(std::string_view text, std::string_view key,
                                 std::string_view delimiter) {
  // A hit inside another value is passed over and the search resumes one byte further on.
  for (auto at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    if (at == 0) return at;
    if (!delimiter.empty() && at >= delimiter.size() &&
        text.substr(at - delimiter.size(), delimiter.size()) == delimiter) {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string JoinCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    line += args[i];
  }
  return line;
}

std::string GetCommandLineValue(std::string_view text, std::string_view key,
                                std::string_view delimiter) {
  const auto at = ArgumentStartingWith(text, key, delimiter);
  if (at == std::string_view::npos) return {};
  const auto begin = at + key.size();
  // In "----roomID=7 ----userID=x" the room's value begins at 11 and ends at 12, giving "7".
  const auto end = delimiter.empty() ? std::string_view::npos : text.find(delimiter, begin);
  return std::string(text.substr(begin, end == std::string_view::npos ? std::string_view::npos
                                                                      : end - begin));
}

std::string GetArgumentValue(const std::vector<std::string>& argv, std::string_view key) {
  if (argv.size() < 2) return {};
  const std::vector<std::string> arguments(argv.begin() + 1, argv.end());
  return GetCommandLineValue(JoinCommandLine(arguments), key, kValueDelimiter);
}

}  // namespace vantrel
