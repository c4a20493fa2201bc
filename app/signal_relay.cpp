#include "app/signal_relay.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Without the pipe, how often the relay looks for a caught signal.
constexpr int kPollMs = 50;

// Open for the whole life of the process: a signal during the teardown, once
// nobody reads any more, still lands in the pipe instead of killing the
// process half-way.
int g_pipe[2] = {-1, -1};
bool g_installed = false;
// Set by the handler too, for a relay that has no pipe to wait on.
volatile sig_atomic_t g_caught = 0;

void OnSignal(int) {
  const int saved = errno;
  g_caught = 1;
  if (g_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const auto n = write(g_pipe[1], &byte, 1);
  }
  errno = saved;
}

void SetCloseHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int sig : kCloseSignals) sigaction(sig, &action, nullptr);
}

}  // namespace

void InstallCloseSignals() {
  signal(SIGPIPE, SIG_IGN);
  if (g_installed) return;
  g_installed = true;
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    g_pipe[0] = g_pipe[1] = -1;
    std::fprintf(stderr, "vantrel: cannot make the pipe for the close signals (%s); they are polled instead\n",
                 std::strerror(error));
  }
  SetCloseHandlers();
}

SignalRelay::SignalRelay(std::function<void()> onSignal) : m_onSignal(std::move(onSignal)) {
  InstallCloseSignals();
  if (g_pipe[0] < 0) {
    // Caught before now, or from now on: seen at the next look.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this] {
      if (!g_caught) return;
      g_caught = 0;
      m_onSignal();
    });
    poll->start(kPollMs);
    return;
  }
  // Level-triggered: bytes written before this point are seen at the first
  // turn of the event loop.
  m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] {
    char buffer[16];
    while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    g_caught = 0;
    m_onSignal();
  });
}

SignalRelay::~SignalRelay() { delete m_notifier; }
