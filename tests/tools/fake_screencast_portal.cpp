// A stand-in for xdg-desktop-portal's ScreenCast interface on the session bus
// of DBUS_SESSION_BUS_ADDRESS, with the screen it "shares": a PipeWire video
// source of its own on the daemon of PIPEWIRE_RUNTIME_DIR (or XDG_RUNTIME_DIR).
// The picker always chooses that source, unless --deny makes the user cancel.
// The source's frames are two halves, left and right, of solid colours.
//
// Every call is written to stdout as one JSON line; stdin takes
//   "colour RRGGBB RRGGBB"  the halves from the next frame on
//   "still"                 from now on a frame only when the colours change,
//                           as a desktop sends for a screen that does not move
//   "close"                 the session ends from the desktop's side (the
//                           source goes and Session.Closed is sent)
// Prints {"ready":true} once its name is taken, ends when stdin closes.
//
//   fake-screencast-portal [--size WxH] [--fps N] [--deny]

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// A client walks through the ScreenCast slots: it creates a session, selects sources, starts the
// stream and then opens a PipeWire connection. The first three return a request path at once and
// deliver their result later as a Response signal; the last returns its descriptor directly. D-Bus
// calls and stdin commands run on the Qt main thread, while frames are made on a PipeWire thread
// that starting the stream brings up. The two threads share colours and flags as atomics, and the
// main thread touches a running stream only under the loop lock. One session path is remembered at
// a time.
void Record(const QJsonObject& line) {
  std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One entry of the "streams" result, on the wire a structure of a uint32 and a string-to-variant
// map, (ua{sv}).
struct PortalStream {
  uint node = 0;
  QVariantMap properties;
};

// Without the structure brackets the two members would go out as separate values. Their order here
// also fixes the D-Bus signature that Qt derives for the type.
QDBusArgument& operator<<(QDBusArgument& out, const PortalStream& stream) {
  out.beginStructure();
  out << stream.node << stream.properties;
  out.endStructure();
  return out;
}

// Must read the members in the order in which operator<< writes them. qDBusRegisterMetaType needs
// both operators, even though this program only sends the type.
const QDBusArgument& operator>>(const QDBusArgument& in, PortalStream& stream) {
  in.beginStructure();
  in >> stream.node >> stream.properties;
  in.endStructure();
  return in;
}

}  // namespace

// The macro specialises a Qt template and so has to stand at global scope, which is why the
// unnamed namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(PortalStream)

namespace {

// The shared "screen": a driving video source, filled on the PipeWire thread.
class Source {
 public:
  Source(int width, int height, int fps) : m_width(width), m_height(height), m_fps(fps) {}
  // Also fine for a source that was never started, as Stop returns at once while m_loop is null.
  ~Source() { Stop(); }

