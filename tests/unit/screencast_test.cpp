// Screen sharing through the desktop's portal, against a stand-in portal
// (tests/tools/fake_screencast_portal.cpp) on a private session bus, with a
// private PipeWire daemon and its session manager: what the picker chose
// arrives pixel for pixel, and the sharing ends from either side.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "client/pipewire_capture.h"
#include "client/screencast_portal.h"

namespace {

// Runs the event loop until `done` holds or `ms` pass.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// One daemon of the private desktop, ended with the test program.
std::unique_ptr<QProcess> StartDaemon(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(env);
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->start(program, args);
  if (!process->waitForStarted(5000)) ADD_FAILURE() << "cannot start " << program.toStdString();
  return process;
}

void EndDaemon(std::unique_ptr<QProcess>& process) {
  if (!process) return;
  process->closeWriteChannel();
  process->terminate();
  if (!process->waitForFinished(3000)) {
    process->kill();
    process->waitForFinished(3000);
  }
  process.reset();
}

// A private session bus and PipeWire daemon for the whole program.
struct Desktop {
  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  QString busAddress;
  std::unique_ptr<QProcess> bus, pipewire, sessionManager;

  bool Start() {
    if (!dir.isValid()) return false;
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    busAddress = QStringLiteral("unix:path=") + dir.path() + QStringLiteral("/bus");
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.path() + QStringLiteral("/state"));
    env.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    env.remove(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("PIPEWIRE_LOG_LEVEL"), QStringLiteral("0"));
    env.insert(QStringLiteral("WIREPLUMBER_DEBUG"), QStringLiteral("0"));
    bus = StartDaemon(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + busAddress},
                      env);
    const QString busSocket = dir.path() + QStringLiteral("/bus");
    if (!WaitFor([&] { return QFile::exists(busSocket); }, 5000)) return false;
    pipewire = StartDaemon(QStringLiteral("pipewire"), {}, env);
    const QString pipewireSocket = dir.path() + QStringLiteral("/pipewire-0");
    if (!WaitFor([&] { return QFile::exists(pipewireSocket); }, 5000)) return false;
    // It links the shell's stream to the chosen source, as on a desktop.
    sessionManager = StartDaemon(QStringLiteral("wireplumber"), {}, env);
    return true;
  }

  void Stop() {
    EndDaemon(sessionManager);
    EndDaemon(pipewire);
    EndDaemon(bus);
  }
};

Desktop* g_desktop = nullptr;

// The stand-in portal and what it was asked.
class Portal {
 public:
  explicit Portal(const QStringList& args) {
    m_process.setProcessEnvironment(g_desktop->env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(FAKE_SCREENCAST_PORTAL), args);
  }
  ~Portal() {
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
      m_process.kill();
      m_process.waitForFinished(3000);
    }
  }

  bool Ready() { return Saw(QStringLiteral("ready"), {}); }
  void Send(const QByteArray& line) { m_process.write(line + "\n"); }

  // Whether a line with `key` (equal to `value` when given) came, within 10 s.
  bool Saw(const QString& key, const QString& value) {
    return WaitFor([&] {
      while (m_process.canReadLine()) {
        const QJsonObject line = QJsonDocument::fromJson(m_process.readLine()).object();
        m_lines.push_back(line);
      }
      return std::any_of(m_lines.begin(), m_lines.end(), [&](const QJsonObject& line) {
        return line.contains(key) && (value.isEmpty() || line.value(key).toString() == value);
      });
    });
  }

 private:
  QProcess m_process;
  std::vector<QJsonObject> m_lines;
};

// What the capture saw: R, G, B of a pixel in each half.
struct Seen {
  std::mutex lock;
  // Asks for the next frame as soon as one came, as a sink always ready does.
  std::atomic<bool> askAgain{true};
  int frames = 0;
  int width = 0, height = 0;
  uint32_t left = 0, right = 0;
  QElapsedTimer clock;
  std::vector<qint64> times;

