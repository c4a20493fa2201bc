#pragma once
// The window manager's frame around a top-level window. On X11 the frame is
// known only when the window manager says so (_NET_FRAME_EXTENTS), which it
// may do before the window is first mapped, when asked, or only after.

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
  // will ever be reported.
  bool Managed() const { return m_managed; }

 private:
  class Filter;
  Filter* m_filter = nullptr;  // a child of the window
  bool m_managed = false;
};
