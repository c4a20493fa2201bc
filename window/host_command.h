#pragma once
// What the page asks of the host through the bridge's "exec".

#include <string>
#include <string_view>

namespace vantrel {

inline constexpr std::u16string_view kClosePath = u"VizadOD";
inline constexpr std::u16string_view kCloseCommand = u"close";

// One page command: path, command, txt and the JSON text of json, in UTF-16.
struct HostCommand {
  std::u16string path;
  std::u16string command;
  std::u16string txt;
  std::u16string json;
};

enum class HostAction { None, Close };

// Exactly "VizadOD" / "close" closes the shell; every other command is dropped.
HostAction DecideHostCommand(const HostCommand& command);

}  // namespace vantrel
