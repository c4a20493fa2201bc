#include "window/caption.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "window/caption_text.h"

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  free(reply);
  return atom;
}

}  // namespace

void SetCaption(QWidget* window, const QString& title) {
  const auto shown = vantrel::CaptionLength(
      std::u16string_view(reinterpret_cast<const char16_t*>(title.utf16()), static_cast<std::size_t>(title.size())));
  const QString text = title.left(static_cast<qsizetype>(shown));
  window->setWindowTitle(text);
  const WId id = window->internalWinId();  // never creates a native window
  if (!text.isEmpty() || id == 0) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // The offscreen platform answers as an X11 application without a connection.
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  // Qt puts the application's name into _NET_WM_NAME for an empty title.
  static const xcb_atom_t netWmName = Atom(connection, "_NET_WM_NAME");
  static const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(id),
                      netWmName, utf8, 8, 0, nullptr);
  xcb_flush(connection);
}