  // Returns the node id once the daemon has it, 0 when it cannot.
  uint Start() {
    m_loop = pw_thread_loop_new("fake-screen", nullptr);
    // Locked before the thread starts, so no callback can run on a half-built stream; the loop
    // thread gets its turn when the wait below releases the lock.
    pw_thread_loop_lock(m_loop);
    pw_thread_loop_start(m_loop);
    m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
    m_core = m_context ? pw_context_connect(m_context, nullptr, 0) : nullptr;
    // m_loop and m_context keep their values on this way out, so a later Stop still frees them.
    if (!m_core) {
      pw_thread_loop_unlock(m_loop);
      return 0;
    }
    m_stream = pw_stream_new(m_core, "fake-screen",
                             pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                               PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen",
                                               nullptr));
    // The listener keeps a pointer to this table, so it must outlive the call; hence static. The
    // lambdas capture nothing, which lets them become C callbacks, and the object reaches them as
    // data.
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* self = static_cast<Source*>(data);
        // Runs on the loop thread. The flag gates both the timer and SetColours, and the signal
        // wakes Start if it is waiting for the node id.
        self->m_streaming = state == PW_STREAM_STATE_STREAMING;
        pw_thread_loop_signal(self->m_loop, false);
      };
      e.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
        // A null param means the format was cleared, so buffers are asked for only when there is a
        // format to fill them with.
        if (id == SPA_PARAM_Format && param) static_cast<Source*>(data)->OnFormat();
      };
      e.process = [](void* data) { static_cast<Source*>(data)->Fill(); };
      return e;
    }();
    pw_stream_add_listener(m_stream, &m_listener, &events, this);

    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_rectangle size = SPA_RECTANGLE(static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height));
    spa_fraction rate = SPA_FRACTION(static_cast<uint32_t>(m_fps), 1);
    const spa_pod* params[1];
    // Each property is a single value, not a choice, so a consumer has to accept BGRx at exactly
    // this size and rate.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
    // DRIVER lets this stream begin the graph cycles itself with pw_stream_trigger_process, and
    // MAP_BUFFERS gives Fill a pointer it can write through. Without the AUTOCONNECT flag the
    // stream does not ask to be linked to anything itself.
    pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    uint node = SPA_ID_INVALID;
    // The id arrives asynchronously. Each wait releases the lock so that the loop thread can talk
    // to the daemon, and ends after 100 ms or at a state change; 50 rounds bound the whole wait to
    // about 5 seconds.
    for (int i = 0; i < 50 && (node = pw_stream_get_node_id(m_stream)) == SPA_ID_INVALID; ++i) {
      timespec abstime{};
      pw_thread_loop_get_time(m_loop, &abstime, 100 * SPA_NSEC_PER_MSEC);
      pw_thread_loop_timed_wait_full(m_loop, &abstime);
    }
    // Frames come at the source's rate once someone watches.
    m_timer = pw_loop_add_timer(pw_thread_loop_get_loop(m_loop),
                                [](void* data, uint64_t) {
                                  auto* self = static_cast<Source*>(data);
                                  // The timer ticks with or without a viewer, but starts a cycle
                                  // only while streaming and not in still mode.
                                  if (self->m_streaming && !self->m_still) pw_stream_trigger_process(self->m_stream);
                                },
                                this);
    // Serves as both first delay and period: at 30 frames per second it is 1000000000 / 30 =
    // 33333333 ns.
    timespec interval{0, static_cast<long>(SPA_NSEC_PER_SEC / static_cast<uint64_t>(m_fps))};
    pw_loop_update_timer(pw_thread_loop_get_loop(m_loop), m_timer, &interval, &interval, false);
    pw_thread_loop_unlock(m_loop);
    return node == SPA_ID_INVALID ? 0 : node;
  }

  void Stop() {
    if (!m_loop) return;
    pw_thread_loop_lock(m_loop);
    if (m_stream) pw_stream_destroy(m_stream);
    if (m_core) pw_core_disconnect(m_core);
    // Unlocked before the stop, which waits for the loop thread to end: that thread may need the
    // lock to finish, and holding it here could block both for good. The context goes after the
    // thread and before the loop it was built on.
    pw_thread_loop_unlock(m_loop);
    pw_thread_loop_stop(m_loop);
    if (m_context) pw_context_destroy(m_context);
    pw_thread_loop_destroy(m_loop);
    // A null loop marks the source as stopped, so a second Stop, such as the destructor's, does
    // nothing.
    m_loop = nullptr;
    m_stream = nullptr;
    m_core = nullptr;
    m_context = nullptr;
  }

  void SetColours(uint32_t left, uint32_t right) {
    m_left = left;
    m_right = right;
    // With the timer running, its next frame picks up the new values. Only still mode has to push
    // a frame from here.
    if (!m_still || !m_loop) return;
    pw_thread_loop_lock(m_loop);
    // The frame is queued before the cycle that takes it: the trigger's own
    // call of Fill runs on another thread than the cycle and may come late.
    if (m_streaming) {
      Fill();
      pw_stream_trigger_process(m_stream);
    }
    pw_thread_loop_unlock(m_loop);
  }

  // Sends no frame and leaves the timer running; from now on its ticks do nothing.
  void Still() { m_still = true; }

 private:
  void OnFormat() {
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const int stride = m_width * 4;
    const spa_pod* params[1];
    // Asks for four buffers, with two to eight accepted, each one block of memory. At 1920x1080
    // the stride is 1920 * 4 = 7680 bytes and the size 7680 * 1080 = 8294400.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * m_height),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    pw_stream_update_params(m_stream, params, 1);
  }

  void Fill() {
    pw_buffer* b = pw_stream_dequeue_buffer(m_stream);
    // No buffer is free while the consumer still holds them all; this frame is then skipped.
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    if (d.data) {
      const int stride = m_width * 4;
      // Read once per frame, so a colour change during the painting cannot show up part way
      // through a row.
      const uint32_t left = m_left, right = m_right;
      auto* row0 = static_cast<uint32_t*>(d.data);
      // Only the first row is painted pixel by pixel; the others are copies of it. With an odd
      // width the right half gets the extra column: a width of 5 gives 2 left and 3 right.
      for (int x = 0; x < m_width; ++x) row0[x] = x < m_width / 2 ? left : right;
      for (int y = 1; y < m_height; ++y)
        std::memcpy(static_cast<uint8_t*>(d.data) + y * stride, row0, static_cast<size_t>(stride));
      d.chunk->offset = 0;
      d.chunk->stride = stride;
      d.chunk->size = static_cast<uint32_t>(stride * m_height);
    }
    // A dequeued buffer goes back even when it had no mapped memory, or the pool would lose it.
    pw_stream_queue_buffer(m_stream, b);
  }

  int m_width, m_height, m_fps;
  // BGRx in memory, read as a little-endian word: 0x00RRGGBB.
  std::atomic<uint32_t> m_left{0x00ff0000}, m_right{0x000000ff};
  // Both flags cross threads, hence atomic: m_still is set from stdin commands and read by the
  // timer, m_streaming is set by the loop thread and also read in SetColours.
  std::atomic<bool> m_still{false};
  std::atomic<bool> m_streaming{false};
  pw_thread_loop* m_loop = nullptr;
  pw_context* m_context = nullptr;
  pw_core* m_core = nullptr;
  pw_stream* m_stream = nullptr;
  spa_hook m_listener{};
  spa_source* m_timer = nullptr;
};

