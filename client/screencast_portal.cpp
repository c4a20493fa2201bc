/*
 * Takes one screen sharing through the portal: Start sends the first of three requests, and
 * OnResponse reads m_step to see which was answered and sends the next: CreateSession,
 * SelectSources, Start. After the third, OpenRemote fetches the PipeWire descriptor and Started
 * hands it over. The step and the paths of the current request and session are the shared state,
 * and Forget resets them together. Errors go through Fail, which closes the session before it
 * reports, so a receiver finds the object idle again.
 */
#include "client/screencast_portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

#include <fcntl.h>
#include <unistd.h>

// With the threshold at warnings, the debug lines below appear only when this category is switched
// on.
Q_LOGGING_CATEGORY(lcScreencast, "vantrel.screencast", QtWarningMsg)

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCastInterface = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// SelectSources: a monitor or a window; one of them; the pointer drawn into the picture.
constexpr uint kSourceMonitorOrWindow = 1 | 2;
constexpr uint kCursorEmbedded = 2;
// The portal's answer codes.
constexpr uint kResponseCancelled = 1;

// One entry of the "streams" result, on the bus a structure of type (ua{sv}). Both operators below
// have to keep this field order.
struct PortalStream {
  uint node = 0;
  QVariantMap properties;
};

const QDBusArgument& operator>>(const QDBusArgument& in, PortalStream& stream) {
  in.beginStructure();
  in >> stream.node >> stream.properties;
  in.endStructure();
  return in;
}

// Streams are only read here, but qDBusRegisterMetaType needs both directions.
QDBusArgument& operator<<(QDBusArgument& out, const PortalStream& stream) {
  out.beginStructure();
  out << stream.node << stream.properties;
  out.endStructure();
  return out;
}

}  // namespace

// Lets a PortalStream travel in a QVariant; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(PortalStream)

CScreencastPortal::CScreencastPortal(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus) {
  // The list's bus signature, a(ua{sv}), is built from the element's, so both types are
  // registered.
  qDBusRegisterMetaType<PortalStream>();
  qDBusRegisterMetaType<QList<PortalStream>>();
}

CScreencastPortal::~CScreencastPortal() { Stop(); }

void CScreencastPortal::Start() {
  // A second call while the picker is up or a sharing runs changes nothing.
  if (m_step != Step::Idle) return;
  if (!m_bus.isConnected()) {
    // Answered after the caller has connected, like every other outcome.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT Failed(ScreencastFailure::NoPortal, QStringLiteral("no portal")); },
                              Qt::QueuedConnection);
    return;
  }
  QVariantMap options;
  // The session and the request each take a number of their own: on a new object the session gets
  // "vantrel1" and the request sent below "vantrel2". The counter is not reset between sharings,
  // so a late answer to an old request cannot arrive on a new one's path.
  options.insert(QStringLiteral("session_handle_token"), QStringLiteral("vantrel%1").arg(++m_tokens));
  Request(Step::CreateSession, QStringLiteral("CreateSession"), {}, options);
}

void CScreencastPortal::Stop() {
  // The path is known only once CreateSession has been answered. Close goes out before Forget,
  // which clears that path, and its reply is not waited for, as the destructor comes through here
  // too.
  if (!m_sessionPath.isEmpty() && m_bus.isConnected()) {
    m_bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), m_sessionPath,
                                                   QString::fromLatin1(kSessionInterface), QStringLiteral("Close")));
  }
  Forget();
}

// Drops this side's state without a word to the portal. The signals are disconnected first,
// because that needs the paths cleared afterwards.
void CScreencastPortal::Forget() {
  if (!m_requestPath.isEmpty()) {
    m_bus.disconnect(QString::fromLatin1(kPortalService), m_requestPath, QString::fromLatin1(kRequestInterface),
                     QStringLiteral("Response"), this, SLOT(OnResponse(uint, QVariantMap)));
  }
  if (!m_sessionPath.isEmpty()) {
    m_bus.disconnect(QString::fromLatin1(kPortalService), m_sessionPath, QString::fromLatin1(kSessionInterface),
                     QStringLiteral("Closed"), this, SLOT(OnSessionClosed()));
  }
  m_requestPath.clear();
  m_sessionPath.clear();
  m_step = Step::Idle;
}

