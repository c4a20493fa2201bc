#include "app/browser_app.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/engine_args.h"
#include "bridge/fun_routing.h"
#include "bridge/inject_bridge.h"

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
  // The engine's other way to turn the server on.
  if (input.remoteDebuggingPort == 0) unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  std::vector<std::string> refused;
  std::vector<std::string> engineArgv = vantrel::BuildEngineArgv(input, &refused);
  for (const auto& arg : refused) {
    std::fprintf(stderr, "vantrel: ignoring the engine switch \"%s\": the shell sets the process role itself\n",
                 arg.c_str());
  }
  return engineArgv;
}

void CCefBrowserApp::OnContextInitialized(QWebEngineProfile* profile, CCef_FunRouting* router) {
  // Web security is off by switch; a file:// page also needs this to reach the
  // bridge's scheme and http frames.
  profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  router->Install(profile);
  InjectBridge(profile, *router);
}
