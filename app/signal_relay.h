#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// From the first instruction of main, SIGTERM, SIGINT and SIGHUP mean "close":
// the handler only writes a byte to a pipe (nothing else is safe inside a
// signal handler), so a signal that comes before the window exists waits
// there until the relay hands it on. SIGPIPE is ignored: a launcher that
// stops reading stderr must not end the call.
void InstallCloseSignals();

// Turns the close signals, those already caught included, into a call on the
// main thread.
class SignalRelay : public QObject {
 public:
  explicit SignalRelay(std::function<void()> onSignal);
  ~SignalRelay() override;

 private:
  std::function<void()> m_onSignal;
  QSocketNotifier* m_notifier = nullptr;
};
