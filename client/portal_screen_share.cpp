#include "client/portal_screen_share.h"

#include <QByteArray>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QWebEnginePage>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <mutex>

#include "client/capture_policy_check.h"
#include "client/pipewire_capture.h"
#include "client/screen_frame.h"
#include "client/screencast_portal.h"
#include "client/session_bus.h"

Q_LOGGING_CATEGORY(lcPortalShare, "vantrel.share.portal", QtWarningMsg)

namespace {

// A frame goes in messages of this many bytes at most (the last one less):
// below the C library's threshold for memory of their own, so that neither
// this side's socket nor the engine's maps fresh pages for every frame and
// gives them back (measured: a third of a core more at 1920x1080 and 30 Hz
// when whole frames went in one message), and within one fill of the
// engine's 128 KB pipe for a socket's messages.
constexpr qsizetype kMaxMessageBytes = 120 * 1024;

QString NewToken() {
  quint32 words[6];
  QRandomGenerator::system()->fillRange(words);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// One share: the socket it goes to, the portal session and the stream.
class CShare : public QObject {
 public:
  CShare(QWebSocket* socket, QObject* parent) : QObject(parent), m_socket(socket) {
    socket->setParent(this);
    m_portal = new CScreencastPortal(SessionBus(), this);
    connect(m_portal, &CScreencastPortal::Started, this, &CShare::OnStarted);
    connect(m_portal, &CScreencastPortal::Failed, this, [this](ScreencastFailure reason, const QString& detail) {
      qCDebug(lcPortalShare) << "no screen to share:" << detail;
      End(reason == ScreencastFailure::Failed ? CPortalScreenShare::kFailedCode : CPortalScreenShare::kRefusedCode);
    });
    connect(m_portal, &CScreencastPortal::Ended, this, [this] { End(QWebSocketProtocol::CloseCodeNormal); });
    // The page stopped the track, or its document went.
    connect(socket, &QWebSocket::disconnected, this, [this] { End(QWebSocketProtocol::CloseCodeNormal); });
    connect(socket, &QWebSocket::bytesWritten, this, [this] {
      if (m_socket->bytesToWrite() == 0) AskForFrame();
    });
    m_portal->Start();
  }

  void End(int code) {
    if (m_ended) return;
    m_ended = true;
    delete m_capture;
    m_capture = nullptr;
    m_portal->Stop();
    if (m_socket->state() == QAbstractSocket::ConnectedState)
      m_socket->close(static_cast<QWebSocketProtocol::CloseCode>(code));
    deleteLater();
  }

 private:
  void OnStarted(int fd, uint node) {
    m_capture = new CPipeWireCapture(fd, node, [this](const CapturedFrame& frame) { Convert(frame); }, this);
    connect(m_capture, &CPipeWireCapture::Ended, this, [this] { End(QWebSocketProtocol::CloseCodeNormal); });
    if (!m_capture->Start()) {
      End(CPortalScreenShare::kFailedCode);
      return;
    }
    AskForFrame();
  }

  // One frame at a time, and only once the socket has written the last: the
  // newest waits in PipeWire's buffer meanwhile, so no frame is converted
  // that is not sent, and a slow page sees the screen late by one frame at
  // most.
  void AskForFrame() {
    if (m_ended || m_asked || !m_capture) return;
    m_asked = true;
    m_capture->Want();
  }

  // On PipeWire's thread, once for each ask: the frame as the page takes it.
  void Convert(const CapturedFrame& frame) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      // A new array each time: keeping the last one to write into measured
      // slower, as QWebSocket copies each message once more anyway.
      m_next = QByteArray(static_cast<qsizetype>(ScreenFrameMessageSize(frame.width, frame.height)), Qt::Uninitialized);
      if (!WriteScreenFrameMessage(frame.pixels, frame.width, frame.height, frame.stride, frame.order,
                                   reinterpret_cast<uint8_t*>(m_next.data())))
        m_next.clear();
    }
    QMetaObject::invokeMethod(this, [this] { Send(); }, Qt::QueuedConnection);
  }

