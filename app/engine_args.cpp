#include "app/engine_args.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <sstream>

namespace vantrel {
namespace {

constexpr std::string_view kPortSwitchName = "remote-debugging-port";

struct Switch {
  std::string_view name;
  std::optional<std::string_view> value;
};

// A switch as Chromium on Linux reads it: "--" or "-" before the name (names
// are case-sensitive), the value after the first '='.
std::optional<Switch> ParseSwitch(std::string_view arg) {
  if (arg.starts_with("--")) {
    arg.remove_prefix(2);
  } else if (arg.starts_with("-")) {
    arg.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  const auto equals = arg.find('=');
  if (equals == std::string_view::npos) return Switch{arg, std::nullopt};
  return Switch{arg.substr(0, equals), arg.substr(equals + 1)};
}

bool IsPortSwitch(const std::string& arg) {
  const auto parsed = ParseSwitch(arg);
  return parsed && parsed->name == kPortSwitchName;
}

}  // namespace

bool IsRefusedEngineSwitch(const std::string& arg) {
  const auto parsed = ParseSwitch(arg);
  return parsed && parsed->name == kProcessTypeSwitch;
}

std::vector<std::string> BuildEngineArgv(const EngineArgsInput& input, std::vector<std::string>* refused) {
  std::vector<std::string> shellArgs;
  std::vector<std::string> engineArgs;
  bool afterMarker = false;
  for (const auto& arg : input.argv) {
    if (!afterMarker && arg == kWebEngineArgsMarker) {
      afterMarker = true;
      continue;
    }
    (afterMarker ? engineArgs : shellArgs).push_back(arg);
  }
  if (input.chromiumFlagsEnv) {
    std::istringstream words(*input.chromiumFlagsEnv);
    for (std::string word; words >> word;) engineArgs.push_back(word);
  }
  std::erase_if(engineArgs, [refused](const std::string& arg) {
    if (!IsRefusedEngineSwitch(arg)) return false;
    if (refused) refused->push_back(arg);
    return true;
  });
  for (const char* engineSwitch : kEngineSwitches) engineArgs.emplace_back(engineSwitch);

  // A build without remote debugging has none, whatever the command line asks.
  if (input.remoteDebuggingPort == 0) std::erase_if(engineArgs, IsPortSwitch);
  const bool portGiven = std::any_of(engineArgs.begin(), engineArgs.end(), IsPortSwitch);
  if (!portGiven && input.remoteDebuggingPort > 0) {
    engineArgs.push_back("--remote-debugging-port=" + std::to_string(input.remoteDebuggingPort));
  }
  engineArgs.emplace_back("--disable-logging");
  // Chromium refuses to start as root with its sandbox; ordinary users keep it,
  // since web security is off and a compromised renderer would otherwise own
  // the user's account.
  if (input.runningAsRoot) engineArgs.emplace_back("--no-sandbox");

  std::vector<std::string> out = std::move(shellArgs);
  out.emplace_back(kWebEngineArgsMarker);
  out.insert(out.end(), engineArgs.begin(), engineArgs.end());
  return out;
}

int RemoteDebuggingPort(const std::vector<std::string>& engineArgv) {
  int port = 0;
  bool afterMarker = false;
  for (const auto& arg : engineArgv) {
    if (!afterMarker) {
      afterMarker = arg == kWebEngineArgsMarker;
      continue;
    }
    // As Chromium does, the last one counts, in either prefix form.
    const auto parsed = ParseSwitch(arg);
    if (!parsed || parsed->name != kPortSwitchName) continue;
    if (!parsed->value) {
      port = 0;
      continue;
    }
    const std::string_view digits = *parsed->value;
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    port = (error == std::errc() && end == digits.data() + digits.size() && value > 0 && value <= 65535) ? value : 0;
  }
  return port;
}

}  // namespace vantrel
