#include "window/command_line.h"

namespace vantrel {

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
  const auto at = text.find(key);
  if (at == std::string_view::npos) return {};
  const auto begin = at + key.size();
  const auto end = delimiter.empty() ? std::string_view::npos : text.find(delimiter, begin);
  return std::string(text.substr(begin, end == std::string_view::npos ? std::string_view::npos
                                                                      : end - begin));
}

}  // namespace vantrel
