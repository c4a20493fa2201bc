#include "window/window_frame.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "window/x11_atom.h"

namespace {

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window, int* screenNumber) {
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
  if (!tree) return XCB_WINDOW_NONE;
  const xcb_window_t root = tree->root;
  free(tree);
  int n = 0;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it), ++n) {
    if (it.data->root == root) *screenNumber = n;
  }
  return root;
}

// An ICCCM window manager holds the WM_S<screen> selection while it runs.
bool WindowManagerRuns(xcb_connection_t* connection, int screenNumber) {
  const std::string name = "WM_S" + std::to_string(screenNumber);
  const xcb_atom_t selection = X11Atom(connection, name.c_str());
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  if (!owner) return false;
  const bool runs = owner->owner != XCB_WINDOW_NONE;
  free(owner);
  return runs;
}

class X11FrameFilter : public QObject, public QAbstractNativeEventFilter {
 public:
  X11FrameFilter(QWidget* window, xcb_connection_t* connection, xcb_window_t root, std::function<void(QMargins)> onFrame)
      : QObject(window), m_window(window), m_connection(connection), m_root(root),
        m_extents(X11Atom(connection, "_NET_FRAME_EXTENTS")),
        m_request(X11Atom(connection, "_NET_REQUEST_FRAME_EXTENTS")), m_onFrame(std::move(onFrame)) {
    window->installEventFilter(this);
    qGuiApp->installNativeEventFilter(this);
    Request();
  }
  ~X11FrameFilter() override { qGuiApp->removeNativeEventFilter(this); }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY) return false;
    const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
    if (property->window != Id() || property->atom != m_extents) return false;
    // Qt reads the same property for its own frame margins once this event
    // reaches it: the frame is handed on after that.
    QTimer::singleShot(0, this, [this] { Report(); });
    return false;
  }

  // Qt makes the native window again when the browser's surface joins it:
  // the new one is asked for its frame too.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_window && event->type() == QEvent::WinIdChange) Request();
    return false;
  }

 private:
  xcb_window_t Id() const { return m_window ? static_cast<xcb_window_t>(m_window->internalWinId()) : 0; }

  // Asks the window manager to set the frame on the window before it maps it.
  void Request() {
    const xcb_window_t id = Id();
    if (id == 0) return;
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = id;
    request.type = m_request;
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(m_connection);
    // A frame set before anyone listened sends no new notification.
    QTimer::singleShot(0, this, [this] { Report(); });
  }

  void Report() {
    const xcb_window_t id = Id();
    if (id == 0) return;
    const auto cookie = xcb_get_property(m_connection, 0, id, m_extents, XCB_ATOM_CARDINAL, 0, 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, cookie, nullptr);
    if (!reply) return;
    if (reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
      const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
      // The property's order: left, right, top, bottom.
      m_onFrame(QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                         static_cast<int>(v[3])));
    }
    free(reply);
  }

  QPointer<QWidget> m_window;
  xcb_connection_t* m_connection;
  xcb_window_t m_root;
  xcb_atom_t m_extents;
  xcb_atom_t m_request;
  std::function<void(QMargins)> m_onFrame;
};

}  // namespace

bool WatchX11Frame(QWidget* window, std::function<void(QMargins)> onFrame) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  const auto id = static_cast<xcb_window_t>(window->internalWinId());
  // The offscreen platform answers as an X11 application without a connection.
  if (!x11 || !x11->connection() || id == 0) return false;
  int screenNumber = 0;
  const xcb_window_t root = RootOf(x11->connection(), id, &screenNumber);
  if (root == XCB_WINDOW_NONE || !WindowManagerRuns(x11->connection(), screenNumber)) return false;
  new X11FrameFilter(window, x11->connection(), root, std::move(onFrame));
  return true;
}
