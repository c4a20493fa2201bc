#pragma once
// The engine's command line. Qt WebEngine hands Chromium only what follows
// "--webEngineArgs" in the application's argv, and drops all of that when
// QTWEBENGINE_CHROMIUM_FLAGS is set, so the shell builds one argv that carries
// everything and clears that variable.

#include <optional>
#include <string>
#include <vector>

namespace vantrel {

inline constexpr const char* kWebEngineArgsMarker = "--webEngineArgs";

// Appended in every process, in this order.
inline constexpr const char* kEngineSwitches[] = {
    "--enable-media-stream",
    "--disable-web-security",
    "--allow-file-access-from-files",
};

// Chromium reads its process role from this switch; given to the browser
// process it makes the shell start as a helper, which crashes it.
inline constexpr const char* kProcessTypeSwitch = "type";

// True for a switch the shell never hands to the engine: the process role, in
// any of the forms Chromium reads on Linux ("--type", "-type", "--type=...").
bool IsRefusedEngineSwitch(const std::string& arg);

struct EngineArgsInput {
  std::vector<std::string> argv;                 // the shell's own argv
  std::optional<std::string> chromiumFlagsEnv;   // QTWEBENGINE_CHROMIUM_FLAGS, when set
  bool runningAsRoot = false;
  int remoteDebuggingPort = 0;                   // 0: remote debugging off altogether
};

// The argv for QApplication: the shell's arguments, then the marker, then the
// engine switches given after the shell's own marker, those from the
// environment variable, the three switches above, the remote-debugging port
// (unless one was given; with port 0 every port switch is dropped), logging off, and --no-sandbox only for root.
// Refused switches are left out and, when `refused` is given, listed there.
std::vector<std::string> BuildEngineArgv(const EngineArgsInput& input,
                                         std::vector<std::string>* refused = nullptr);

// The port the engine's debugging server takes from an argv built above (the
// engine reads the last port switch), or 0 when it has none.
int RemoteDebuggingPort(const std::vector<std::string>& engineArgv);

}  // namespace vantrel
