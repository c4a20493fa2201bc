#pragma once

#include <QWebEngineView>

class CCefHandler;

// A browser window whose context menu goes through the client.
class BrowserView : public QWebEngineView {
  Q_OBJECT
 public:
  BrowserView(CCefHandler* client, QWidget* parent) : QWebEngineView(parent), m_client(client) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  CCefHandler* m_client;
};
