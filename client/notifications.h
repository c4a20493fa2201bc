#pragma once
// Page notifications as desktop notifications, through the freedesktop
// notification service on the session bus. Without a bus, or without the
// service, the page's request is denied and nothing is shown.

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#include "client/notification_limits.h"

class PagePermission;
class QWebEngineNotification;
class QWebEnginePage;
class QWebEngineProfile;
class QWidget;

class CNotifications : public QObject {
  Q_OBJECT
 public:
  // `window` is brought forward when a notification is clicked.
  CNotifications(QWidget* window, QWebEngineProfile* profile, QObject* parent);
  ~CNotifications() override;

  // Granted once the service has answered; denied when it cannot.
  void OnPermissionRequested(const PagePermission& request);
  // A message of the shell's own; nothing happens on a click.
  void ShowMessage(const QString& title, const QString& body);
  // The page's notifications go with the window.
  void CloseAll();

 private Q_SLOTS:
  void OnActionInvoked(uint id, const QString& actionKey);
  void OnNotificationClosed(uint id, uint reason);

 private:
  struct Shown {
    std::unique_ptr<QWebEngineNotification> notification;
    quint64 serial = 0;       // tells a late answer which entry it was for
    uint id = 0;              // 0 until the service has answered
    bool closedByPage = false;
  };

  // Runs `then` with whether the service answered; asks it once for what it reads.
  void WithService(std::function<void(bool)> then);
  QString BodyText(const QString& text) const;
  void Present(std::unique_ptr<QWebEngineNotification> notification);
  void Notify(const QString& title, const QString& body, uint replacesId, Shown* shown);
  void OnClosedByPage(Shown* shown);
  void Forget(Shown* shown);
  Shown* Find(uint id);
  void Listen();

  QPointer<QWidget> m_window;
  QPointer<QWebEngineProfile> m_profile;
  std::vector<std::unique_ptr<Shown>> m_shown;
  quint64 m_nextSerial = 0;
  vantrel::NotificationRate m_rate;
  bool m_listening = false;
  bool m_serviceKnown = false;
  bool m_markup = false;  // the service reads markup in bodies: page text is escaped
  bool m_closing = false;
};
