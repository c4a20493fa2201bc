#pragma once
// What the engine calls transient activation, kept by the shell for the
// requests that need it (sharing the screen): a press of a key or a button,
// or a touch, that the window system delivered to a page's view. Only the
// window system makes those; a page's script cannot, and neither can input
// sent to the engine from outside Qt (remote debugging).

#include <QElapsedTimer>
#include <QObject>

#include <map>

class QWebEnginePage;

class CUserActivation : public QObject {
  Q_OBJECT
 public:
  // As long as the engine's own transient activation lasts.
  static constexpr qint64 kLifetimeMs = 5000;

  explicit CUserActivation(QObject* parent);
  ~CUserActivation() override;

  // True when the user acted in `page`'s view within the last kLifetimeMs and
  // no earlier request took that action; it is taken now.
  bool Consume(QWebEnginePage* page);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QElapsedTimer m_clock;
  std::map<const QObject*, qint64> m_lastInput;  // view -> m_clock time
};
