#include "client/portal_screen_share.h"

#include <QByteArray>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QWebEnginePage>
#include <QWebSocket>
#include <QWebSocketServer>

#include <atomic>
#include <mutex>

#include "client/capture_policy_check.h"
#include "client/pipewire_capture.h"
#include "client/screencast_portal.h"
#include "client/session_bus.h"

Q_LOGGING_CATEGORY(lcPortalShare, "vantrel.share.portal", QtWarningMsg)

namespace {

// A frame waits while the page has not taken the last one, and the newest
// replaces it: a slow page sees the screen late by one frame at most.
constexpr qint64 kMaxQueuedBytes = 0;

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
      if (m_socket->bytesToWrite() == 0 && !m_sendPending.exchange(true)) Send();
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
    m_capture = new CPipeWireCapture(fd, node, [this](const CapturedFrame& frame) { Keep(frame); }, this);
    connect(m_capture, &CPipeWireCapture::Ended, this, [this] { End(QWebSocketProtocol::CloseCodeNormal); });
    if (!m_capture->Start()) End(CPortalScreenShare::kFailedCode);
  }

  // On PipeWire's thread: the newest frame, as I420 for the next send (less
  // than half the bytes of the pixels as they come, which is what the
  // socket's speed is measured in).
  void Keep(const CapturedFrame& frame) {
    const size_t width = static_cast<size_t>(frame.width), height = static_cast<size_t>(frame.height);
    const size_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_next.resize(static_cast<qsizetype>(8 + width * height + 2 * chromaWidth * chromaHeight));
      auto* out = reinterpret_cast<uint8_t*>(m_next.data());
      const uint32_t size[2] = {static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height)};
      for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(size[i] >> (8 * b));
      uint8_t* lumaPlane = out + 8;
      uint8_t* uPlane = lumaPlane + width * height;
      uint8_t* vPlane = uPlane + chromaWidth * chromaHeight;
      // BT.709, limited range, as the page's frames say.
      for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = frame.pixels + y * static_cast<size_t>(frame.stride);
        uint8_t* luma = lumaPlane + y * width;
        for (size_t x = 0; x < width; ++x, in += 4) {
          const int b = in[0], g = in[1], r = in[2];
          luma[x] = static_cast<uint8_t>(((47 * r + 157 * g + 16 * b + 128) >> 8) + 16);
          if ((x | y) & 1) continue;
          const size_t at = (y / 2) * chromaWidth + x / 2;
          uPlane[at] = static_cast<uint8_t>(((-26 * r - 87 * g + 112 * b + 128) >> 8) + 128);
          vPlane[at] = static_cast<uint8_t>(((112 * r - 102 * g - 10 * b + 128) >> 8) + 128);
        }
      }
    }
    if (m_sendPending.exchange(true)) return;
    QMetaObject::invokeMethod(this, [this] { Send(); }, Qt::QueuedConnection);
  }

  void Send() {
    m_sendPending = false;
    if (m_ended) return;
    QByteArray frame;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      frame.swap(m_next);
    }
    if (frame.isEmpty()) return;
    if (m_socket->bytesToWrite() > kMaxQueuedBytes) {
      // Kept for when the socket has written what it holds.
      std::lock_guard<std::mutex> hold(m_lock);
      if (m_next.isEmpty()) m_next.swap(frame);
      return;
    }
    m_socket->sendBinaryMessage(frame);
  }

  QWebSocket* m_socket;
  CScreencastPortal* m_portal = nullptr;
  CPipeWireCapture* m_capture = nullptr;
  bool m_ended = false;
  std::mutex m_lock;
  QByteArray m_next;
  std::atomic<bool> m_sendPending{false};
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
