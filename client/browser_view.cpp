#include "client/browser_view.h"

#include <QContextMenuEvent>
#include <QMenu>

#include "client/cef_handler.h"

void BrowserView::contextMenuEvent(QContextMenuEvent* event) {
  // The engine's own menu for what was clicked (page, link, selection,
  // editable field); it can only be built while the engine's request is live.
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (m_client) m_client->OnBeforeContextMenu(this, menu);
  menu->popup(event->globalPos());
}
