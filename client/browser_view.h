#pragma once

#include <QWebEngineView>

class CCefHandler;

// A browser window whose context menu goes through the client, and whose
// page keeps its own idea of the focus when the engine swaps its widget.
class BrowserView : public QWebEngineView {
  Q_OBJECT
 public:
  BrowserView(CCefHandler* client, QWidget* parent) : QWebEngineView(parent), m_client(client) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  CCefHandler* m_client;
};
