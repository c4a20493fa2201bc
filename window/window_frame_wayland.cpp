#include "window/window_frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>

#include "window/title_bar.h"

namespace {

// Qt draws its own frame where the compositor offers to draw none (weston);
// it makes it when the window is shown and again whenever the compositor
// changes its mind, and then asks for a new paint. A compositor that draws
// the frame itself (sway, GNOME, KDE) never says how large it is: the
// margins are then zero.
class WaylandFrameFilter : public QObject {
 public:
  WaylandFrameFilter(QWidget* window, std::function<void(QMargins)> onFrame)
      : QObject(window), m_window(window), m_onFrame(std::move(onFrame)) {
    window->windowHandle()->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Expose:
      case QEvent::UpdateRequest:
      case QEvent::Show:
        Report();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Report() {
    if (!m_window || !m_window->windowHandle() || !m_window->windowHandle()->handle()) return;
    const QMargins frame = m_window->windowHandle()->frameMargins();
    if (m_reported && frame == m_last) return;
    m_reported = true;
    m_last = frame;
    m_onFrame(frame);
  }

  QPointer<QWidget> m_window;
  std::function<void(QMargins)> m_onFrame;
  QMargins m_last;
  bool m_reported = false;
};

// The global by which a compositor offers to draw the frames of xdg-shell
// windows (sway, KDE); Qt asks it for that whenever it is there.
constexpr const char* kDecorationManager = "zxdg_decoration_manager_v1";

void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, kDecorationManager) == 0) *static_cast<bool*>(data) = true;
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};

}  // namespace

bool WaylandCompositorDrawsFrames() {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
  // Nothing known: the frame stays Qt's.
  if (!display) return true;
  // Qt's own connection, read on a queue of this function's own: Qt's
  // thread goes on dispatching its events meanwhile, and none of them is
  // dispatched here.
  wl_event_queue* queue = wl_display_create_queue(display);
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  wl_registry* registry = wl_display_get_registry(wrapped);
  wl_proxy_wrapper_destroy(wrapped);
  bool offered = false;
  wl_registry_add_listener(registry, &kRegistryListener, &offered);
  const bool answered = wl_display_roundtrip_queue(display, queue) >= 0;
  wl_registry_destroy(registry);
  wl_event_queue_destroy(queue);
  return !answered || offered;
}

bool WatchWaylandFrame(QWidget* window, std::function<void(QMargins)> onFrame) {
  if (!window->windowHandle()) return false;
  new WaylandFrameFilter(window, std::move(onFrame));
  return true;
}
