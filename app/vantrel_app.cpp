#include "app/vantrel_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QWebEngineProfile>

#include <cstdio>

#include "app/browser_app.h"
#include "app/signal_relay.h"
#include "bridge/fun_routing.h"
#include "window/vantrel_dlg.h"

namespace {

// The engine cannot start without its helper process; finding that out now
// ends the run before any window exists.
bool EngineProcessPresent() {
  QString path = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
  if (path.isEmpty()) {
    path = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/QtWebEngineProcess";
  }
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}

}  // namespace

bool InitCefRuntime(CefRuntime& runtime, const std::vector<std::string>& argv) {
  // The scheme must be known before the engine starts.
  CCef_FunRouting::RegisterScheme();
  runtime.argvStorage = CCefBrowserApp::OnBeforeCommandLineProcessing(argv);
  for (auto& arg : runtime.argvStorage) runtime.argv.push_back(arg.data());
  runtime.argv.push_back(nullptr);
  runtime.argc = static_cast<int>(runtime.argvStorage.size());

  // The shell writes no log: the engine's own chatter is off too. The
  // environment's QT_LOGGING_RULES still override these, for tests.
  QLoggingCategory::setFilterRules(QStringLiteral(
      "qt.webenginecontext.info=false\n"
      "js.*=false\n"));
  runtime.app = std::make_unique<QApplication>(runtime.argc, runtime.argv.data());
  if (!EngineProcessPresent()) return false;

  runtime.profile = new QWebEngineProfile();
  runtime.router = new CCef_FunRouting();
  CCefBrowserApp::OnContextInitialized(runtime.profile, runtime.router);
  return true;
}

void CefShutdown(CefRuntime& runtime) {
  delete runtime.profile;
  runtime.profile = nullptr;
  delete runtime.router;
  runtime.router = nullptr;
}

CVantrelApp::CVantrelApp(int argc, char** argv) : m_argv(argv, argv + argc) {}

int CVantrelApp::InitInstance() {
  CefRuntime runtime;
  if (!InitCefRuntime(runtime, m_argv)) {
    std::fputs("vantrel: the browser engine could not start\n", stderr);
    return 1;
  }
  {
    CVantrelDlg dlg(runtime);
    // SIGTERM and SIGINT close the window as the user would.
    SignalRelay relay([&dlg] { dlg.PostCloseRequest(); });
    dlg.DoModal();
  }
  return 0;
}