void CScreencastPortal::Request(Step step, const QString& method, QList<QVariant> arguments, QVariantMap options) {
  const QString token = QStringLiteral("vantrel%1").arg(++m_tokens);
  options.insert(QStringLiteral("handle_token"), token);
  // The request's path is the portal's, the caller's unique name without the
  // colon and with dots as underscores, and the token.
  QString sender = m_bus.baseService();
  // For the unique name ":1.42" and the token "vantrel2" this gives "1_42" and the path
  // /org/freedesktop/portal/desktop/request/1_42/vantrel2.
  sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
  // The request answered before this one is still connected; without this its slot connection
  // would stay behind once the path is overwritten.
  if (!m_requestPath.isEmpty()) {
    m_bus.disconnect(QString::fromLatin1(kPortalService), m_requestPath, QString::fromLatin1(kRequestInterface),
                     QStringLiteral("Response"), this, SLOT(OnResponse(uint, QVariantMap)));
  }
  m_requestPath = QStringLiteral("%1/request/%2/%3").arg(QLatin1String(kPortalPath), sender, token);
  m_step = step;
  m_bus.connect(QString::fromLatin1(kPortalService), m_requestPath, QString::fromLatin1(kRequestInterface),
                QStringLiteral("Response"), this, SLOT(OnResponse(uint, QVariantMap)));
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                     QString::fromLatin1(kScreenCastInterface), method);
  // Options come last in each of the three methods sent this way, after the arguments that differ.
  arguments.append(options);
  call.setArguments(arguments);
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, step, method] {
    watcher->deleteLater();
    // A successful reply says only that the request was taken; the outcome comes through
    // OnResponse. An error is dropped once m_step has moved on, for instance after Stop.
    if (!watcher->isError() || m_step != step) return;
    // A desktop without the service, or with a portal that cannot share screens.
    const QDBusError::ErrorType type = watcher->error().type();
    const bool absent = type == QDBusError::ServiceUnknown || type == QDBusError::UnknownInterface ||
                        type == QDBusError::UnknownMethod || type == QDBusError::UnknownObject;
    Fail(absent ? ScreencastFailure::NoPortal : ScreencastFailure::Failed,
         method + QLatin1String(": ") + watcher->error().message());
  });
}

void CScreencastPortal::OnResponse(uint code, const QVariantMap& results) {
  // 0 is success, 1 the user's refusal; another code, such as 2, is reported as Failed.
  if (code != 0) {
    Fail(code == kResponseCancelled ? ScreencastFailure::Cancelled : ScreencastFailure::Failed,
         QStringLiteral("the portal answered %1").arg(code));
    return;
  }
  switch (m_step) {
    case Step::CreateSession: {
      // The handle is read as a string, while the calls that follow take an object path, hence the
      // QDBusObjectPath around it.
      m_sessionPath = results.value(QStringLiteral("session_handle")).toString();
      if (m_sessionPath.isEmpty()) {
        Fail(ScreencastFailure::Failed, QStringLiteral("no session"));
        return;
      }
      // Connected before the picker comes up, so a session that ends during the choice is noticed
      // as well.
      m_bus.connect(QString::fromLatin1(kPortalService), m_sessionPath, QString::fromLatin1(kSessionInterface),
                    QStringLiteral("Closed"), this, SLOT(OnSessionClosed()));
      QVariantMap options;
      // These constants are uint because the type decides how they are sent: a plain int would go
      // out as another D-Bus type than the portal expects. With "multiple" off, one stream is
      // enough to look at later.
      options.insert(QStringLiteral("types"), kSourceMonitorOrWindow);
      options.insert(QStringLiteral("multiple"), false);
      options.insert(QStringLiteral("cursor_mode"), kCursorEmbedded);
      Request(Step::SelectSources, QStringLiteral("SelectSources"),
              {QVariant::fromValue(QDBusObjectPath(m_sessionPath))}, options);
      return;
    }
    case Step::SelectSources:
      Request(Step::Start, QStringLiteral("Start"),
              {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), QString()}, {});
      return;
    case Step::Start: {
      QList<PortalStream> streams;
      const QVariant value = results.value(QStringLiteral("streams"));
      // Qt leaves a nested container as a QDBusArgument still to be unpacked. If the key is
      // missing, the list stays empty and is handled as no choice.
      if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> streams;
      if (streams.isEmpty()) {
        Fail(ScreencastFailure::Failed, QStringLiteral("no stream was chosen"));
        return;
      }
      OpenRemote(streams.first().node);
      return;
    }
    // No request is waiting in these states, so a successful answer has nothing to continue.
    case Step::Idle:
    case Step::Running:
      return;
  }
}

// This method returns its result in the reply itself, so it bypasses Request and needs neither
// token nor Response. Running is set before the reply is in; a Stop meanwhile puts the step back
// to Idle, and the reply is then dropped.
void CScreencastPortal::OpenRemote(uint node) {
  m_step = Step::Running;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                     QString::fromLatin1(kScreenCastInterface),
                                                     QStringLiteral("OpenPipeWireRemote"));
  call << QVariant::fromValue(QDBusObjectPath(m_sessionPath)) << QVariantMap{};
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, node] {
    watcher->deleteLater();
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (m_step != Step::Running) return;
    if (reply.isError() || !reply.value().isValid()) {
      Fail(ScreencastFailure::Failed, QStringLiteral("no PipeWire connection"));
      return;
    }
    // The reply's descriptor closes with it: the receiver gets its own.
    const int fd = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    // The copy is numbered 3 or higher, clear of the standard streams, and is not inherited by
    // programs started later. It fails when, for example, the process has no descriptor left.
    if (fd < 0) {
      Fail(ScreencastFailure::Failed, QStringLiteral("no PipeWire connection"));
      return;
    }
    Q_EMIT Started(fd, node);
  });
}

void CScreencastPortal::OnSessionClosed() {
  qCDebug(lcScreencast) << "the desktop ended the screen-sharing session";
  // The session is already gone, so Forget is enough and no Close is sent. The state is cleared
  // before the signal, so a receiver may call Start at once.
  Forget();
  Q_EMIT Ended();
}

void CScreencastPortal::Fail(ScreencastFailure reason, const QString& detail) {
  qCDebug(lcScreencast) << "screen sharing failed:" << detail;
  Stop();
  Q_EMIT Failed(reason, detail);
}
