#pragma once
// The user's session bus, where the desktop's notification and screen-saver
// services live. Only a bus the session names is used: none is ever started
// (libdbus would otherwise launch one of its own on X11 and leave it behind),
// and without one every desktop service is simply absent.

#include <QDBusConnection>
#include <QDBusMessage>

// What the desktop shows as the sender of notifications and inhibitions.
inline constexpr const char* kDesktopAppName = "Vantrel";
// Bounds every call that teardown waits for, so a stalled bus never holds the
// window open.
inline constexpr int kTeardownCallTimeoutMs = 500;

// Connected at the first use; not connected when the session has no bus.
QDBusConnection SessionBus();

// A call of `method` on a desktop service's object; arguments are appended
// with <<, and it is sent with SessionBus().asyncCall().
QDBusMessage SessionBusCall(const char* service, const char* path, const char* interface, const char* method);
