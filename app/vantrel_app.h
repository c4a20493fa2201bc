#pragma once

#include <memory>
#include <string>
#include <vector>

class QApplication;
class QWebEngineProfile;
class CCef_FunRouting;

// The engine and what the shell keeps of it for the whole run.
struct CefRuntime {
  std::unique_ptr<QApplication> app;
  QWebEngineProfile* profile = nullptr;   // off the record: nothing is written to disk
  CCef_FunRouting* router = nullptr;
  std::vector<std::string> commandLine;   // the shell's own argv, bytes as given
  std::vector<std::string> argvStorage;
  std::vector<char*> argv;
  int argc = 0;
};

// Brings the engine up; false when it cannot start (then nothing was shown).
bool InitCefRuntime(CefRuntime& runtime, const std::vector<std::string>& argv);
// Pages and views must be gone before this; the profile goes here.
void CefShutdown(CefRuntime& runtime);

// The exit event. Armed once the user id is known and the window may run:
// from then on any end of the process posts it exactly once and ends the
// engine's helpers, an exit() from under the window included.
void ArmExitEvent(const std::string& userId);
// Posts the event unless that was done already; the process then ends within
// a bounded time, whatever the engine's threads are waiting for.
void SignalExitEventOnce(const std::string& userId);

// The single application object: its start routine is the whole life of the shell.
class CVantrelApp {
 public:
  CVantrelApp(int argc, char** argv);
  // Engine up (else end at once), modal run of the main window, teardown.
  int InitInstance();

 private:
  std::vector<std::string> m_argv;
};
