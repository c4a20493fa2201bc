/*
 * Chooses the frame watcher by Qt's platform name: exactly "wayland" gets the Wayland one, any
 * other name the X11 one.
 */
#include "window/window_frame.h"

#include <QGuiApplication>
#include <QWidget>

CWindowFrame::CWindowFrame(QWidget* window, std::function<void(QMargins)> onFrame) : QObject(window) {
  m_managed = QGuiApplication::platformName() == QLatin1String("wayland")
                  ? WatchWaylandFrame(window, std::move(onFrame))
                  : WatchX11Frame(window, std::move(onFrame));
}
