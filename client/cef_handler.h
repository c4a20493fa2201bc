#pragma once
// The browser client: everything the engine reports about the shell's browser
// (title, creation, load errors, renderer faults, media requests, popups,
// bridge messages) is turned into work for the main window here.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWebEnginePage>

#include <functional>
#include <map>
#include <vector>

#include "bridge/exec_message.h"
#include "client/renderer_faults.h"

class QWebEngineFullScreenRequest;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QMenu;
class QWebEngineView;
class BrowserPage;
class BrowserView;
class CCef_FunRouting;
class CDownloads;
class CNotifications;
class CPageDialogs;
class CScreenInhibitor;
class CScreenShareQuestion;
class CUserActivation;
class CSignIn;
class CFileChooser;
class CCertificates;
class PagePermission;
class CSpelling;

class CCefHandler : public QObject {
  Q_OBJECT
 public:
  CCefHandler(QWidget* parentWnd, QWebEngineProfile* profile, CCef_FunRouting* router);
  ~CCefHandler() override;

  // The main browser, a child window of the main window, opening `url`.
  void CreateBrowser(const QUrl& url);

  // A page's "exec": at most four entries become a host command posted to
  // the main window. False when refused.
  bool OnProcessMessageReceived(const std::vector<vantrel::ExecEntry>& entries);
  bool PostHostCommand(const std::vector<vantrel::ExecEntry>& entries);

  // Every dialog shown for a page is registered with this owner.
  CPageDialogs* Dialogs() const { return m_dialogs; }
  // The file dialog of every page of this call.
  CFileChooser* FileChooser() const { return m_fileChooser; }

  // Closing has begun: every page dialog is dismissed and none opens any more.
  void BeginClosing();
  // Navigates the main page away so its unload handlers run, then calls
  // `done` once (when the blank page has loaded, or after a second at most).
  void UnloadPage(std::function<void()> done);
  // Deletes every view and page; the profile may go after this.
  void CloseAllBrowsers();

  // Leaves an element's full screen, as Escape does in a browser.
  void ExitFullScreen();

  QWebEnginePage* OnBeforePopup(BrowserPage* opener, QWebEnginePage::WebWindowType type);
  // True when the shell handles the navigation to `url` itself (the engine
  // must not load it). `linkClicked`: a link in the main frame.
  bool OnBeforeBrowse(BrowserPage* page, const QUrl& url, bool linkClicked);

  // A console line of the capture watch; false for any other line.
  bool OnCaptureReport(BrowserPage* page, const QString& message);

  // The two developer-tools entries go after the engine's own.
  void OnBeforeContextMenu(QWebEngineView* browser, QMenu* menu);
  // True when the command was one of ours.
  bool OnContextMenuCommand(QWebEngineView* browser, int commandId);
  void ShowDevToolsWindow(QWebEngineView* browser, QPoint inspectElementAt);
  void CloseDevToolsWindow();

  // The main browser's window; null until it exists.
  QPointer<QWebEngineView> m_hBrowserWnd;

 private:
  BrowserPage* NewPage(QObject* parent);
  void OnAfterCreated(QWebEngineView* view);
  void OnFullScreenModeChange(QWebEngineFullScreenRequest request);
  void DoClose();
  void OnTitleChange(BrowserPage* page, QWidget* captionOf);
  void OnLoadError(BrowserPage* page, const QWebEngineLoadingInfo& info);
  void OnRenderProcessTerminated(BrowserPage* page, QWebEnginePage::RenderProcessTerminationStatus status,
                                 int exitCode);
  void ReleaseDesktopServices();
  void OnFeaturePermissionRequested(BrowserPage* page, const PagePermission& request);
  void OnPopupGeometry(QWidget* view, const QRect& requested);

  // True when `page` has lost too many renderers in a row to be given another.
  bool RecordRendererFault(BrowserPage* page);
  bool GivenUp(const BrowserPage* page) const;
  // The shell's error page failed too: the page is given up at once.
  void ErrorPageFailed(BrowserPage* page, const QString& why);
  void ShowPageCannotBeShown(BrowserPage* page, const QString& text);

  QPointer<QWidget> m_hParentWnd;
  QWebEngineProfile* m_profile;
  CCef_FunRouting* m_router;
  QList<QPointer<QWebEngineView>> m_popups;
  // Desktop services on the session bus; children of this object.
  CNotifications* m_notifications = nullptr;
  CDownloads* m_downloads = nullptr;
  CScreenInhibitor* m_inhibitor = nullptr;
  // The page's dialogs and the screen-share question; children of this object.
  CPageDialogs* m_dialogs = nullptr;
  CUserActivation* m_activation = nullptr;
  CScreenShareQuestion* m_screenShare = nullptr;
  CSignIn* m_signIn = nullptr;  // the pages' sign-in questions
  CFileChooser* m_fileChooser = nullptr;
  CCertificates* m_certificates = nullptr;  // refused certificates and the way past them
  CSpelling* m_spelling = nullptr;
  QPointer<QWebEngineView> m_devTools;
  QWebEngineProfile* m_devToolsProfile = nullptr;  // no bridge, no scheme: nothing of the shell's
  bool m_closing = false;
  bool m_mainLoaded = false;  // the main page has finished its first load
  std::map<const QObject*, vantrel::RendererFaults> m_rendererFaults;
};
