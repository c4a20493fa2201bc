/*
 * Carries web notifications and the shell's own messages to the desktop's notification service
 * over D-Bus, and brings clicks and closings back to the page. WithService first asks the service
 * for its capabilities; Present drops notifications until that has been answered. Each page
 * notification then has an entry in `m_shown`, which gets its id when the reply to Notify arrives.
 * Closing can start from the page, the service or the window, and each way disconnects the page's
 * notification before its entry is destroyed.
 */
#include "client/notifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QWebEngineNotification>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWidget>

#include "client/error_page.h"
#include "client/notification_limits.h"
#include "client/page_permissions_qt.h"
#include "client/session_bus.h"
#include "window/caption_text.h"

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The action a service reports when the notification itself is clicked.
constexpr const char* kDefaultAction = "default";
constexpr const char* kDefaultActionLabel = QT_TRANSLATE_NOOP("Notifications", "Open");

QDBusMessage Call(const char* method) { return SessionBusCall(kService, kPath, kInterface, method); }

// Page text cut to what a notification shows, as captions are cut.
QString Cut(const QString& text, std::size_t max) {
  return text.left(static_cast<qsizetype>(
      vantrel::CutLength(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                             static_cast<std::size_t>(text.size())),
                         max)));
}

}  // namespace

CNotifications::CNotifications(QWidget* window, QWebEngineProfile* profile, QObject* parent)
    : QObject(parent), m_window(window), m_profile(profile) {
  // The profile keeps this callback and may outlive the object, so it holds a QPointer instead of
  // `this`.
  QPointer<CNotifications> self(this);
  profile->setNotificationPresenter([self](std::unique_ptr<QWebEngineNotification> notification) {
    if (self) self->Present(std::move(notification));
  });
}

CNotifications::~CNotifications() {
  CloseAll();
  if (m_profile) m_profile->setNotificationPresenter({});
}

void CNotifications::Listen() {
  // Several WithService calls can be waiting for their first answer and each ends up here;
  // connecting twice would deliver each signal twice.
  if (m_listening) return;
  QDBusConnection bus = SessionBus();
  if (!bus.isConnected()) return;
  m_listening = true;
  bus.connect(QString::fromUtf8(kService), QString::fromUtf8(kPath), QString::fromUtf8(kInterface),
              QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
  bus.connect(QString::fromUtf8(kService), QString::fromUtf8(kPath), QString::fromUtf8(kInterface),
              QStringLiteral("NotificationClosed"), this, SLOT(OnNotificationClosed(uint, uint)));
}

void CNotifications::WithService(std::function<void(bool)> then) {
  QDBusConnection bus = SessionBus();
  // `then` may run before WithService returns, as here, or later from the event loop, so callers
  // must be ready for both.
  if (m_closing || !bus.isConnected()) {
    then(false);
    return;
  }
  if (m_serviceKnown) {
    then(true);
    return;
  }
  // The service's answer is the proof that it is there (it may be started on
  // demand), and tells whether bodies are read as markup.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(Call("GetCapabilities")), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, then = std::move(then)](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QStringList> reply = *w;
            if (!reply.isError() && !m_closing) {
              m_serviceKnown = true;
              m_markup = reply.value().contains(QStringLiteral("body-markup"));
              Listen();
            }
            // This looks at the flag and not at this reply's error, because an overlapping call
            // may already have proved that the service is there.
            then(m_serviceKnown && !m_closing);
          });
}

QString CNotifications::BodyText(const QString& text) const {
  return m_markup ? QString::fromStdString(vantrel::HtmlEscape(text.toStdString())) : text;
}

void CNotifications::OnPermissionRequested(const PagePermission& request) {
  // The request is captured by copy: the caller's reference may be gone by the time the service
  // answers.
  WithService([request](bool granted) {
    if (granted) {
      request.Grant();
    } else {
      request.Deny();
    }
  });
}

void CNotifications::Present(std::unique_ptr<QWebEngineNotification> notification) {
  // Only a page that was granted gets here, and only once the service answered.
  if (m_closing || !notification || !m_serviceKnown) return;
  // Over the rate the page never hears of it, as when a desktop drops one.
  const std::string origin = notification->origin().toString().toStdString();
  // A notification that replaces another is charged to the rate like a new one, since this comes
  // before the search for its tag.
  if (!m_rate.Take(origin, vantrel::RateClock::now())) return;
  // A notification with the tag of one still shown replaces it, as the page asks.
  uint replacesId = 0;
  // An entry whose id is still 0 cannot be replaced, as there is no id yet to give the service.
  for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
    if ((*it)->notification && (*it)->id != 0 && !(*it)->closedByPage &&
        (*it)->notification->matches(notification.get())) {
      replacesId = (*it)->id;
      (*it)->notification->disconnect(this);
      // It was disconnected first so that its end cannot reach OnClosedByPage, which would close
      // the very id that the new notification takes over.
      m_shown.erase(it);
      break;
    }
  }
  auto shown = std::make_unique<Shown>();
  shown->serial = ++m_nextSerial;
  shown->notification = std::move(notification);
  // The pointer stays good while `m_shown` grows, because the vector moves the unique_ptrs and not
  // the entries. The lambda below keeps it, so whoever removes an entry must disconnect its
  // notification first.
  Shown* raw = shown.get();
  connect(raw->notification.get(), &QWebEngineNotification::closed, this, [this, raw] { OnClosedByPage(raw); });
  m_shown.push_back(std::move(shown));
  // Text is cut before it is escaped. The other way round a cut could split a character reference;
  // this way 1024 '<' may reach the service as 4096 characters.
  Notify(Cut(raw->notification->title(), vantrel::kMaxNotificationTitleChars),
         BodyText(Cut(raw->notification->message(), vantrel::kMaxNotificationBodyChars)), replacesId, raw);
}

