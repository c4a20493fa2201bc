#include "app/vantrel_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QWebEngineProfile>

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "app/browser_app.h"
#include "app/desktop_accessibility.h"
#include "app/dialog_log.h"
#include "app/engine_args.h"
#include "app/guardian.h"
#include "app/render_path_qt.h"
#include "app/signal_relay.h"
#include "app/translations.h"
#include "bridge/fun_routing.h"
#include "client/spelling.h"
#include "window/exit_event.h"
#include "window/process_tree.h"
#include "window/vantrel_dlg.h"

namespace {

constexpr const char* kEngineStartFailure = "vantrel: the browser engine could not start";
// A session bus that does not answer in this time delays the start by no more.
constexpr int kAccessibilityQueryMs = 250;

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

// Whoever ends the engine's processes (the main thread at the end, the
// watchdog after the event, the exit hook) does it alone: two reaping at once
// would each miss what the other reaped.
std::mutex& ReapLock() {
  static std::mutex* const lock = new std::mutex;  // never destroyed: used on the way out
  return *lock;
}

// Reaps what has ended until nothing is left or `ms` have passed; false when
// something is still there (a helper stuck in the kernel).
bool ReapFor(std::chrono::milliseconds ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + ms;
  while (Clock::now() < deadline) {
    const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
    if (reaped < 0) return true;  // nothing left, orphans that came to us included
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The engine's zygotes end only when the shell's end closes their sockets,
// and their renderers may still be winding down; whoever inherits them then
// has to reap them. Once the engine has shut down they have nothing left to
// do: end the whole tree and reap it here, orphans included. Bounded: what
// does not go even when killed is left to the guardian.
void EndEngineProcesses() {
  std::lock_guard<std::mutex> alone(ReapLock());
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const std::vector<pid_t> tree = vantrel::Descendants(getpid());
  if (tree.empty()) return;
  for (const pid_t pid : tree) kill(pid, SIGTERM);
  if (ReapFor(std::chrono::milliseconds(300))) return;
  for (const pid_t pid : vantrel::Descendants(getpid())) kill(pid, SIGKILL);
  ReapFor(std::chrono::milliseconds(500));
}

// Once the event is posted the launcher takes the call for ended; the engine's
// shutdown may still wait on a thread that never returns (a page reading a
// FIFO nobody writes to). The process ends this long after the event
// whatever the engine does.
constexpr auto kEndAfterEvent = std::chrono::milliseconds(2000);

// The user id that names the exit event, kept from the moment the window may
// run: an end of the process under the window (the platform plugin calls
// exit() when the display goes away) must still post it once and take the
// helpers along. Who posts it is settled with the guardian (app/guardian.h).
std::string& EventUserId() {
  static std::string* const id = new std::string;  // never destroyed: used on the way out
  return *id;
}
bool g_armed = false;

// False when the event had been taken already (by the shell or its guardian).
bool PostExitEventOnce() {
  if (!vantrel::TakeEventForShell()) return false;
  vantrel::SignalExitEvent(EventUserId());
  vantrel::TellGuardianSignalled();
  return true;
}

void OnProcessExit() {
  if (!g_armed || !PostExitEventOnce()) return;
  // Ended under the running window: what is left of the engine cannot be
  // torn down in order, so nothing more of it may run.
  EndEngineProcesses();
  _exit(1);
}

void* EndAfterEvent(void*) {
  std::this_thread::sleep_for(kEndAfterEvent);
  EndEngineProcesses();
  _exit(0);
}

}  // namespace

void ArmExitEvent(const std::string& userId) {
  if (g_armed) return;
  g_armed = true;
  EventUserId() = userId;
  vantrel::ArmEventHandover();
  std::atexit(OnProcessExit);
}

void SignalExitEventOnce(const std::string& userId) {
  if (!g_armed) EventUserId() = userId;
  if (!PostExitEventOnce()) return;
  // A plain thread: nothing here may throw on the way out. Without it the
  // guardian ends the process 3 s after the event.
  pthread_t watchdog;
  if (pthread_create(&watchdog, nullptr, EndAfterEvent, nullptr) == 0) {
    pthread_detach(watchdog);
  } else {
    std::fprintf(stderr, "vantrel: cannot start the thread that bounds the shutdown; the guardian bounds it\n");
  }
}

bool InitCefRuntime(CefRuntime& runtime, const std::vector<std::string>& argv) {
  // The scheme must be known before the engine starts.
  CCef_FunRouting::RegisterScheme();
  runtime.commandLine = argv;
  runtime.argvStorage = CCefBrowserApp::OnBeforeCommandLineProcessing(argv);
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
  // The engine reads its accessibility setting once, as its context comes up
  // with the first profile; the session bus needs the QApplication.
  if (DesktopAccessibilityOn(kAccessibilityQueryMs)) EnablePageAccessibility();
  // The engine reads where its dictionaries are as its context comes up.
  CSpelling::PrepareCallDictionaries();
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
