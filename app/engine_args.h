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

// Why the shell never hands `arg` to the engine, or nothing when it may. In
// any of the forms Chromium reads on Linux ("--name", "-name", "--name=..."):
// the process role; "--", which ends the engine's switches (the shell's own
// after it would be lost); a feature list that moves the network stack out of
// the browser process, where the shell's guard of the debugging servers is
// (app/debug_port_guard.cpp); a debugging port not written as a plain number
// from 1 to 65534 (the engine reads "+8231" or " 8232" as a port, the shell
// must read the same); a proxy script or detection, which could route pages
// to this machine past the shell's bypass rules; bypass rules that send
// loopback through a proxy.
std::optional<std::string> RefusalReason(const std::string& arg);
bool IsRefusedEngineSwitch(const std::string& arg);

// The port as the engine's debugging server reads it (QString::toInt, then
// 1..65534), or nothing for anything the shell cannot read exactly the same:
// only plain ASCII digits are taken.
std::optional<int> ReadDebuggingPort(const std::string& text);

// Never sent to a proxy: every name and address of this machine that a page
// could write (the loopback ones are also the engine's own exceptions).
inline constexpr const char* kThisMachineBypass[] = {
    "localhost", "*.localhost", "127.0.0.0/8", "[::1]", "0.0.0.0", "[::]", "[::ffff:0:0]",
};

struct EngineArgsInput {
  std::vector<std::string> argv;                 // the shell's own argv
  std::optional<std::string> chromiumFlagsEnv;   // QTWEBENGINE_CHROMIUM_FLAGS, when set
  bool runningAsRoot = false;
  int remoteDebuggingPort = 0;                   // 0: remote debugging off altogether
  std::optional<std::string> remoteDebuggingEnv; // QTWEBENGINE_REMOTE_DEBUGGING, when set
  std::vector<std::string> thisMachineNames;     // host names and addresses, as bypass rules
};

struct RefusedSwitch {
  std::string arg;
  std::string why;
};

struct EnginePlan {
  std::vector<std::string> argv;
  int debuggingPort = 0;                // where the engine's server listens; 0: nowhere
  bool keepRemoteDebuggingEnv = false;  // else QTWEBENGINE_REMOTE_DEBUGGING is cleared
  std::vector<RefusedSwitch> refused;
  std::vector<std::string> notes;       // one line each, for stderr
};

// The argv for QApplication: the shell's arguments, then the marker, then the
// engine switches given after the shell's own marker, those from the
// environment variable, the three switches above, the remote-debugging port
// (unless one was given, or QTWEBENGINE_REMOTE_DEBUGGING names a port; with
// port 0 every port switch is dropped; the variable's host, when it has one,
// must be a loopback address), the bypass rules when a proxy is
// given by switch, the debugging server's allowed origins (unless given),
// logging off, and --no-sandbox only for root. Refused
// switches are left out and listed.
EnginePlan PlanEngine(const EngineArgsInput& input);

// The origins whose pages may reach the debugging server on `port`: a
// browser's DevTools and the server's own pages, no web origin.
std::string RemoteAllowOriginsSwitch(int port);

// PlanEngine's argv; the refused switches, when `refused` is given, listed there.
std::vector<std::string> BuildEngineArgv(const EngineArgsInput& input,
                                         std::vector<std::string>* refused = nullptr);

// The port the engine's debugging server takes from an argv built above (the
// engine reads the last port switch), or 0 when it has none.
int RemoteDebuggingPort(const std::vector<std::string>& engineArgv);

// no_proxy for the engine's proxy from the environment: the one given (or
// NO_PROXY) with this machine's names and addresses added.
std::string NoProxyWithThisMachine(const std::optional<std::string>& given,
                                   const std::vector<std::string>& thisMachineNames);

}  // namespace vantrel
