#include "app/vantrel_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QWebEngineProfile>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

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

// The engine's zygote processes end only when the shell's end closes their
// sockets, and whoever inherits them then has to reap them. Once the engine has
// shut down they have nothing left to do: end them and reap them here.
void EndEngineProcesses() {
  std::vector<pid_t> children;
  QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const pid_t pid = entry.toInt(&numeric);
    if (!numeric) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    const QByteArray line = stat.readAll();
    const auto fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields[1].toInt() == getpid()) children.push_back(pid);
  }
  for (const pid_t pid : children) kill(pid, SIGTERM);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(200);
  for (const pid_t pid : children) {
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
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
  runtime.app.reset();
  EndEngineProcesses();
  return 0;
}