// A new connection to the PipeWire daemon, as the portal hands one over.
int ConnectToDaemon() {
  QByteArray dir = qgetenv("PIPEWIRE_RUNTIME_DIR");
  // isEmpty covers both an unset and an empty variable. With only XDG_RUNTIME_DIR=/run/user/1000
  // set, the path becomes /run/user/1000/pipewire-0.
  if (dir.isEmpty()) dir = qgetenv("XDG_RUNTIME_DIR");
  QByteArray name = qgetenv("PIPEWIRE_REMOTE");
  if (name.isEmpty()) name = "pipewire-0";
  const QByteArray path = dir + "/" + name;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most one byte less than the array holds; the zeroed address then keeps the path
  // terminated.
  std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// QDBusContext supplies message(), the call being served, from which SenderPart and Respond take
// the caller. It is valid only inside a slot called over D-Bus.
class ScreenCast : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
  Q_PROPERTY(uint AvailableSourceTypes READ AvailableSourceTypes)
  Q_PROPERTY(uint version READ Version)
 public:
  ScreenCast(int width, int height, int fps, bool deny) : m_source(width, height, fps), m_width(width),
      m_height(height), m_deny(deny) {}

  uint AvailableSourceTypes() const { return 3; }
  uint Version() const { return 4; }

  void SetColours(uint32_t left, uint32_t right) { m_source.SetColours(left, right); }
  void Still() { m_source.Still(); }

  // The desktop ends the session: the source goes, then the session says so.
  void CloseFromDesktop() {
    // Without a session a "close" line does nothing and records nothing, so a repeated one sends
    // no second signal.
    if (m_session.isEmpty()) return;
    m_source.Stop();
    QDBusMessage closed = QDBusMessage::createSignal(m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                                     QStringLiteral("Closed"));
    // The signal carries one argument, an empty map of details.
    closed << QVariantMap{};
    QDBusConnection::sessionBus().send(closed);
    Record({{"event", "closed"}});
    m_session.clear();
  }

  // org.freedesktop.portal.Session.Close, from the application.
  void CloseFromApp() {
    // No Closed signal goes out here, as the application asked for the end itself. Clearing the
    // session also turns a later "close" line into a no-op.
    Record({{"call", "Session.Close"}});
    m_source.Stop();
    m_session.clear();
  }

 public Q_SLOTS:
  QDBusObjectPath CreateSession(const QVariantMap& options) {
    // For the sender :1.42 and the token "t1" this gives
    // /org/freedesktop/portal/desktop/session/1_42/t1.
    const QString session = QStringLiteral("%1/session/%2/%3")
                                .arg(QLatin1String(kPortalPath), SenderPart(),
                                     options.value(QStringLiteral("session_handle_token")).toString());
    Record({{"call", "CreateSession"}, {"session", session}});
    m_session = session;
    // The same Session object is registered under each new session path, so m_sessionObject must
    // be set before the first call arrives.
    QDBusConnection::sessionBus().registerObject(session, QStringLiteral("org.freedesktop.portal.Session"),
                                                 m_sessionObject, QDBusConnection::ExportAllSlots);
    return Respond(options, 0, {{QStringLiteral("session_handle"), session}});
  }

  // The requested types are only recorded; they do not change what Start shares.
  QDBusObjectPath SelectSources(const QDBusObjectPath& session, const QVariantMap& options) {
    Record({{"call", "SelectSources"}, {"session", session.path()},
            {"types", static_cast<qint64>(options.value(QStringLiteral("types")).toUInt())}});
    return Respond(options, 0, {});
  }

  QDBusObjectPath Start(const QDBusObjectPath& session, const QString& parentWindow, const QVariantMap& options) {
    Record({{"call", "Start"}, {"session", session.path()}, {"parent", parentWindow}});
    // Response code 1 tells the client that the user cancelled. The source is not started in this
    // case, so no node appears.
    if (m_deny) return Respond(options, 1, {});
    // Blocks the Qt thread until the daemon has given the node its id or the wait runs out; the
    // latter is answered with code 2.
    const uint node = m_source.Start();
    if (!node) return Respond(options, 2, {});
    PortalStream stream;
    stream.node = node;
    stream.properties.insert(QStringLiteral("source_type"), 1u);
    QVariantMap results;
    // The client expects an array of streams, so the single one is wrapped in a list. Sending it
    // works because main registered the list type as well as the element.
    results.insert(QStringLiteral("streams"), QVariant::fromValue(QList<PortalStream>{stream}));
    return Respond(options, 0, results);
  }

  QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath& session, const QVariantMap&) {
    Record({{"call", "OpenPipeWireRemote"}, {"session", session.path()}});
    const int fd = ConnectToDaemon();
    QDBusUnixFileDescriptor handed(fd);
    // QDBusUnixFileDescriptor holds a duplicate of its own, so the original is closed here, or
    // each call would leak one. A failed connection hands back an invalid descriptor.
    if (fd >= 0) close(fd);
    return handed;
  }

 public:
  // Not owned. Set by main after both objects exist, since Session needs the ScreenCast in its
  // constructor.
  QObject* m_sessionObject = nullptr;

 private:
  QString SenderPart() const {
    QString sender = message().service();
    // Drops the leading colon and replaces the dots, neither of which may stand in an object path:
    // ":1.42" becomes "1_42".
    sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
  }

  // The answer comes as the request's Response signal, after the call returns.
  QDBusObjectPath Respond(const QVariantMap& options, uint code, const QVariantMap& results) {
    const QString request = QStringLiteral("%1/request/%2/%3")
                                .arg(QLatin1String(kPortalPath), SenderPart(),
                                     options.value(QStringLiteral("handle_token")).toString());
    const QString destination = message().service();
    // Queued, so the lambda runs from the event loop once the slot is done. By then message() no
    // longer refers to this call, so path, destination, code and results are captured by value.
    QMetaObject::invokeMethod(this, [request, destination, code, results] {
      QDBusMessage response = QDBusMessage::createTargetedSignal(
          destination, request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
      response << code << results;
      QDBusConnection::sessionBus().send(response);
    }, Qt::QueuedConnection);
    return QDBusObjectPath(request);
  }

  Source m_source;
  int m_width, m_height;
  bool m_deny;
  // Object path of the current session, empty when there is none. A further CreateSession replaces
  // it.
  QString m_session;
};

