#pragma once
// Keeps the screen saver and the power manager from blanking the screen while
// a page captures the camera, the microphone or the screen, the way browsers
// do on Linux: org.freedesktop.ScreenSaver Inhibit on the session bus, and
// UnInhibit once capture stops or the window goes. Without a bus it does
// nothing at all, and the pages are not even watched. However often a page
// starts and stops capturing, the inhibition changes at most a few times a
// second: a change due sooner waits, and only the state at its end is sent.

#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

#include "client/capture_report.h"

class QDBusPendingCallWatcher;
class QWebEngineProfile;

class CScreenInhibitor : public QObject {
  Q_OBJECT
 public:
  // Installs the capture watch into every page of `profile` when there is a bus.
  CScreenInhibitor(QWebEngineProfile* profile, QObject* parent);
  ~CScreenInhibitor() override;

  void OnCaptureReport(std::uintptr_t page, const vantrel::CaptureReport& report);
  // A page that went, or whose renderer died, captures nothing any more.
  void ForgetPage(std::uintptr_t page);
  // The window goes: the inhibition is released before this returns.
  void Release();

 private:
  void Update();
  void Inhibit(int pathIndex);
  void OnInhibitAnswered(QDBusPendingCallWatcher* watcher, int pathIndex);
  void UnInhibit(bool wait);

  vantrel::CaptureTracker m_tracker;
  QElapsedTimer m_lastChange;  // when the last Inhibit or UnInhibit was sent
  QTimer m_settle;             // the next change that had to wait
  bool m_enabled = false;
  bool m_released = false;
  QDBusPendingCallWatcher* m_pending = nullptr;  // an Inhibit on its way
  int m_pendingPath = 0;
  std::optional<uint> m_cookie;
  int m_cookiePath = 0;
};
