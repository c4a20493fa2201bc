#pragma once
// Screen sharing on a Wayland desktop, where the engine's own capturer sees
// nothing: the page's getDisplayMedia (wrapped by bridge/bridge.js there)
// asks the bridge for a ticket, opens a WebSocket on loopback with it, and the
// shell then puts up the desktop's picker (client/screencast_portal.h). Only
// after the user chose there do frames flow on that socket, each one the bytes
// of binary messages of up to 120 KiB in a row: width and height (32 bits
// each, little-endian, in the first), then the frame in
// I420 (BT.601, limited range, as the engine's own screen capture gives and a
// call's video encoders take): the luma plane, then the two chroma planes at
// half the width and height, rounded up (client/screen_frame.h). The socket
// closes when the sharing ends: code 1000 after frames, kRefusedCode or
// kFailedCode when none ever came.
//
// A ticket serves one socket once, opened from the origin of the frame that
// asked for it, within a few seconds; nothing but the bridge of this run
// hands one out, so no other program on the machine and no page without the
// bridge can reach a picture. Before the picker the page's frames are read
// (client/capture_policy_check.h): a frame the engine would refuse
// getDisplayMedia, for its permissions policy or for want of the user's
// action, gets kRefusedCode.

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <vector>

class QWebEnginePage;
class QWebSocket;
class QWebSocketServer;

class CPortalScreenShare : public QObject {
  Q_OBJECT
 public:
  // The page maps these to NotAllowedError and NotReadableError.
  static constexpr int kRefusedCode = 4403;
  static constexpr int kFailedCode = 4500;

  explicit CPortalScreenShare(QObject* parent);
  ~CPortalScreenShare() override;

  // As long as the user's action that a ticket was given for lasts.
  static constexpr qint64 kTicketLifetimeMs = 5000;

  // The address a frame of `asker` (its serialised origin) in `page` opens
  // for one share; empty when nothing can listen.
  QString NewTicket(QWebEnginePage* page, const QString& asker);
  // Ends every share now (the call is closing).
  void EndAll();

 private:
  struct Ticket {
    QPointer<QWebEnginePage> page;
    QString asker;
    QDeadlineTimer expiry;
  };

  void OnConnection();
  void OnChecked(QWebSocket* socket, bool allowed);

  QWebSocketServer* m_server = nullptr;
  std::map<QString, Ticket> m_tickets;
  std::vector<QPointer<QObject>> m_shares;
};
