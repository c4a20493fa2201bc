#include "app/guardian.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "window/command_line.h"
#include "window/exit_event.h"
#include "window/process_tree.h"

namespace vantrel {
namespace {

enum Holder : int { kNobody = 0, kArmed = 1, kShell = 2, kGuardian = 3 };
static_assert(std::atomic<int>::is_always_lock_free, "the hand-over word is shared between processes");

// Shared with the guardian once it exists; until then (and without one) the
// shell's own.
std::atomic<int> g_localWord{kNobody};
std::atomic<int>* g_word = &g_localWord;
pid_t g_guardian = 0;

// After the shell signalled, this long for it to end.
constexpr long kShellEndMs = 3000;
// What is left of the engine's helpers: asked to end, then killed.
constexpr long kTermGraceMs = 300;
constexpr long kKillGraceMs = 700;

long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1'000'000L;
}

void Say(const std::string& line) {
  const std::string text = "vantrel: " + line + "\n";
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
}

// Reaps every child that has ended; true when `shell` was among them.
bool ReapEnded(pid_t shell, int& shellStatus) {
  bool shellGone = false;
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return shellGone;
    if (pid == shell) {
      shellStatus = status;
      shellGone = true;
    }
  }
}

// Waits up to `ms` for every child to end and be reaped; false when some are still there.
bool ReapAll(long ms) {
  const long deadline = NowMs() + ms;
  for (;;) {
    const pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid < 0) return true;  // no children left
    if (pid > 0) continue;
    if (NowMs() >= deadline) return false;
    const timespec pause{0, 2'000'000L};
    nanosleep(&pause, nullptr);
  }
}

// Everything below the guardian: the shell's helpers, orphaned onto it.
void EndTree() {
  const std::vector<pid_t> left = Descendants(getpid());
  if (left.empty()) {
    ReapAll(0);
    return;
  }
  for (const pid_t pid : left) kill(pid, SIGTERM);
  if (ReapAll(kTermGraceMs)) return;
  for (const pid_t pid : Descendants(getpid())) kill(pid, SIGKILL);
  if (!ReapAll(kKillGraceMs)) Say("the guardian: a helper process does not end even when killed");
}

[[noreturn]] void EndAsTheShellDid(int status) {
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
  // The launcher sees what became of the shell; no second core file for it.
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(1);
}

[[noreturn]] void Guard(pid_t shell, const std::string& userId, const sigset_t& waited) {
  prctl(PR_SET_NAME, "vantrel-guard");
  // Orphans of the shell's tree come here, so they can be ended and reaped.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  int status = 0;
  long signalledAt = -1;
  bool killed = false;
  for (;;) {
    if (signalledAt < 0 && g_word->load() == kShell) signalledAt = NowMs();
    siginfo_t info{};
    int sig;
    if (signalledAt >= 0 && !killed) {
      const long left = signalledAt + kShellEndMs - NowMs();
      if (left <= 0) {
        Say("the shell has not ended 3 s after the exit event; ending it");
        kill(shell, SIGKILL);
        killed = true;
        continue;
      }
      const timespec timeout{left / 1000, (left % 1000) * 1'000'000L};
      sig = sigtimedwait(&waited, &info, &timeout);
    } else {
      sig = sigwaitinfo(&waited, &info);
    }
    if ((sig == SIGTERM || sig == SIGINT || sig == SIGHUP) && !killed) kill(shell, sig);
    if (ReapEnded(shell, status)) break;
  }
  int expected = kArmed;
  const bool forShell = g_word->compare_exchange_strong(expected, kGuardian);
  if (forShell) SignalExitEvent(userId);
  EndTree();
  if (forShell) {
    const std::string how = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                                : "exited with status " + std::to_string(WEXITSTATUS(status));
    Say("the shell ended without closing the call (" + how +
        "); its guardian signalled the exit event and ended its helper processes");
  }
  EndAsTheShellDid(status);
}

}  // namespace

void StartGuardian(int argc, char** argv) {
  const std::string userId = GetArgumentValue(std::vector<std::string>(argv, argv + argc), kUserIdKey);
  void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    Say(std::string("cannot start the guardian process (") + std::strerror(errno) + "); running without it");
    return;
  }
  auto* word = new (shared) std::atomic<int>(kNobody);
  // Blocked from before the fork, so that none is lost before the guardian waits for them.
  sigset_t waited, previous;
  sigemptyset(&waited);
  for (const int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&waited, sig);
  sigprocmask(SIG_BLOCK, &waited, &previous);
  const pid_t guardian = getpid();
  const pid_t shell = fork();
  if (shell < 0) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    munmap(shared, sizeof(std::atomic<int>));
    Say(std::string("cannot start the guardian process (") + std::strerror(errno) + "); running without it");
    return;
  }
  if (shell > 0) {
    signal(SIGPIPE, SIG_IGN);
    g_word = word;
    Guard(shell, userId, waited);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  g_word = word;
  g_guardian = guardian;
  // Should the guardian go first, the call is closed as for SIGTERM.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != guardian) raise(SIGTERM);
}

void ArmEventHandover() {
  int expected = kNobody;
  g_word->compare_exchange_strong(expected, kArmed);
}

bool TakeEventForShell() {
  int held = g_word->load();
  while (held == kNobody || held == kArmed) {
    if (g_word->compare_exchange_weak(held, kShell)) return true;
  }
  return false;
}

void TellGuardianSignalled() {
  if (g_guardian > 0 && getppid() == g_guardian) kill(g_guardian, SIGUSR1);
}

}  // namespace vantrel
