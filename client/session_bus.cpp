/*
 * Finds the address of the user's bus, connects to it once under a fixed name, and hands out that
 * same connection on later calls.
 */
#include "client/session_bus.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {

constexpr const char* kConnectionName = "vantrel-session";

QString SessionBusAddress() {
  const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (!address.isEmpty()) return address;
  // A systemd user session leaves the address out and keeps the bus here.
  const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtimeDir.isEmpty()) return {};
  const QByteArray socketPath = QFile::encodeName(runtimeDir + QStringLiteral("/bus"));
  struct stat st {};
  // A leftover plain file or a missing entry counts as no bus.
  if (stat(socketPath.constData(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  return QStringLiteral("unix:path=") + runtimeDir + QStringLiteral("/bus");
}

}  // namespace

QDBusMessage SessionBusCall(const char* service, const char* path, const char* interface, const char* method) {
  return QDBusMessage::createMethodCall(QString::fromUtf8(service), QString::fromUtf8(path),
                                        QString::fromUtf8(interface), QString::fromUtf8(method));
}

QDBusConnection SessionBus() {
  static bool tried = false;
  if (!tried) {
    // Set before the attempt, so a failed one is not repeated. Later calls look the connection up
    // by name, and an unknown name yields an object that is simply not connected.
    tried = true;
    const QString address = SessionBusAddress();
    if (!address.isEmpty()) return QDBusConnection::connectToBus(address, QString::fromUtf8(kConnectionName));
  }
  return QDBusConnection(QString::fromUtf8(kConnectionName));
}
