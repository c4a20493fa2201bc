#pragma once
// The shell's question before a page sees the screen: asked only right after
// the user acted in that page, one at a time per page, and taken away with
// the page (client/page_dialogs.h). A request without a fresh user action is
// refused at once, as the engine refuses one without transient activation:
// so a page cannot put the question up at load, nor again and again after
// Cancel.

#include <QObject>

#include <set>

#include "client/screen_picker.h"

class BrowserPage;
class CPageDialogs;
class CUserActivation;
class PagePermission;

class CScreenShareQuestion : public QObject {
  Q_OBJECT
 public:
  CScreenShareQuestion(CPageDialogs* dialogs, CUserActivation* activation, QObject* parent);

  // Answers the page's request for the screen, now or once the user has.
  // Where the engine lets the user pick the source, it asks for the source
  // first: the request is granted when the user has just chosen one.
  void OnRequested(BrowserPage* page, const PagePermission& request);
  // The engine's requests for a source from `page` come here; refused at
  // once unless the screen `canBeShared` on this desktop.
  void Watch(BrowserPage* page, bool canBeShared);

 private:
#if VANTREL_HAS_SOURCE_PICKER
  void OnSourceRequested(BrowserPage* page, const QWebEngineDesktopMediaRequest& request, bool canBeShared);
  std::set<const QObject*> m_chosen;  // pages whose user has just chosen a source
#endif
  CPageDialogs* m_dialogs;
  CUserActivation* m_activation;
  std::set<const QObject*> m_asking;  // pages whose question is up
};
