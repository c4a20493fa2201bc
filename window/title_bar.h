#pragma once
// The title bar a window draws for itself where nothing else would frame it
// as the shell wants: on a Wayland compositor that leaves the frame to the
// client (weston, GNOME), Qt's own frame always has minimise and maximise
// buttons. This one has the caption and a close box only, and moves the
// window when dragged.

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

class CTitleBar : public QWidget {
 public:
  static constexpr int kHeight = 30;

  // A child of `window`, along its top edge; follows its caption. The close
  // box calls `onClose`.
  CTitleBar(QWidget* window, std::function<void()> onClose);

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QLabel* m_caption = nullptr;
  QToolButton* m_close = nullptr;
};

// Whether the platform leaves the frame of a top-level window to the client
// (natively on a Wayland compositor that offers to draw none), so that the
// window draws a title bar of its own rather than let Qt draw its frame.
// Asked once the application exists, before the window is shown.
bool WindowDrawsOwnTitleBar();
// In window/window_frame_wayland.cpp: true where the Wayland compositor
// offers to draw frames itself, or cannot be asked.
bool WaylandCompositorDrawsFrames();