void CNotifications::ShowMessage(const QString& title, const QString& body) {
  QPointer<CNotifications> self(this);
  // BodyText is called only once the service has answered, since until then `m_markup` does not
  // say whether to escape.
  WithService([self, title, body](bool available) {
    if (self && available) self->Notify(title, self->BodyText(body), 0, nullptr);
  });
}

void CNotifications::Notify(const QString& title, const QString& body, uint replacesId, Shown* shown) {
  QDBusMessage message = Call("Notify");
  QStringList actions;
  // Only page notifications offer the click action; a message of the shell's own has no entry that
  // a click could be matched to.
  if (shown) actions << QString::fromUtf8(kDefaultAction) << QCoreApplication::translate("Notifications", kDefaultActionLabel);
  message << QString::fromUtf8(kDesktopAppName) << replacesId << QString() << title << body << actions
          << QVariantMap() << -1;
  QDBusPendingCall call = SessionBus().asyncCall(message);
  if (!shown) return;
  auto* watcher = new QDBusPendingCallWatcher(call, this);
  // The serial is captured and not the pointer: the entry may be freed before the reply, and a new
  // one could then sit at the same address.
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, serial = shown->serial](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    // The entry may have gone (replaced, or closed with the window) meanwhile.
    Shown* shown = nullptr;
    for (const auto& entry : m_shown) {
      if (entry->serial == serial) shown = entry.get();
    }
    if (!shown) return;
    const QDBusPendingReply<uint> reply = *w;
    if (reply.isError()) {
      // The service refused it, so there is nothing on the desktop to close and only the entry is
      // dropped.
      Forget(shown);
      return;
    }
    shown->id = reply.value();
    // The page closed it while the id was still 0, when OnClosedByPage could only set the flag. If
    // the reply is 42, the second call now sends CloseNotification for 42.
    if (shown->closedByPage) {
      OnClosedByPage(shown);
      return;
    }
    // The page gets its show event only now that the service has accepted the notification.
    shown->notification->show();
  });
}

void CNotifications::OnClosedByPage(Shown* shown) {
  shown->closedByPage = true;
  if (shown->id == 0) return;  // closed once the service has given it an id
  QDBusMessage message = Call("CloseNotification");
  message << shown->id;
  SessionBus().asyncCall(message);
  // Called from the notification's own signal: it goes once that has returned.
  if (shown->notification) {
    shown->notification->disconnect(this);
    shown->notification.release()->deleteLater();
  }
  Forget(shown);
}

void CNotifications::Forget(Shown* shown) {
  for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
    if (it->get() != shown) continue;
    if ((*it)->notification) (*it)->notification->disconnect(this);
    m_shown.erase(it);
    return;
  }
}

CNotifications::Shown* CNotifications::Find(uint id) {
  // Entries still waiting for their reply all have id 0, so a lookup of 0 must not return one of
  // them.
  if (id == 0) return nullptr;
  for (const auto& entry : m_shown) {
    if (entry->id == id) return entry.get();
  }
  return nullptr;
}

void CNotifications::OnActionInvoked(uint id, const QString& actionKey) {
  Shown* shown = Find(id);
  // An id that no entry holds, such as one already forgotten or one of the shell's own messages,
  // is ignored.
  if (!shown || actionKey != QLatin1String(kDefaultAction)) return;
  shown->notification->click();
  if (m_window) {
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
  }
}

void CNotifications::OnNotificationClosed(uint id, uint) {
  Shown* shown = Find(id);
  if (!shown) return;
  // The page hears of it; the entry goes first so that nothing is sent back.
  std::unique_ptr<QWebEngineNotification> notification = std::move(shown->notification);
  // close() emits `closed`, whose lambda holds the entry that Forget frees, so the connection has
  // to be cut before both.
  notification->disconnect(this);
  Forget(shown);
  notification->close();
}

void CNotifications::CloseAll() {
  if (m_closing) return;
  // Set before anything is sent: from here Present drops what comes in, and WithService callbacks
  // still waiting are told false.
  m_closing = true;
  QDBusConnection bus = SessionBus();
  // A placeholder, as a QDBusPendingCall cannot be made empty; `sent` tells whether a real call
  // has taken its place.
  QDBusPendingCall last = QDBusPendingCall::fromError(QDBusError());
  bool sent = false;
  for (const auto& entry : m_shown) {
    if (entry->notification) entry->notification->disconnect(this);
    if (entry->id == 0 || !bus.isConnected()) continue;
    QDBusMessage message = Call("CloseNotification");
    message << entry->id;
    // The timeout bounds the wait below, so a service that hangs cannot hold up the closing window
    // for good.
    last = bus.asyncCall(message, kTeardownCallTimeoutMs);
    sent = true;
  }
  m_shown.clear();
  // Calls on one connection are answered in order: the last answer covers all.
  if (sent) last.waitForFinished();
}
