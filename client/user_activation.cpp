#include "client/user_activation.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

namespace {

// The inputs that activate a page in the engine: a key other than Escape and
// the bare modifiers, a button press or release, the end of a touch.
bool Activates(const QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
      return true;
    case QEvent::KeyPress: {
      const int key = static_cast<const QKeyEvent*>(event)->key();
      return key != Qt::Key_Escape && key != Qt::Key_Shift && key != Qt::Key_Control &&
             key != Qt::Key_Alt && key != Qt::Key_Meta && key != Qt::Key_AltGr;
    }
    default:
      return false;
  }
}

}  // namespace

CUserActivation::CUserActivation(QObject* parent) : QObject(parent) {
  m_clock.start();
  // On the application: the widget that takes a view's input is made, and
  // made again, by the engine as it pleases.
  QCoreApplication::instance()->installEventFilter(this);
}

CUserActivation::~CUserActivation() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool CUserActivation::eventFilter(QObject* watched, QEvent* event) {
  if (!event->spontaneous() || !Activates(event) || !watched->isWidgetType()) return false;
  for (QWidget* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
    if (auto* view = qobject_cast<QWebEngineView*>(w)) {
      auto [entry, added] = m_lastInput.insert_or_assign(view, m_clock.elapsed());
      if (added) {
        connect(view, &QObject::destroyed, this, [this](QObject* gone) { m_lastInput.erase(gone); });
      }
      break;
    }
    if (w->isWindow()) break;
  }
  return false;
}

bool CUserActivation::Consume(QWebEnginePage* page) {
  QWebEngineView* view = page ? QWebEngineView::forPage(page) : nullptr;
  const auto entry = m_lastInput.find(view);
  if (entry == m_lastInput.end() || entry->second < 0) return false;
  const bool fresh = m_clock.elapsed() - entry->second <= kLifetimeMs;
  entry->second = -1;  // one action, one request
  return fresh;
}
