#include "client/screen_inhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QDBusPendingReply>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "client/session_bus.h"

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
// The freedesktop path first; older desktops (KDE 4, some Xfce) answer on the short one.
constexpr const char* kPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};
constexpr int kPathCount = 2;
constexpr const char* kInhibitReason = QT_TRANSLATE_NOOP("ScreenInhibitor", "Video call in progress");
// Release waits for an Inhibit still on its way; it never waits longer than this.
constexpr int kInhibitTimeoutMs = 2000;
// At most one Inhibit or UnInhibit in this time, whatever the pages report.
constexpr int kMinChangeIntervalMs = 250;

QDBusMessage Call(int pathIndex, const char* method) {
  return SessionBusCall(kService, kPaths[pathIndex], kInterface, method);
}

void InstallCaptureWatch(QWebEngineProfile* profile) {
  QFile file(QStringLiteral(":/client/capture_watch.js"));
  if (!file.open(QIODevice::ReadOnly)) return;
  // In the page's own world, so that it sees the page's calls; before the
  // page's scripts, so that the page cannot capture around it. Profile
  // scripts reach popups too.
  QWebEngineScript script;
  script.setName(QStringLiteral("vantrel-capture-watch"));
  script.setSourceCode(QString::fromUtf8(file.readAll()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  profile->scripts()->insert(script);
}

}  // namespace

CScreenInhibitor::CScreenInhibitor(QWebEngineProfile* profile, QObject* parent) : QObject(parent) {
  m_settle.setSingleShot(true);
  connect(&m_settle, &QTimer::timeout, this, &CScreenInhibitor::Update);
  m_enabled = SessionBus().isConnected();
  if (m_enabled && profile) InstallCaptureWatch(profile);
}

CScreenInhibitor::~CScreenInhibitor() { Release(); }

void CScreenInhibitor::OnCaptureReport(std::uintptr_t page, const vantrel::CaptureReport& report) {
  if (m_tracker.Report(page, report)) Update();
}

void CScreenInhibitor::ForgetPage(std::uintptr_t page) {
  if (m_tracker.ForgetPage(page)) Update();
}

void CScreenInhibitor::Update() {
  if (!m_enabled || m_released) return;
  // An Inhibit on its way settles the state when it is answered.
  if (m_pending || m_settle.isActive()) return;
  const bool due = m_tracker.Active() ? !m_cookie : m_cookie.has_value();
  if (!due) return;
  if (m_lastChange.isValid() && m_lastChange.elapsed() < kMinChangeIntervalMs) {
    m_settle.start(static_cast<int>(kMinChangeIntervalMs - m_lastChange.elapsed()));
    return;
  }
  m_lastChange.start();
  if (m_tracker.Active()) Inhibit(0);
  else UnInhibit(false);
}

void CScreenInhibitor::Inhibit(int pathIndex) {
  QDBusMessage message = Call(pathIndex, "Inhibit");
  message << QString::fromUtf8(kDesktopAppName) << QCoreApplication::translate("ScreenInhibitor", kInhibitReason);
  m_pending = new QDBusPendingCallWatcher(SessionBus().asyncCall(message, kInhibitTimeoutMs), this);
  m_pendingPath = pathIndex;
  connect(m_pending, &QDBusPendingCallWatcher::finished, this,
          [this, pathIndex](QDBusPendingCallWatcher* w) { OnInhibitAnswered(w, pathIndex); });
}

void CScreenInhibitor::OnInhibitAnswered(QDBusPendingCallWatcher* watcher, int pathIndex) {
  if (watcher != m_pending) return;
  m_pending = nullptr;
  watcher->deleteLater();
  const QDBusPendingReply<uint> reply = *watcher;
  if (reply.isError()) {
    // No such object or method here: the other path; no service at all: nothing.
    const QDBusError::ErrorType type = reply.error().type();
    const bool wrongPath = type == QDBusError::UnknownObject || type == QDBusError::UnknownMethod ||
                           type == QDBusError::UnknownInterface;
    if (wrongPath && pathIndex + 1 < kPathCount && m_tracker.Active() && !m_released) Inhibit(pathIndex + 1);
    return;
  }
  m_cookie = reply.value();
  m_cookiePath = pathIndex;
  Update();
}

void CScreenInhibitor::UnInhibit(bool wait) {
  if (!m_cookie) return;
  QDBusMessage message = Call(m_cookiePath, "UnInhibit");
  message << *m_cookie;
  m_cookie.reset();
  QDBusPendingCall call = SessionBus().asyncCall(message, kTeardownCallTimeoutMs);
  if (wait) call.waitForFinished();
}

void CScreenInhibitor::Release() {
  if (!m_enabled || m_released) return;
  m_released = true;
  m_settle.stop();
  if (m_pending) {
    // Its answer may carry a cookie that must be given back before the end;
    // a stalled bus gets no longer than any other call at teardown.
    QDBusPendingCallWatcher* pending = std::exchange(m_pending, nullptr);
    pending->disconnect(this);
    if (!pending->isFinished()) {
      QEventLoop wait;
      connect(pending, &QDBusPendingCallWatcher::finished, &wait, &QEventLoop::quit);
      QTimer::singleShot(kTeardownCallTimeoutMs, &wait, &QEventLoop::quit);
      wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (pending->isFinished()) {
      const QDBusPendingReply<uint> reply = *pending;
      if (!reply.isError()) {
        m_cookie = reply.value();
        m_cookiePath = m_pendingPath;
      }
    }
    delete pending;
  }
  UnInhibit(true);
}
