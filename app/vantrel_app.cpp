#include "app/vantrel_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QWebEngineProfile>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "app/browser_app.h"
#include "app/debug_port_guard.h"
#include "app/engine_args.h"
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

// Every process below `root`, as /proc tells.
std::vector<pid_t> Descendants(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const pid_t pid = entry.toInt(&numeric);
    if (!numeric) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    const QByteArray line = stat.readAll();
    const auto fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1) children.emplace(static_cast<pid_t>(fields[1].toInt()), pid);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> next{root};
  while (!next.empty()) {
    const pid_t parent = next.back();
    next.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      found.push_back(it->second);
      next.push_back(it->second);
    }
  }
  return found;
}

// The engine's zygotes end only when the shell's end closes their sockets,
// and their renderers may still be winding down; whoever inherits them then
// has to reap them. Once the engine has shut down they have nothing left to
// do: end the whole tree and reap it here, orphans included.
void EndEngineProcesses() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const std::vector<pid_t> tree = Descendants(getpid());
  if (tree.empty()) return;
  for (const pid_t pid : tree) kill(pid, SIGTERM);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < deadline) {
    const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
    if (reaped < 0) return;  // nothing left, orphans that came to us included
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (const pid_t pid : Descendants(getpid())) kill(pid, SIGKILL);
  while (waitpid(-1, nullptr, 0) > 0) {
  }
}

}  // namespace

bool InitCefRuntime(CefRuntime& runtime, const std::vector<std::string>& argv) {
  // The scheme must be known before the engine starts.
  CCef_FunRouting::RegisterScheme();
  runtime.commandLine = argv;
  runtime.argvStorage = CCefBrowserApp::OnBeforeCommandLineProcessing(argv);
  // Other shells learn of this one's debugging server before any page could
  // try to reach it.
  HoldDebuggingPortMark(vantrel::RemoteDebuggingPort(runtime.argvStorage));
  for (auto& arg : runtime.argvStorage) runtime.argv.push_back(arg.data());
  runtime.argv.push_back(nullptr);
  runtime.argc = static_cast<int>(runtime.argvStorage.size());

  // The shell writes no log: the engine's own chatter is off too. The
  // environment's QT_LOGGING_RULES still override these, for tests.
  QLoggingCategory::setFilterRules(QStringLiteral(
      "qt.webenginecontext.info=false\n"
      "js.*=false\n"));
  // The window's WM_CLASS (and a Wayland app id) would otherwise follow
  // argv[0]; desktops match the window to the installed desktop entry and its
  // icon by this name.
  QCoreApplication::setApplicationName(QStringLiteral(VANTREL_APPLICATION_NAME));
  QGuiApplication::setDesktopFileName(QStringLiteral(VANTREL_APPLICATION_NAME));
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
