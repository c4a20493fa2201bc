#pragma once

#include <QObject>
#include <QPointer>

class QWebEngineView;

// One zoom level for the call window, in Chromium's steps: Ctrl+plus and
// Ctrl+wheel up zoom in, Ctrl+minus and Ctrl+wheel down out, Ctrl+0 back to
// 100 %. The level stays with the window whatever the page navigates to (the
// engine keeps a level per renderer and loses it when the page moves to
// another one). A child of the view.
class CPageZoom : public QObject {
  Q_OBJECT
 public:
  explicit CPageZoom(QWebEngineView* view);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Step(int step);
  void Apply();

  QPointer<QWebEngineView> m_view;
  double m_factor = 1.0;
  int m_wheel = 0;  // wheel turns not yet a whole step (touchpads send fractions)
};
