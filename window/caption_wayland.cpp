#include "window/caption.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

namespace {

// xdg_toplevel.set_title, request 2 of the stable xdg-shell protocol.
constexpr uint32_t kXdgToplevelSetTitle = 2;
constexpr const char* kWatched = "vantrelEmptyCaptionWatched";

void SendEmptyTitle(QWindow* handle) {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  if (!native) return;
  auto* toplevel = static_cast<wl_proxy*>(native->nativeResourceForWindow("xdg_toplevel", handle));
  auto* display = static_cast<wl_display*>(native->nativeResourceForWindow("display", handle));
  if (!toplevel || !display) return;
  wl_proxy_marshal(toplevel, kXdgToplevelSetTitle, "");
  wl_display_flush(display);
}

}  // namespace

void ClearWaylandCaption(QWidget* window) {
  QWindow* handle = window->windowHandle();
  if (!handle) return;
  // Qt sends the title (the application's name, for an empty one) each time
  // the window is shown: the empty one follows it then.
  if (!handle->property(kWatched).toBool()) {
    handle->setProperty(kWatched, true);
    QObject::connect(handle, &QWindow::visibleChanged, window, [window](bool visible) {
      if (!visible) return;
      QTimer::singleShot(0, window, [window] {
        if (window->windowTitle().isEmpty() && window->windowHandle()) SendEmptyTitle(window->windowHandle());
      });
    });
  }
  SendEmptyTitle(handle);
}
