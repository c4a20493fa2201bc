#include "app/signal_relay.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Open for the whole life of the process: a signal during the teardown, once
// nobody reads any more, still lands in the pipe instead of killing the
// process half-way.
int g_pipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto n = write(g_pipe[1], &byte, 1);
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
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  SetCloseHandlers();
}

SignalRelay::SignalRelay(std::function<void()> onSignal) : m_onSignal(std::move(onSignal)) {
  InstallCloseSignals();
  if (g_pipe[0] < 0) return;
  // Level-triggered: bytes written before this point are seen at the first
  // turn of the event loop.
  m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] {
    char buffer[16];
    while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    m_onSignal();
  });
}

SignalRelay::~SignalRelay() { delete m_notifier; }
