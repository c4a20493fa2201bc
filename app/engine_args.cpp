/*
 * The engine's command line is put together here from the caller's arguments, the environment and
 * the shell's own switches. PlanEngine splits the arguments at the marker, drops what
 * RefusalReason rejects, appends the shell's switches, and then settles the debugging port, the
 * proxy bypass list and the allowed origins. The order matters, because where a switch is repeated
 * the last port or bypass list counts, and because later steps look at what earlier ones left in
 * the list. The result also reports the refusals, notes and effective port, so the caller can
 * guard that port before the engine starts.
 */
#include "app/engine_args.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <sstream>
#include <string_view>

#include "app/debug_port_rule.h"

namespace vantrel {
namespace {

constexpr std::string_view kPortSwitchName = "remote-debugging-port";
constexpr std::string_view kAllowOriginsSwitchName = "remote-allow-origins";
constexpr std::string_view kProxyServerName = "proxy-server";
constexpr std::string_view kProxyBypassName = "proxy-bypass-list";
constexpr std::string_view kLoopbackThroughProxy = "<-loopback>";
constexpr std::string_view kNetworkServiceInProcess = "NetworkServiceInProcess";

// Both views point into the parsed argument and are valid only as long as it is. An absent value
// ("--x") is kept apart from an empty one ("--x=").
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
  // Only the first '=' splits: "--a=b=c" has the name "a" and the value "b=c".
  const auto equals = arg.find('=');
  if (equals == std::string_view::npos) return Switch{arg, std::nullopt};
  return Switch{arg.substr(0, equals), arg.substr(equals + 1)};
}

bool IsSwitchNamed(const std::string& arg, std::string_view name) {
  const auto parsed = ParseSwitch(arg);
  return parsed && parsed->name == name;
}

bool IsPortSwitch(const std::string& arg) { return IsSwitchNamed(arg, kPortSwitchName); }

// As Chromium reads them, the last port switch counts; 0 for none or a bad one.
int LastPort(const std::vector<std::string>& engineArgs) {
  int port = 0;
  for (const auto& arg : engineArgs) {
    const auto parsed = ParseSwitch(arg);
    if (parsed && parsed->name == kPortSwitchName) {
      // A bad value resets the port instead of leaving the earlier one: 9222 followed by "abc"
      // gives 0.
      port = ReadDebuggingPort(std::string(parsed->value.value_or(""))).value_or(0);
    }
  }
  return port;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string Join(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The fixed rules come first, then the names the caller found for this machine.
std::vector<std::string> ThisMachineRules(const std::vector<std::string>& names) {
  std::vector<std::string> rules(std::begin(kThisMachineBypass), std::end(kThisMachineBypass));
  rules.insert(rules.end(), names.begin(), names.end());
  return rules;
}

}  // namespace

std::optional<int> ReadDebuggingPort(const std::string& text) {
  // Five digits at most, so the conversion below cannot overflow an int. Signs and blanks fail the
  // digit test: "+9222" and " 9222" are refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  // The engine takes 1 to 65534.
  if (value < 1 || value > 65534) return std::nullopt;
  return value;
}

// Gives the reason for the first rule that matches, or nothing when the argument may pass. An
// argument that is no switch passes.
std::optional<std::string> RefusalReason(const std::string& arg) {
  if (arg == "--") return "it would end the engine's switches, and the shell's own after it would be lost";
  const auto parsed = ParseSwitch(arg);
  if (!parsed) return std::nullopt;
  if (parsed->name == kProcessTypeSwitch) return "the shell sets the process role itself";
  // A search within the value, since the switch carries a comma-separated list:
  // "Foo,NetworkServiceInProcess" is refused as a whole, Foo included.
  if (parsed->name == "disable-features" && parsed->value &&
      parsed->value->find(kNetworkServiceInProcess) != std::string_view::npos) {
    return "the network stack must stay in the shell's process, where connections to debugging servers are refused";
  }
  if (parsed->name == kPortSwitchName && !ReadDebuggingPort(std::string(parsed->value.value_or("")))) {
    return "the port must be written as a plain number from 1 to 65534";
  }
  if (parsed->name == "proxy-pac-url" || parsed->name == "proxy-auto-detect") {
    return "a proxy script could send pages to this machine's debugging servers; name the proxy with "
           "--proxy-server";
  }
  // Found in any letter case and anywhere in the list; the entire switch is refused, not just this
  // entry.
  if (parsed->name == kProxyBypassName && parsed->value &&
      Lower(*parsed->value).find(kLoopbackThroughProxy) != std::string::npos) {
    return "loopback connections never go through a proxy";
  }
  return std::nullopt;
}

bool IsRefusedEngineSwitch(const std::string& arg) { return RefusalReason(arg).has_value(); }

EnginePlan PlanEngine(const EngineArgsInput& input) {
  EnginePlan plan;
  std::vector<std::string> shellArgs;
  std::vector<std::string> engineArgs;
  bool afterMarker = false;
  for (const auto& arg : input.argv) {
    // Only the first marker divides the list. It is dropped here and written once more when the
    // final argv is built.
    if (!afterMarker && arg == kWebEngineArgsMarker) {
      afterMarker = true;
      continue;
    }
    (afterMarker ? engineArgs : shellArgs).push_back(arg);
  }
  // Split at whitespace with no regard for quotes. These words come after those of the command
  // line, so they win where the last switch counts.
  if (input.chromiumFlagsEnv) {
    std::istringstream words(*input.chromiumFlagsEnv);
    for (std::string word; words >> word;) engineArgs.push_back(word);
  }
  // A build without remote debugging has none, whatever the command line asks.
  if (input.remoteDebuggingPort == 0) std::erase_if(engineArgs, IsPortSwitch);
  // This runs before the shell adds its own switches, so only the caller's arguments are judged.
  std::erase_if(engineArgs, [&plan](const std::string& arg) {
    auto why = RefusalReason(arg);
    if (!why) return false;
    plan.refused.push_back({arg, std::move(*why)});
    return true;
  });

  // Chromium reads the last bypass list only, and only with a proxy given by
  // switch: the caller's last one goes on, with this machine's names after it.
  const bool proxyBySwitch =
      std::any_of(engineArgs.begin(), engineArgs.end(), [](const std::string& a) { return IsSwitchNamed(a, kProxyServerName); });
  std::optional<std::string> givenBypass;
  if (proxyBySwitch) {
    std::erase_if(engineArgs, [&givenBypass](const std::string& arg) {
      const auto parsed = ParseSwitch(arg);
      if (!parsed || parsed->name != kProxyBypassName) return false;
      // Each match overwrites the one before, which leaves the last list; "--proxy-bypass-list="
      // as the last one leaves it empty.
      givenBypass = std::string(parsed->value.value_or(""));
      return true;
    });
  }
  // Added after the caller's switches, so that these win where the last one counts.
  for (const char* engineSwitch : kEngineSwitches) engineArgs.emplace_back(engineSwitch);

  const bool portGiven = std::any_of(engineArgs.begin(), engineArgs.end(), IsPortSwitch);
  std::optional<int> envPort;
  if (input.remoteDebuggingEnv && input.remoteDebuggingPort > 0) {
    // As the engine reads it: [host:]port, taken only without a port switch.
    const std::string& env = *input.remoteDebuggingEnv;
    const auto colon = env.rfind(':');
    // The last colon splits, which keeps an IPv6 host whole: "[::1]:9222" gives "[::1]" and 9222.
    // A bare "9222" has no host.
    const std::optional<std::string> host = colon == std::string::npos ? std::nullopt : std::optional(env.substr(0, colon));
    const std::optional<IpAddress> address = host ? ParseIpLiteral(*host) : std::nullopt;
    if (portGiven) {
      plan.notes.push_back("ignoring QTWEBENGINE_REMOTE_DEBUGGING: a --remote-debugging-port switch sets the port");
    } else if (!env.empty()) {
      const std::string ignoring = "ignoring QTWEBENGINE_REMOTE_DEBUGGING=\"" + env + "\": ";
      // A host must be a loopback literal; "localhost:9222" is turned down because a name does not
      // parse as an address.
      if (host && !(address && IsLoopback(*address))) {
        plan.notes.push_back(ignoring + "the debugging server listens on a loopback address only");
      } else if (!(envPort = ReadDebuggingPort(colon == std::string::npos ? env : env.substr(colon + 1)))) {
        plan.notes.push_back(ignoring + "the port must be written as a plain number from 1 to 65534");
      }
    }
  }
  // The engine reads this port from the environment itself, so the variable must stay and no port
  // switch is added.
  if (envPort) {
    plan.keepRemoteDebuggingEnv = true;
    plan.debuggingPort = *envPort;
  } else if (!portGiven && ReadDebuggingPort(std::to_string(input.remoteDebuggingPort))) {
    engineArgs.push_back("--remote-debugging-port=" + std::to_string(input.remoteDebuggingPort));
  }
  // The caller's rules lead, joined by ';'. For "a.example" the switch begins
  // "--proxy-bypass-list=a.example;" and this machine's rules follow.
  if (proxyBySwitch) {
    std::vector<std::string> rules;
    if (givenBypass && !givenBypass->empty()) rules.push_back(*givenBypass);
    for (auto& rule : ThisMachineRules(input.thisMachineNames)) rules.push_back(std::move(rule));
    engineArgs.push_back("--proxy-bypass-list=" + Join(rules, ';'));
  }
  // Chromium checks the Origin of every connection to its debugging server
  // against this list, and Qt 6.8 lifts the check ("*") when none is given.
  // Tools outside any web page send no Origin, or that of the server's own
  // pages or of a browser's DevTools.
  const int port = envPort ? *envPort : LastPort(engineArgs);
  // A list given by the caller is left as it is, with nothing added to it.
  if (port > 0 && std::none_of(engineArgs.begin(), engineArgs.end(),
                               [](const std::string& a) { return IsSwitchNamed(a, kAllowOriginsSwitchName); })) {
    engineArgs.push_back(RemoteAllowOriginsSwitch(port));
  }
  engineArgs.emplace_back("--disable-logging");
  // Chromium refuses to start as root with its sandbox; ordinary users keep it,
  // since web security is off and a compromised renderer would otherwise own
  // the user's account.
  if (input.runningAsRoot) engineArgs.emplace_back("--no-sandbox");

  plan.argv = std::move(shellArgs);
  plan.argv.emplace_back(kWebEngineArgsMarker);
  plan.argv.insert(plan.argv.end(), engineArgs.begin(), engineArgs.end());
  // Read back from the finished argv, so the reported port is the one the switches really carry,
  // or 0.
  if (!envPort) plan.debuggingPort = RemoteDebuggingPort(plan.argv);
  return plan;
}

// Hands on only the argv and the refused arguments; reasons and notes are dropped. `refused` may
// be null, and what it already holds is kept.
std::vector<std::string> BuildEngineArgv(const EngineArgsInput& input, std::vector<std::string>* refused) {
  EnginePlan plan = PlanEngine(input);
  if (refused) {
    for (auto& r : plan.refused) refused->push_back(std::move(r.arg));
  }
  return std::move(plan.argv);
}

std::string RemoteAllowOriginsSwitch(int port) {
  const std::string p = std::to_string(port);
  return "--remote-allow-origins=devtools://devtools,http://127.0.0.1:" + p + ",http://localhost:" + p;
}

// Expects a full argv with the marker: what stands before it belongs to the shell and is ignored,
// and without a marker the result is 0.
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
    port = ReadDebuggingPort(std::string(parsed->value.value_or(""))).value_or(0);
  }
  return port;
}

std::string NoProxyWithThisMachine(const std::optional<std::string>& given,
                                   const std::vector<std::string>& thisMachineNames) {
  std::vector<std::string> rules;
  if (given) {
    // Chromium splits the list at commas, semicolons and blanks.
    std::string entry;
    // The added comma closes the last entry, so no separate step is needed after the loop. "a,
    // <-loopback>;b" yields "a" and "b": the blank after the comma only meets an empty entry.
    for (const char c : *given + ',') {
      if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
        // Dropped because this entry would send loopback addresses through the proxy.
        if (!entry.empty() && Lower(entry) != kLoopbackThroughProxy) rules.push_back(entry);
        entry.clear();
      } else {
        entry += c;
      }
    }
  }
  // Added even when no list was given, so the result names this machine in either case.
  for (auto& rule : ThisMachineRules(thisMachineNames)) rules.push_back(std::move(rule));
  return Join(rules, ',');
}

}  // namespace vantrel
