// Stand-ins for the desktop's notification service and screen saver, on the
// session bus of DBUS_SESSION_BUS_ADDRESS. Every call is written to stdout as
// one JSON line; stdin takes "invoke <id> <action>" and "close <id> <reason>",
// which send the service's signals. Prints {"ready":true} once its names are
// taken, and ends when stdin closes.
//
//   fake-desktop-services [--no-notifications] [--no-screensaver]
//                         [--screensaver-path PATH] [--markup]

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>

#include <unistd.h>

#include <cstdio>

namespace {

// Two QObjects answer D-Bus method calls while a socket notifier turns stdin lines into signals,
// all on one Qt event loop, so the counters and stdout need no lock. Calls, sent signals and the
// ready line go out through one function that flushes after each line, so a reader on a pipe sees
// it at once. main registers the objects before it takes the service name they belong to, so a
// client that sees the name appear finds its object there.
void Record(const QJsonObject& line) {
  std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

class Notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // Set by main before the object goes on the bus. It changes only the capability list; Notify
  // records the body as it came either way.
  bool markup = false;

 public Q_SLOTS:
  QStringList GetCapabilities() {
    Record({{"call", "GetCapabilities"}});
    QStringList caps{QStringLiteral("body"), QStringLiteral("actions")};
    if (markup) caps << QStringLiteral("body-markup");
    return caps;
  }
  uint Notify(const QString& app, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap&, int timeout) {
    // A non-zero replacesId is handed back as it is and leaves the counter alone. Calls with 0, 7
    // and 0 return 1, 7 and 2.
    const uint id = replacesId != 0 ? replacesId : ++m_last;
    Record({{"call", "Notify"}, {"id", static_cast<qint64>(id)}, {"app", app},
            {"replaces", static_cast<qint64>(replacesId)}, {"icon", icon}, {"summary", summary},
            {"body", body}, {"actions", QJsonArray::fromStringList(actions)}, {"timeout", timeout}});
    return id;
  }
  // Sends no NotificationClosed by itself: that signal goes out only for a "close" line on stdin,
  // so the test decides when and with which reason.
  void CloseNotification(uint id) {
    Record({{"call", "CloseNotification"}, {"id", static_cast<qint64>(id)}});
  }

 private:
  uint m_last = 0;
};

class ScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  QString path;

 public Q_SLOTS:
  uint Inhibit(const QString& app, const QString& reason) {
    // Each object counts for itself, so with the two default paths the first Inhibit on either one
    // gives 1001. The recorded path tells them apart.
    const uint cookie = 1000 + ++m_last;
    Record({{"call", "Inhibit"}, {"path", path}, {"app", app}, {"reason", reason},
            {"cookie", static_cast<qint64>(cookie)}});
    return cookie;
  }
  void UnInhibit(uint cookie) {
    Record({{"call", "UnInhibit"}, {"path", path}, {"cookie", static_cast<qint64>(cookie)}});
  }

 private:
  uint m_last = 0;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  const bool notifications = !args.contains(QStringLiteral("--no-notifications"));
  const bool screensaver = !args.contains(QStringLiteral("--no-screensaver"));
  QStringList paths{QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")};
  const int at = args.indexOf(QStringLiteral("--screensaver-path"));
  // A given path replaces both defaults. When the option is the last argument and has no value,
  // the defaults stay.
  if (at >= 0 && at + 1 < args.size()) paths = QStringList{args[at + 1]};

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "fake-desktop-services: no session bus\n");
    return 1;
  }
  Notifications notify;
  notify.markup = args.contains(QStringLiteral("--markup"));
  // Owns the savers until main returns, since the bus keeps only a plain pointer to each. The
  // unique_ptr keeps their addresses fixed while the vector grows.
  std::vector<std::unique_ptr<ScreenSaver>> savers;
  if (notifications) {
    bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notify, QDBusConnection::ExportAllSlots);
    if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) return 1;
  }
  if (screensaver) {
    for (const QString& path : paths) {
      auto saver = std::make_unique<ScreenSaver>();
      saver->path = path;
      bus.registerObject(path, saver.get(), QDBusConnection::ExportAllSlots);
      savers.push_back(std::move(saver));
    }
    if (!bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))) return 1;
  }

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[512];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    // Zero is the end of stdin and a negative result a read error; both end the program.
    if (n <= 0) {
      app.quit();
      return;
    }
    pending.append(buffer, static_cast<int>(n));
    // One read may bring several lines or part of one. After "close 3 2\ninv" the first line is
    // handled and "inv" waits in pending for the rest.
    for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
      const QStringList words = QString::fromUtf8(pending.left(end)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
      pending.remove(0, end + 1);
      // Lines are split at spaces, so an action name with a space in it gives four words and the
      // line is dropped.
      if (words.size() != 3) continue;
      QDBusMessage signal;
      if (words[0] == QLatin1String("invoke")) {
        signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                            QStringLiteral("org.freedesktop.Notifications"),
                                            QStringLiteral("ActionInvoked"));
        signal << words[1].toUInt() << words[2];
      } else if (words[0] == QLatin1String("close")) {
        signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                            QStringLiteral("org.freedesktop.Notifications"),
                                            QStringLiteral("NotificationClosed"));
        // QtDBus takes the argument types from the C++ types: toUInt makes both values D-Bus
        // uint32, while the action of "invoke" stays a string.
        signal << words[1].toUInt() << words[2].toUInt();
      } else {
        continue;
      }
      bus.send(signal);
      Record({{"sent", words[0]}, {"id", words[1].toInt()}});
    }
  });
  Record({{"ready", true}});
  return app.exec();
}

#include "fake_desktop_services.moc"
