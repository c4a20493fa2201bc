#include "app/vantrel_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QWebEngineProfile>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "app/browser_app.h"
#include "app/debug_port_guard.h"
#include "app/dialog_log.h"
#include "app/engine_args.h"
#include "app/render_path_qt.h"
#include "app/signal_relay.h"
#include "app/translations.h"
#include "bridge/fun_routing.h"
#include "window/exit_event.h"
#include "window/vantrel_dlg.h"

namespace {

constexpr const char* kEngineStartFailure = "vantrel: the browser engine could not start";

// Without a window system Qt prints a few lines of its own and aborts while
// QApplication is built. Its messages are held back meanwhile: on success
// they are handed on unchanged, on failure the shell says in one line why it
// cannot start, and exits as for an engine that cannot start.
class PlatformStartGuard {
 public:
  PlatformStartGuard() { s_previous = qInstallMessageHandler(&PlatformStartGuard::OnMessage); }
  ~PlatformStartGuard() {
    qInstallMessageHandler(s_previous);
    for (const auto& held : s_held) {
      const QMessageLogContext context(held.file.constData(), held.line, held.function.constData(),
                                       held.category.constData());
      qt_message_output(held.type, context, held.text);
    }
    s_held.clear();
  }

 private:
  struct Held {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
  };

  static void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
      s_held.push_back({type, context.file, context.function, context.category, context.line, text});
      return;
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    std::string why;
    if (!platform.isEmpty() && !platform.startsWith("xcb")) {
      why = "the window system \"" + platform.toStdString() + "\" cannot be opened";
    } else if (display.isEmpty()) {
      why = "no display (DISPLAY is not set)";
    } else {
      why = "cannot open the display \"" + display.toStdString() + "\"";
    }
    std::fprintf(stderr, "%s: %s\n", kEngineStartFailure, why.c_str());
    std::fflush(stderr);
    _exit(1);
  }

  static inline QtMessageHandler s_previous = nullptr;
  static inline std::vector<Held> s_held;
};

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

// Every process below `root`, as /proc tells. Plain POSIX: this also runs on
// the watchdog thread and on the way out of exit().
std::vector<pid_t> Descendants(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (*end != '\0' || pid <= 0) continue;
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string line;
      std::getline(stat, line);
      // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      long ppid = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2) {
        children.emplace(static_cast<pid_t>(ppid), static_cast<pid_t>(pid));
      }
    }
    closedir(proc);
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

// Once the event is posted the launcher takes the call for ended; the engine's
// shutdown may still wait on a thread that never returns (a page reading a
// FIFO nobody writes to). The process ends this long after the event
// whatever the engine does.
constexpr auto kEndAfterEvent = std::chrono::milliseconds(2000);

// The exit event from the moment the window may run until it is posted. An
// end of the process under the window (the platform plugin calls exit() when
// the display goes away) must still post it once and take the helpers along.
struct CallEnd {
  enum State { kIdle, kArmed, kSignalled };
  std::mutex lock;
  State state = kIdle;
  std::string userId;
};

CallEnd& TheCallEnd() {
  static CallEnd* const end = new CallEnd;  // never destroyed: used on the way out
  return *end;
}

// False when the event had been posted already.
bool PostExitEventOnce() {
  CallEnd& end = TheCallEnd();
  std::lock_guard<std::mutex> guard(end.lock);
  if (end.state == CallEnd::kSignalled) return false;
  end.state = CallEnd::kSignalled;
  vantrel::SignalExitEvent(end.userId);
  return true;
}

void OnProcessExit() {
  bool armed = false;
  {
    CallEnd& end = TheCallEnd();
    std::lock_guard<std::mutex> guard(end.lock);
    armed = end.state == CallEnd::kArmed;
  }
  if (!armed || !PostExitEventOnce()) return;
  // Ended under the running window: what is left of the engine cannot be
  // torn down in order, so nothing more of it may run.
  EndEngineProcesses();
  _exit(1);
}

}  // namespace

void ArmExitEvent(const std::string& userId) {
  CallEnd& end = TheCallEnd();
  std::lock_guard<std::mutex> guard(end.lock);
  if (end.state != CallEnd::kIdle) return;
  end.state = CallEnd::kArmed;
  end.userId = userId;
  std::atexit(OnProcessExit);
}

void SignalExitEventOnce(const std::string& userId) {
  {
    CallEnd& end = TheCallEnd();
    std::lock_guard<std::mutex> guard(end.lock);
    if (end.state == CallEnd::kIdle) end.userId = userId;
  }
  if (!PostExitEventOnce()) return;
  std::thread([] {
    std::this_thread::sleep_for(kEndAfterEvent);
    EndEngineProcesses();
    _exit(0);
  }).detach();
}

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
  {
    PlatformStartGuard guard;
    runtime.app = std::make_unique<QApplication>(runtime.argc, runtime.argv.data());
  }
  if (!EngineProcessPresent()) return false;
  // Before any window or text of the shell exists.
  InstallTranslations(runtime.app.get());
  LogShownDialogs(runtime.app.get());

  // Here, and nowhere else: the platform's OpenGL can be asked only once the
  // QApplication exists, and the scene graph and the engine fix their way of
  // drawing when the engine's context (made with the profile) and the first
  // view come up.
  ChooseRenderPathForThisMachine();
  runtime.profile = new QWebEngineProfile();
  SetAcceptLanguage(runtime.profile);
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
    std::fprintf(stderr, "%s\n", kEngineStartFailure);
    return 1;
  }
  {
    CVantrelDlg dlg(runtime);
    // The close signals, those caught before the window existed included,
    // close the window as the user would.
    SignalRelay relay([&dlg] { dlg.PostCloseRequest(); });
    dlg.DoModal();
  }
  runtime.app.reset();
  EndEngineProcesses();
  return 0;
}
