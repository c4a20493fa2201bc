#include "app/engine_args.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <sstream>

namespace vantrel {
namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool IsRefusedEngineSwitch(const std::string& arg) {
  // Chromium on Linux takes "--" and "-" as switch prefixes, names are
  // case-sensitive, and the value starts after the first '='.
  std::string name;
  if (StartsWith(arg, "--")) {
    name = arg.substr(2);
  } else if (StartsWith(arg, "-")) {
    name = arg.substr(1);
  } else {
    return false;
  }
  name = name.substr(0, name.find('='));
  return name == kProcessTypeSwitch;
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

  const auto isPortSwitch = [](const std::string& arg) {
    return arg == "--remote-debugging-port" || StartsWith(arg, "--remote-debugging-port=");
  };
  // A build without remote debugging has none, whatever the command line asks.
  if (input.remoteDebuggingPort == 0) std::erase_if(engineArgs, isPortSwitch);
  const bool portGiven = std::any_of(engineArgs.begin(), engineArgs.end(), isPortSwitch);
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
  constexpr std::string_view kSwitch = "--remote-debugging-port=";
  int port = 0;
  bool afterMarker = false;
  for (const auto& arg : engineArgv) {
    if (!afterMarker) {
      afterMarker = arg == kWebEngineArgsMarker;
      continue;
    }
    if (arg == "--remote-debugging-port") port = 0;
    if (!StartsWith(arg, std::string(kSwitch))) continue;
    const std::string_view digits = std::string_view(arg).substr(kSwitch.size());
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    port = (error == std::errc() && end == digits.data() + digits.size() && value > 0 && value <= 65535) ? value : 0;
  }
  return port;
}

}  // namespace vantrel
