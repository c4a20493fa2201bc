#include "window/window_frame.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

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

}  // namespace

bool WatchWaylandFrame(QWidget* window, std::function<void(QMargins)> onFrame) {
  if (!window->windowHandle()) return false;
  new WaylandFrameFilter(window, std::move(onFrame));
  return true;
}
