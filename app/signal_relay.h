#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a call on the main thread (through a
// self-pipe: nothing but write() is safe inside a signal handler).
class SignalRelay : public QObject {
 public:
  explicit SignalRelay(std::function<void()> onSignal);
  ~SignalRelay() override;

 private:
  std::function<void()> m_onSignal;
  QSocketNotifier* m_notifier = nullptr;
};
