#include "client/browser_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "client/cef_handler.h"

void BrowserView::contextMenuEvent(QContextMenuEvent* event) {
  // The engine's own menu for what was clicked (page, link, selection,
  // editable field); it can only be built while the engine's request is live.
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (m_client) m_client->OnBeforeContextMenu(this, menu);
  menu->popup(event->globalPos());
}

bool BrowserView::focusNextPrevChild(bool next) {
  // When the page moves to another renderer (the start page handing over to
  // its service), the engine hides the widget that has the focus and shows a
  // new one. Qt would pass the focus on as if Tab had been pressed, and the
  // engine, taking it for Tab, would focus the page's first element instead
  // of its autofocus field. The focus goes to the new widget as a plain
  // focus instead, once it is there.
  const QWidget* focused = QApplication::focusWidget();
  if (focused && focused != this && isAncestorOf(focused) && !focused->isVisible()) {
    QPointer<BrowserView> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->setFocus(Qt::OtherFocusReason);
    });
    return true;
  }
  return QWebEngineView::focusNextPrevChild(next);
}
