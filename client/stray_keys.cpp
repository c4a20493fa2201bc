#include "client/stray_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

CStrayKeyFilter::CStrayKeyFilter(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

bool CStrayKeyFilter::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  const auto* key = static_cast<QKeyEvent*>(e);
  const quint32 code = key->nativeScanCode();
  if (code == 0) return false;  // made up by a program, not typed
  QWidget* window = widget->window();
  if (e->type() == QEvent::KeyPress) {
    m_pressedIn.insert(code, window);
    return false;
  }
  if (key->isAutoRepeat()) return false;
  const auto pressed = m_pressedIn.constFind(code);
  if (pressed == m_pressedIn.constEnd()) return false;
  // Gone or another window: its release is no key-up for this one.
  if (pressed.value() != window) return true;
  m_pressedIn.erase(pressed);
  return false;
}
