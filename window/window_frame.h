#pragma once
// The frame around a top-level window. On X11 the window manager draws it,
// and it is known only when the window manager says so (_NET_FRAME_EXTENTS),
// which it may do before the window is first mapped, when asked, or only
// after. On Wayland the compositor draws it without telling its size, or,
// where the compositor draws none, Qt draws its own, known once shown.

#include <QMargins>
#include <QObject>

#include <functional>

class QWidget;

class CWindowFrame : public QObject {
 public:
  // Calls `onFrame` (from the event loop) with the frame of `window`, in the
  // device pixels the window manager counts (it knows nothing of Qt's scale),
  // each time the window manager sets or changes it; `window` must have its
  // native window. Asks for it at once, so that it can come before the window
  // is shown.
  CWindowFrame(QWidget* window, std::function<void(QMargins)> onFrame);

  // False without a window manager: nothing frames the window, and nothing
  // will ever be reported. A Wayland compositor always manages its windows.
  bool Managed() const { return m_managed; }

 private:
  bool m_managed = false;
};

// One per platform (window/window_frame_*.cpp): each starts watching `window`
// and says whether anything manages it.
bool WatchX11Frame(QWidget* window, std::function<void(QMargins)> onFrame);
bool WatchWaylandFrame(QWidget* window, std::function<void(QMargins)> onFrame);
