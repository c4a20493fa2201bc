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
std::vector<std::string> BuildEngineArgv(const EngineArgsInput& input);

// The port the engine's debugging server takes from an argv built above (the
// engine reads the last port switch), or 0 when it has none.
int RemoteDebuggingPort(const std::vector<std::string>& engineArgv);

}  // namespace vantrel
