/*
 * Receives screen video from one PipeWire node and hands single frames to a sink on request.
 * Start() connects on a thread loop of its own and offers raw 32-bit formats; callbacks on that
 * thread then keep the newest buffer. Want() signals an event to the same thread, and the next
 * readable frame goes to the sink, one per request. Start() and the destructor take the loop's
 * lock to work on the connection while the thread runs. A lost source, connection or stream is
 * reported once through Ended().
 */
#include "client/pipewire_capture.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <unistd.h>

#include <atomic>
#include <mutex>

Q_LOGGING_CATEGORY(lcPipeWire, "vantrel.pipewire", QtWarningMsg)

struct CPipeWireCapture::Stream {
  CPipeWireCapture* owner = nullptr;
  // Owned here until Start() passes it to the core and sets it to -1; the destructor closes it
  // only if that never happened.
  int fd = -1;
  uint node = 0;
  FrameSink sink;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  pw_stream* stream = nullptr;
  spa_hook coreListener{};
  spa_hook registryListener{};
  spa_hook streamListener{};
  spa_video_info_raw format{};
  PixelOrder order = PixelOrder::BGRx;
  std::atomic<bool> ended{false};
  // On PipeWire's thread only: the newest frame not given yet, and whether
  // the sink waits for one.
  pw_buffer* held = nullptr;
  bool wanted = false;
  spa_source* wantEvent = nullptr;

  // Said once, on the owner's thread, while the owner lives.
  void End(const char* why) {
    // One cause can set off another, as when a broken connection also stops the stream; the first
    // caller wins and the owner hears of it once.
    if (ended.exchange(true)) return;
    qCDebug(lcPipeWire) << "screen stream ended:" << why;
    QPointer<CPipeWireCapture> target(owner);
    // Queued, because End() is called from PipeWire callbacks: a slot that deleted the capture
    // directly from there would make the loop's thread stop itself.
    QMetaObject::invokeMethod(owner, [target] { if (target) Q_EMIT target->Ended(); }, Qt::QueuedConnection);
  }

  void OnFormat(const spa_pod* param) {
    if (!param) return;
    spa_video_info_raw info{};
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0) {
      End("a format that cannot be read");
      return;
    }
    format = info;
    // Start() offers four formats, so what is not RGBx or RGBA is BGRx or BGRA. Alpha and padding
    // are not told apart.
    order = info.format == SPA_VIDEO_FORMAT_RGBx || info.format == SPA_VIDEO_FORMAT_RGBA ? PixelOrder::RGBx
                                                                                        : PixelOrder::BGRx;
    // Answers the format with the buffers wanted: four by preference, 2 to 16 accepted, each in a
    // single block, which is why Give() reads datas[0] alone.
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[1];
    // Mapped memory only: the frames are read by the processor.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    pw_stream_update_params(stream, params, 1);
  }

  void OnProcess() {
    // Only the newest frame counts: older ones go back at once.
    while (pw_buffer* b = pw_stream_dequeue_buffer(stream)) {
      // The earlier frame must go back before its pointer is overwritten, or the stream would run
      // short of buffers. With three waiting, the first two are returned and the third stays held.
      if (held) pw_stream_queue_buffer(stream, held);
      held = b;
    }
    if (wanted) Give();
  }

  // With no frame held, the request stays set and OnProcess() serves it when one arrives. Several
  // requests before that frame count as one.
  void OnWanted() {
    wanted = true;
    Give();
  }

  // The held frame to the sink, if there is one it can read.
  void Give() {
    if (!held) return;
    pw_buffer* buffer = held;
    // A frame is used up here whether or not the sink gets it, so a second request waits for a new
    // frame instead of repeating this one.
    held = nullptr;
    const spa_data& d = buffer->buffer->datas[0];
    const int width = static_cast<int>(format.size.width), height = static_cast<int>(format.size.height);
    // Without a stride from the producer, rows are taken as packed at four bytes a pixel: 1920
    // pixels give 7680 bytes.
    const int stride = d.chunk->stride > 0 ? d.chunk->stride : width * 4;
    // The picture must lie wholly inside the mapped memory: at 7680 by 1080 that is 8294400 bytes
    // after the offset, summed in 64 bits so it cannot wrap. A frame that fails is skipped with
    // the request still set, so the next one is tried.
    if (d.data && width > 0 && height > 0 && !(d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) &&
        d.chunk->offset + static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) <= d.maxsize &&
        stride / 4 >= width) {
      CapturedFrame frame;
      frame.width = width;
      frame.height = height;
      frame.stride = stride;
      frame.order = order;
      frame.pixels = static_cast<const uint8_t*>(d.data) + d.chunk->offset;
      wanted = false;
      // Runs on PipeWire's thread, and the pixels are only lent: the buffer is queued back right
      // after, so the sink must be done with them when it returns.
      sink(frame);
    }
    pw_stream_queue_buffer(stream, buffer);
  }
};

CPipeWireCapture::CPipeWireCapture(int pipeWireFd, uint node, FrameSink sink, QObject* parent)
    : QObject(parent), m_stream(std::make_unique<Stream>()) {
  m_stream->owner = this;
  m_stream->fd = pipeWireFd;
  m_stream->node = node;
  m_stream->sink = std::move(sink);
}

