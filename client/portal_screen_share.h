#pragma once
// Screen sharing on a Wayland desktop, where the engine's own capturer sees
// nothing: the page's getDisplayMedia (wrapped by bridge/bridge.js there)
// asks the bridge for a ticket, opens a WebSocket on loopback with it, and the
// shell then puts up the desktop's picker (client/screencast_portal.h). Only
// after the user chose there do frames flow on that socket, each one binary
// message: width and height (32 bits each, little-endian), then the frame in
// I420 (BT.709, limited range): the luma plane, then the two chroma planes at
// half the width and height, rounded up. The socket closes when
// the sharing ends: code 1000 after frames, kRefusedCode or kFailedCode when
// none ever came.
//
// A ticket serves one socket once; nothing but the bridge of this run hands
// one out, so no other program on the machine and no page without the bridge
// can reach a picture.

#include <QObject>
#include <QPointer>
#include <QString>

#include <set>
#include <vector>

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

  // The address the page opens for one share; empty when nothing can listen.
  QString NewTicket();
  // Ends every share now (the call is closing).
  void EndAll();

 private:
  void OnConnection();

  QWebSocketServer* m_server = nullptr;
  std::set<QString> m_tickets;
  std::vector<QPointer<QObject>> m_shares;
};
