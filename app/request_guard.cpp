#include "app/request_guard.h"

#include <QUrl>

void RequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  const QString scheme = url.scheme();
  int port = -1;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) port = url.port(80);
  if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) port = url.port(443);
  if (port <= 0 || port > 65535) return;
  // The host first: nearly every request goes elsewhere, and that needs no system call.
  if (!vantrel::HostIsThisMachine(url.host().toStdString(), m_machine.names, m_machine.addresses)) return;
  if (IsShellDebuggingPort(static_cast<std::uint16_t>(port))) info.block(true);
}
