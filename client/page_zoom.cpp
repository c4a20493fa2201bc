#include "client/page_zoom.h"

#include <QApplication>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QShortcut>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>
#include <QWheelEvent>

#include <cmath>

#include "client/zoom_steps.h"

Q_LOGGING_CATEGORY(lcZoom, "vantrel.zoom", QtWarningMsg)

namespace {

// One notch of a mouse wheel.
constexpr int kWheelStep = QWheelEvent::DefaultDeltasPerStep;

}  // namespace

CPageZoom::CPageZoom(QWebEngineView* view) : QObject(view), m_view(view) {
  // The keys Chromium takes: with and without Shift, and on the keypad. Plus
  // is Shift+= on many layouts, and the shortcut map of Qt's X11 plugin then
  // sees Ctrl+Shift+plus, which Ctrl+plus alone does not match.
  const std::pair<QKeySequence, vantrel::ZoomStep> keys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), vantrel::ZoomStep::In},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus), vantrel::ZoomStep::In},
      {QKeySequence(Qt::CTRL | Qt::Key_Equal), vantrel::ZoomStep::In},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal), vantrel::ZoomStep::In},
      {QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus), vantrel::ZoomStep::In},
      {QKeySequence(Qt::CTRL | Qt::Key_Minus), vantrel::ZoomStep::Out},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Minus), vantrel::ZoomStep::Out},
      {QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Minus), vantrel::ZoomStep::Out},
      {QKeySequence(Qt::CTRL | Qt::Key_0), vantrel::ZoomStep::Reset},
      {QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_0), vantrel::ZoomStep::Reset},
  };
  for (const auto& [sequence, step] : keys) {
    auto* shortcut = new QShortcut(sequence, view);
    // While the call window is active, wherever its focus is; popups and the
    // developer tools are windows of their own.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, step = step] { Step(static_cast<int>(step)); });
    // One key can match several of these (Ctrl+Shift+plus is also Ctrl+plus
    // to Qt's X11 plugin); Qt then calls it ambiguous. They all mean the same.
    connect(shortcut, &QShortcut::activatedAmbiguously, this, [this, step = step] { Step(static_cast<int>(step)); });
  }
  // The wheel goes to the engine's widget inside the view, which would zoom
  // in its own steps of 10 %: taken before it.
  qApp->installEventFilter(this);
  if (QWebEnginePage* page = view->page()) {
    connect(page, &QWebEnginePage::loadingChanged, this, &CPageZoom::Apply);
    connect(page, &QWebEnginePage::urlChanged, this, &CPageZoom::Apply);
  }
}

bool CPageZoom::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::Wheel || !m_view) return false;
  auto* wheel = static_cast<QWheelEvent*>(e);
  if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || (widget != m_view && !m_view->isAncestorOf(widget))) return false;
  m_wheel += wheel->angleDelta().y();
  while (std::abs(m_wheel) >= kWheelStep) {
    const bool in = m_wheel > 0;
    m_wheel += in ? -kWheelStep : kWheelStep;
    Step(static_cast<int>(in ? vantrel::ZoomStep::In : vantrel::ZoomStep::Out));
  }
  return true;
}

void CPageZoom::Step(int step) {
  m_factor = vantrel::NextZoomFactor(m_factor, static_cast<vantrel::ZoomStep>(step));
  m_wheel = 0;
  qCDebug(lcZoom) << "zoom" << m_factor;
  Apply();
}

void CPageZoom::Apply() {
  QWebEnginePage* page = m_view ? m_view->page() : nullptr;
  if (page && std::abs(page->zoomFactor() - m_factor) > 1e-6) page->setZoomFactor(m_factor);
}
