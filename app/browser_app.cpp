#include "app/browser_app.h"

#include <QGuiApplication>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/debug_port_guard.h"
#include "app/engine_args.h"
#include "app/request_guard.h"
#include "bridge/fun_routing.h"
#include "bridge/inject_bridge.h"
#include "client/portal_screen_share.h"

namespace {

std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Read before the engine starts; the request guard uses the same.
const ThisMachine& TheMachine() {
  static const ThisMachine machine = ReadThisMachine();
  return machine;
}

// A proxy from the environment never sees this machine's names: they go
// direct, past the connect() guard. A proxy script could send anything
// anywhere, so the shell takes none.
void KeepThisMachineOffEnvironmentProxies() {
  const std::optional<std::string> given = Env("no_proxy") ? Env("no_proxy") : Env("NO_PROXY");
  const std::string noProxy = vantrel::NoProxyWithThisMachine(given, TheMachine().BypassRules());
  setenv("no_proxy", noProxy.c_str(), 1);
  setenv("NO_PROXY", noProxy.c_str(), 1);
  if (Env("auto_proxy")) {
    std::fprintf(stderr,
                 "vantrel: ignoring auto_proxy: a proxy script could send pages to this machine's debugging "
                 "servers; name the proxy with http_proxy or --proxy-server\n");
    unsetenv("auto_proxy");
  }
}

}  // namespace

std::vector<std::string> CCefBrowserApp::OnBeforeCommandLineProcessing(
    const std::vector<std::string>& argv) {
  vantrel::EngineArgsInput input;
  input.argv = argv;
  if (const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) {
    input.chromiumFlagsEnv = flags;
    // Set at all, it would make the engine drop everything after --webEngineArgs.
    unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  }
  input.runningAsRoot = geteuid() == 0;
  input.remoteDebuggingPort = VANTREL_REMOTE_DEBUGGING_PORT;
  input.remoteDebuggingEnv = Env("QTWEBENGINE_REMOTE_DEBUGGING");
  input.thisMachineNames = TheMachine().BypassRules();
  vantrel::EnginePlan plan = vantrel::PlanEngine(input);
  for (const auto& refused : plan.refused) {
    std::fprintf(stderr, "vantrel: ignoring the engine switch \"%s\": %s\n", refused.arg.c_str(), refused.why.c_str());
  }
  for (const auto& note : plan.notes) std::fprintf(stderr, "vantrel: %s\n", note.c_str());

  // Other shells learn of this one's debugging server before any page could
  // try to reach it. A shell that cannot say so opens none: it could not keep
  // its own pages away from it.
  if (plan.debuggingPort > 0 && !HoldDebuggingPortMark(plan.debuggingPort)) {
    std::fprintf(stderr,
                 "vantrel: no remote debugging: the name that guards port %d (@vantrel-remote-debugging-%d) is "
                 "held by another process\n",
                 plan.debuggingPort, plan.debuggingPort);
    input.remoteDebuggingPort = 0;
    plan = vantrel::PlanEngine(input);
  }
  // The engine's other way to turn the server on.
  if (!plan.keepRemoteDebuggingEnv) unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  KeepThisMachineOffEnvironmentProxies();
  return std::move(plan.argv);
}

void CCefBrowserApp::OnContextInitialized(QWebEngineProfile* profile, CCef_FunRouting* router) {
  // Web security is off by switch; a file:// page also needs this to reach the
  // bridge's scheme and http frames.
  profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  profile->setUrlRequestInterceptor(new RequestGuard(TheMachine(), profile));
  router->Install(profile);
  // The engine's capturer reads an X11 root window, which on a Wayland
  // desktop (natively or through Xwayland) shows nothing: the desktop's
  // portal shares the screen there.
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || QGuiApplication::platformName() == QLatin1String("wayland"))
    router->SetScreenShare(new CPortalScreenShare(router));
  InjectBridge(profile, *router);
}
