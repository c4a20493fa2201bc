/*
 * The desktop's accessibility state is read over the session bus with blocking calls, and a
 * separate function sets the environment variable that turns the engine's trees on. Neither
 * function calls the other: the caller asks first and then decides whether to enable.
 */
#include "app/desktop_accessibility.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include "client/session_bus.h"

namespace {

constexpr const char* kAtSpiBus = "org.a11y.Bus";
constexpr const char* kAtSpiPath = "/org/a11y/bus";
constexpr const char* kAtSpiStatus = "org.a11y.Status";
// The engine builds the pages' trees for AT-SPI only where this is set.
constexpr const char* kEngineAccessibilityVariable = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";

// An error, a timeout or an empty reply reads as false, the same as a property that is off.
bool StatusProperty(QDBusConnection& bus, const char* name, int timeoutMs) {
  QDBusMessage get = QDBusMessage::createMethodCall(QString::fromUtf8(kAtSpiBus), QString::fromUtf8(kAtSpiPath),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << QString::fromUtf8(kAtSpiStatus) << QString::fromUtf8(name);
  const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  // Properties.Get wraps its result in a D-Bus variant, so the value has to be unwrapped before
  // toBool().
  return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

}  // namespace

bool DesktopAccessibilityOn(int timeoutMs) {
  QDBusConnection bus = SessionBus();
  if (!bus.isConnected()) return false;
  // Asked only where the AT-SPI bus runs already: a call to its name would
  // otherwise start it.
  QDBusMessage owner = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  owner << QString::fromUtf8(kAtSpiBus);
  const QDBusMessage running = bus.call(owner, QDBus::Block, timeoutMs);
  if (running.type() != QDBusMessage::ReplyMessage || running.arguments().isEmpty() ||
      !running.arguments().first().toBool()) {
    return false;
  }
  // Either property is enough. The second is requested only when the first is false, and each
  // request has its own timeout.
  return StatusProperty(bus, "IsEnabled", timeoutMs) || StatusProperty(bus, "ScreenReaderEnabled", timeoutMs);
}

void EnablePageAccessibility() {
  // Being set is what counts, not the value: an empty variable or "0" also stays untouched.
  if (qEnvironmentVariableIsSet(kEngineAccessibilityVariable)) return;
  qputenv(kEngineAccessibilityVariable, "1");
}