  void Send() {
    m_asked = false;
    if (m_ended) return;
    QByteArray frame;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      frame.swap(m_next);
    }
    for (qsizetype at = 0; at < frame.size(); at += kMaxMessageBytes) {
      // QWebSocket copies what it sends before it returns.
      m_socket->sendBinaryMessage(
          QByteArray::fromRawData(frame.constData() + at, std::min<qsizetype>(kMaxMessageBytes, frame.size() - at)));
    }
    if (m_socket->bytesToWrite() == 0) AskForFrame();
  }

  QWebSocket* m_socket;
  CScreencastPortal* m_portal = nullptr;
  CPipeWireCapture* m_capture = nullptr;
  bool m_ended = false;
  bool m_asked = false;
  std::mutex m_lock;
  // The message made on PipeWire's thread for the next send.
  QByteArray m_next;
};

}  // namespace

CPortalScreenShare::CPortalScreenShare(QObject* parent) : QObject(parent) {}

CPortalScreenShare::~CPortalScreenShare() { EndAll(); }

QString CPortalScreenShare::NewTicket(QWebEnginePage* page, const QString& asker) {
  if (!m_server) {
    m_server = new QWebSocketServer(QStringLiteral("vantrel"), QWebSocketServer::NonSecureMode, this);
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
      qCWarning(lcPortalShare) << "cannot listen for the screen's frames:" << m_server->errorString();
      delete m_server;
      m_server = nullptr;
      return {};
    }
    connect(m_server, &QWebSocketServer::newConnection, this, &CPortalScreenShare::OnConnection);
  }
  // Tickets a page never used go with their time.
  std::erase_if(m_tickets, [](const auto& entry) { return entry.second.expiry.hasExpired(); });
  const QString token = NewToken();
  m_tickets[token] = Ticket{page, asker, QDeadlineTimer(kTicketLifetimeMs)};
  return QStringLiteral("ws://127.0.0.1:%1/%2").arg(m_server->serverPort()).arg(token);
}

void CPortalScreenShare::OnConnection() {
  while (QWebSocket* socket = m_server->nextPendingConnection()) {
    const auto found = m_tickets.find(socket->requestUrl().path().mid(1));
    if (found == m_tickets.end() || found->second.expiry.hasExpired()) {
      if (found != m_tickets.end()) m_tickets.erase(found);
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
      socket->deleteLater();
      continue;
    }
    const Ticket ticket = found->second;
    m_tickets.erase(found);
    // Held while the page's frames are read; a socket that closes meanwhile goes.
    socket->setParent(this);
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // The browser writes the Origin header; no script on the page can.
    CheckDisplayCapture(ticket.page, ticket.asker, socket->origin(),
                        [self = QPointer<CPortalScreenShare>(this), held = QPointer<QWebSocket>(socket)](bool allowed) {
                          if (self && held) self->OnChecked(held, allowed);
                        });
  }
}

void CPortalScreenShare::OnChecked(QWebSocket* socket, bool allowed) {
  disconnect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
  if (socket->state() != QAbstractSocket::ConnectedState) {
    socket->deleteLater();
    return;
  }
  if (!allowed) {
    qCDebug(lcPortalShare) << "a frame the engine would not let capture asked to share the screen";
    socket->close(static_cast<QWebSocketProtocol::CloseCode>(kRefusedCode));
    socket->deleteLater();
    return;
  }
  m_shares.push_back(new CShare(socket, this));
}

void CPortalScreenShare::EndAll() {
  m_tickets.clear();
  // Sockets still waiting for the frames' reading: they get no picker now.
  for (QWebSocket* waiting : findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly)) {
    waiting->close(QWebSocketProtocol::CloseCodeGoingAway);
    waiting->deleteLater();
  }
  for (const QPointer<QObject>& share : m_shares) {
    if (share) static_cast<CShare*>(share.data())->End(QWebSocketProtocol::CloseCodeGoingAway);
  }
  m_shares.clear();
}
