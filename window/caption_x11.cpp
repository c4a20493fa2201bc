#include "window/caption.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include "window/x11_atom.h"

void ClearX11Caption(QWidget* window) {
  const WId id = window->internalWinId();  // never creates a native window
  if (id == 0) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // The offscreen platform answers as an X11 application without a connection.
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  // Qt puts the application's name into _NET_WM_NAME for an empty title.
  static const xcb_atom_t netWmName = X11Atom(connection, "_NET_WM_NAME");
  static const xcb_atom_t utf8 = X11Atom(connection, "UTF8_STRING");
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(id),
                      netWmName, utf8, 8, 0, nullptr);
  xcb_flush(connection);
}