  void Take(const CapturedFrame& frame) {
    auto pixel = [&](int x) {
      const uint8_t* p = frame.pixels + static_cast<size_t>(frame.height / 2) * static_cast<size_t>(frame.stride) +
                         static_cast<size_t>(x) * 4;
      const int r = frame.order == PixelOrder::BGRx ? 2 : 0;
      return static_cast<uint32_t>(p[r]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2 - r];
    };
    std::lock_guard<std::mutex> hold(lock);
    ++frames;
    width = frame.width;
    height = frame.height;
    left = pixel(10);
    right = pixel(frame.width - 10);
    times.push_back(clock.elapsed());
  }
  bool Shows(uint32_t l, uint32_t r) {
    std::lock_guard<std::mutex> hold(lock);
    return frames > 0 && left == l && right == r;
  }
  int Frames() {
    std::lock_guard<std::mutex> hold(lock);
    return frames;
  }
};

class ScreencastTest : public testing::Test {
 protected:
  void SetUp() override {
    m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        g_desktop->busAddress, QStringLiteral("screencast-test-%1").arg(++s_connections)));
    ASSERT_TRUE(m_bus->isConnected());
    m_portal = std::make_unique<CScreencastPortal>(*m_bus, nullptr);
    QObject::connect(m_portal.get(), &CScreencastPortal::Started, [this](int fd, uint node) {
      m_fd = fd;
      m_node = node;
    });
    QObject::connect(m_portal.get(), &CScreencastPortal::Failed,
                     [this](ScreencastFailure reason, const QString&) { m_failure = reason; });
    QObject::connect(m_portal.get(), &CScreencastPortal::Ended, [this] { m_portalEnded = true; });
    m_seen.clock.start();
  }

  void TearDown() override {
    m_capture.reset();
    m_portal.reset();
    QDBusConnection::disconnectFromBus(m_bus->name());
  }

  // The picker's choice, streaming.
  void Share() {
    m_portal->Start();
    ASSERT_TRUE(WaitFor([&] { return m_fd >= 0 || m_failure; })) << "the portal never answered";
    ASSERT_FALSE(m_failure) << "sharing failed: " << static_cast<int>(*m_failure);
    m_capture = std::make_unique<CPipeWireCapture>(m_fd, m_node, [this](const CapturedFrame& f) {
      m_seen.Take(f);
      if (m_seen.askAgain) m_capture->Want();
    }, nullptr);
    QObject::connect(m_capture.get(), &CPipeWireCapture::Ended, [this] { m_captureEnded = true; });
    ASSERT_TRUE(m_capture->Start());
    m_capture->Want();
    ASSERT_TRUE(WaitFor([&] { return m_seen.Frames() > 0; })) << "no frame came";
  }

  static inline int s_connections = 0;
  std::unique_ptr<QDBusConnection> m_bus;
  std::unique_ptr<CScreencastPortal> m_portal;
  std::unique_ptr<CPipeWireCapture> m_capture;
  int m_fd = -1;
  uint m_node = 0;
  std::optional<ScreencastFailure> m_failure;
  bool m_portalEnded = false, m_captureEnded = false;
  Seen m_seen;
};

TEST_F(ScreencastTest, FramesShowTheChosenSourceAndFollowItsChanges) {
  Portal portal({QStringLiteral("--size"), QStringLiteral("1920x1080"), QStringLiteral("--fps"), QStringLiteral("30")});
  ASSERT_TRUE(portal.Ready());
  ASSERT_NO_FATAL_FAILURE(Share());
  EXPECT_TRUE(portal.Saw(QStringLiteral("call"), QStringLiteral("OpenPipeWireRemote")));
  // Both halves, so that a swapped channel order or a wrong stride shows.
  EXPECT_TRUE(WaitFor([&] { return m_seen.Shows(0xff0000, 0x0000ff); }));
  EXPECT_EQ(m_seen.width, 1920);
  EXPECT_EQ(m_seen.height, 1080);

  const qint64 asked = m_seen.clock.elapsed();
  portal.Send("colour 00ff00 123456");
  EXPECT_TRUE(WaitFor([&] { return m_seen.Shows(0x00ff00, 0x123456); }));
  RecordProperty("change_to_frame_ms", static_cast<int>(m_seen.clock.elapsed() - asked));

  // The source's rate comes through (30 a second here), well above 15.
  const int before = m_seen.Frames();
  WaitFor([] { return false; }, 3000);
  const int rate = (m_seen.Frames() - before) / 3;
  RecordProperty("frames_per_second", rate);
  EXPECT_GE(rate, 15);
  EXPECT_FALSE(m_captureEnded);
}