// Copes with a Start() that stopped halfway, as each object is checked. The lock keeps callbacks
// out while their objects go; it is released before the stop, which waits for a thread that needs
// the lock to finish. The context goes only once that thread has ended.
CPipeWireCapture::~CPipeWireCapture() {
  Stream& s = *m_stream;
  if (s.loop) {
    pw_thread_loop_lock(s.loop);
    if (s.wantEvent) pw_loop_destroy_source(pw_thread_loop_get_loop(s.loop), s.wantEvent);
    if (s.stream) pw_stream_destroy(s.stream);
    if (s.registry) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(s.registry));
    if (s.core) pw_core_disconnect(s.core);
    pw_thread_loop_unlock(s.loop);
    pw_thread_loop_stop(s.loop);
    if (s.context) pw_context_destroy(s.context);
    pw_thread_loop_destroy(s.loop);
  }
  if (s.fd >= 0) close(s.fd);
}

// True means the connection was requested, not that frames flow; later failures arrive through
// Ended(). Once a loop exists a further call returns false, even after a failed attempt.
bool CPipeWireCapture::Start() {
  static std::once_flag initialised;
  std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
  Stream& s = *m_stream;
  if (s.loop) return false;
  s.loop = pw_thread_loop_new("vantrel-screen", nullptr);
  if (!s.loop) return false;
  s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
  if (!s.context || pw_thread_loop_start(s.loop) < 0) return false;
  // The thread is already running; holding the lock until the setup is complete keeps callbacks
  // from seeing a half-filled Stream.
  pw_thread_loop_lock(s.loop);
  // The connection belongs to the core from here on, even when it fails.
  s.core = pw_context_connect_fd(s.context, s.fd, nullptr, 0);
  s.fd = -1;
  if (!s.core) {
    pw_thread_loop_unlock(s.loop);
    return false;
  }
  // The listener keeps a pointer to this table, so it must outlive the call. Being static it
  // serves every capture, with the Stream passed as data.
  static const pw_core_events coreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = [](void* data, uint32_t id, int, int res, const char* message) {
      qCDebug(lcPipeWire) << "PipeWire error on" << id << res << message;
      // Only an error on the core itself ends the capture; one on another object is just logged.
      if (id == PW_ID_CORE) static_cast<Stream*>(data)->End("the connection broke");
    };
    return e;
  }();
  pw_core_add_listener(s.core, &s.coreListener, &coreEvents, &s);
  // The chosen source leaving is the end of the sharing, whatever a session
  // manager might link the stream to next.
  static const pw_registry_events registryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global_remove = [](void* data, uint32_t id) {
      auto* stream = static_cast<Stream*>(data);
      if (id == stream->node) stream->End("the source went");
    };
    return e;
  }();
  s.registry = pw_core_get_registry(s.core, PW_VERSION_REGISTRY, 0);
  pw_registry_add_listener(s.registry, &s.registryListener, &registryEvents, &s);

  s.stream = pw_stream_new(s.core, "vantrel-screen",
                           pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_MEDIA_ROLE, "Screen", PW_KEY_NODE_DONT_RECONNECT, "true",
                                             nullptr));
  static const pw_stream_events streamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char* error) {
      if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
        qCDebug(lcPipeWire) << "screen stream" << pw_stream_state_as_string(state) << (error ? error : "");
        static_cast<Stream*>(data)->End("the stream stopped");
      }
    };
    e.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
      if (id == SPA_PARAM_Format) static_cast<Stream*>(data)->OnFormat(param);
    };
    e.process = [](void* data) { static_cast<Stream*>(data)->OnProcess(); };
    // The buffers go when the format changes or the stream ends.
    e.remove_buffer = [](void* data, pw_buffer* buffer) {
      auto* stream = static_cast<Stream*>(data);
      // The buffer is about to go, and a later Give() would otherwise read and queue a dead
      // pointer.
      if (stream->held == buffer) stream->held = nullptr;
    };
    return e;
  }();
  pw_stream_add_listener(s.stream, &s.streamListener, &streamEvents, &s);
  // Brings a request onto the loop's thread, so held and wanted are used there alone and need no
  // lock of their own.
  s.wantEvent = pw_loop_add_event(
      pw_thread_loop_get_loop(s.loop), [](void* data, uint64_t) { static_cast<Stream*>(data)->OnWanted(); }, &s);

  uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  spa_rectangle size = SPA_RECTANGLE(1920, 1080), minSize = SPA_RECTANGLE(1, 1), maxSize = SPA_RECTANGLE(8192, 8192);
  spa_fraction rate = SPA_FRACTION(30, 1), minRate = SPA_FRACTION(0, 1), maxRate = SPA_FRACTION(240, 1);
  const spa_pod* params[1];
  // The first format in the list is the default and is named again among the choices, hence 5 for
  // four formats. A minimum rate of 0/1 admits sources without a fixed rate.
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)));
  // MAP_BUFFERS has PipeWire map the memory, which gives Give() its data pointer for MemFd buffers
  // too.
  const int rc = pw_stream_connect(s.stream, PW_DIRECTION_INPUT, s.node,
                                   static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                                   params, 1);
  pw_thread_loop_unlock(s.loop);
  return rc >= 0 && s.wantEvent;
}

// Signalling the event needs no lock. Before Start() has created the event, a request is dropped,
// not remembered.
void CPipeWireCapture::Want() {
  Stream& s = *m_stream;
  if (s.wantEvent) pw_loop_signal_event(pw_thread_loop_get_loop(s.loop), s.wantEvent);
}