// An object of its own because it is exported under the session's path with a different interface
// name; its one slot passes the call on.
class Session : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
 public:
  explicit Session(ScreenCast* cast) : m_cast(cast) {}
 public Q_SLOTS:
  void Close() { m_cast->CloseFromApp(); }

 private:
  ScreenCast* m_cast;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Has to come before the other PipeWire calls, the first of which is made when a client calls
  // Start.
  pw_init(&argc, &argv);
  qDBusRegisterMetaType<PortalStream>();
  qDBusRegisterMetaType<QList<PortalStream>>();
  const QStringList args = app.arguments();
  int width = 1920, height = 1080, fps = 30;
  const int sizeAt = static_cast<int>(args.indexOf(QStringLiteral("--size")));
  // Index 0 is the program's own name, so a real option is found from 1 on.
  if (sizeAt > 0 && sizeAt + 1 < args.size()) {
    const QStringList wh = args[sizeAt + 1].split(QLatin1Char('x'));
    // toInt gives 0 for text that is not a number, so "axb" ends at the check below with exit code
    // 2. A value without an "x", such as "1280", leaves the default size.
    if (wh.size() == 2) width = wh[0].toInt(), height = wh[1].toInt();
  }
  const int fpsAt = static_cast<int>(args.indexOf(QStringLiteral("--fps")));
  if (fpsAt > 0 && fpsAt + 1 < args.size()) fps = args[fpsAt + 1].toInt();
  if (width <= 0 || height <= 0 || fps <= 0) {
    std::fputs("fake-screencast-portal: bad --size or --fps\n", stderr);
    return 2;
  }

  ScreenCast cast(width, height, fps, args.contains(QStringLiteral("--deny")));
  Session session(&cast);
  cast.m_sessionObject = &session;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The object goes on the bus before the name is taken, so a client waiting for the name can call
  // it right away.
  if (!bus.registerObject(QString::fromLatin1(kPortalPath), &cast,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
      !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
    std::fputs("fake-screencast-portal: cannot take the portal's name\n", stderr);
    return 1;
  }
  Record({{"ready", true}});

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  // Read as it comes, not through stdio, whose buffer would hide a second
  // line that came with the first from the notifier.
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char chunk[256];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      app.quit();
      return;
    }
    pending.append(chunk, n);
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
      // simplified() trims the line and folds runs of whitespace, so extra spaces or a carriage
      // return do not change the word count.
      const QStringList words = QString::fromUtf8(pending.left(end)).simplified().split(QLatin1Char(' '));
      pending.remove(0, end + 1);
      if (words.value(0) == QLatin1String("colour") && words.size() == 3) {
        // Base 16 gives the word layout of the pixels directly: "ff0000" becomes 0x00ff0000, red.
        cast.SetColours(words[1].toUInt(nullptr, 16), words[2].toUInt(nullptr, 16));
        Record({{"event", "colour"}, {"left", words[1]}, {"right", words[2]}});
      } else if (words.value(0) == QLatin1String("still")) {
        cast.Still();
        Record({{"event", "still"}});
      } else if (words.value(0) == QLatin1String("close")) {
        cast.CloseFromDesktop();
      }
    }
  });
  const int rc = app.exec();
  pw_deinit();
  return rc;
}

#include "fake_screencast_portal.moc"