// A desktop sends a frame only when the screen changes: one that comes while
// the sink is busy waits for it, and it is the newest that comes then.
TEST_F(ScreencastTest, AFrameWaitsUntilTheSinkAsksAndTheNewestComes) {
  Portal portal({QStringLiteral("--size"), QStringLiteral("640x360")});
  ASSERT_TRUE(portal.Ready());
  ASSERT_NO_FATAL_FAILURE(Share());
  portal.Send("still");
  m_seen.askAgain = false;
  // The first change may still meet an ask made before; the second waits.
  // Apart, as a desktop's changes are: PipeWire runs one cycle at a time.
  portal.Send("colour 111111 222222");
  WaitFor([] { return false; }, 100);
  portal.Send("colour 00ff00 123456");
  WaitFor([] { return false; }, 300);
  const int before = m_seen.Frames();
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(m_seen.Frames(), before) << "a frame came that nobody asked for";
  EXPECT_FALSE(m_seen.Shows(0x00ff00, 0x123456));
  m_capture->Want();
  EXPECT_TRUE(WaitFor([&] { return m_seen.Shows(0x00ff00, 0x123456); })) << "the waiting frame never came";
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(m_seen.Frames(), before + 1);
}

TEST_F(ScreencastTest, TheDesktopEndingTheSessionEndsTheStream) {
  Portal portal({QStringLiteral("--size"), QStringLiteral("640x360")});
  ASSERT_TRUE(portal.Ready());
  ASSERT_NO_FATAL_FAILURE(Share());
  portal.Send("close");
  EXPECT_TRUE(WaitFor([&] { return m_portalEnded && m_captureEnded; }))
      << "portal ended " << m_portalEnded << ", stream ended " << m_captureEnded;
}

TEST_F(ScreencastTest, StoppingHereClosesThePortalSession) {
  Portal portal({QStringLiteral("--size"), QStringLiteral("640x360")});
  ASSERT_TRUE(portal.Ready());
  ASSERT_NO_FATAL_FAILURE(Share());
  m_capture.reset();
  m_portal->Stop();
  EXPECT_TRUE(portal.Saw(QStringLiteral("call"), QStringLiteral("Session.Close")));
  // A stop asked for is no end to report.
  WaitFor([] { return false; }, 300);
  EXPECT_FALSE(m_portalEnded);
}

TEST_F(ScreencastTest, RefusalsComeWithTheirReason) {
  struct Case {
    const char* name;
    QStringList portalArgs;  // empty: no portal on the bus
    ScreencastFailure expected;
  };
  const Case cases[] = {
      {"no portal", {}, ScreencastFailure::NoPortal},
      {"the user cancels in the picker", {QStringLiteral("--deny")}, ScreencastFailure::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_failure.reset();
    m_fd = -1;
    std::unique_ptr<Portal> portal;
    if (!c.portalArgs.isEmpty()) {
      portal = std::make_unique<Portal>(c.portalArgs);
      ASSERT_TRUE(portal->Ready());
    }
    m_portal->Start();
    ASSERT_TRUE(WaitFor([&] { return m_fd >= 0 || m_failure; }));
    EXPECT_EQ(m_fd, -1);
    ASSERT_TRUE(m_failure);
    EXPECT_EQ(*m_failure, c.expected);
    // Wait until the name has gone before the next case.
    portal.reset();
    WaitFor([&] {
      return !m_bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value();
    });
  }
}

TEST_F(ScreencastTest, NoBusIsNoPortal) {
  CScreencastPortal portal(QDBusConnection(QStringLiteral("not-connected")), nullptr);
  std::optional<ScreencastFailure> failure;
  QObject::connect(&portal, &CScreencastPortal::Failed, [&](ScreencastFailure reason, const QString&) { failure = reason; });
  portal.Start();
  ASSERT_TRUE(WaitFor([&] { return failure.has_value(); }, 1000));
  EXPECT_EQ(*failure, ScreencastFailure::NoPortal);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  Desktop desktop;
  g_desktop = &desktop;
  // Listing the tests needs no desktop.
  const bool listing = testing::GTEST_FLAG(list_tests);
  if (!listing && !desktop.Start()) {
    std::fprintf(stderr, "cannot start the private bus and PipeWire daemon\n");
    desktop.Stop();
    return 1;
  }
  const int rc = RUN_ALL_TESTS();
  desktop.Stop();
  return rc;
}
