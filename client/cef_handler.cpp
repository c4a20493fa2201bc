#include "client/cef_handler.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

#include "bridge/inject_bridge.h"
#include "client/browser_page.h"
#include "client/browser_view.h"
#include "client/capture_report.h"
#include "client/clipboard_write.h"
#include "client/devtools.h"
#include "client/downloads.h"
#include "client/notifications.h"
#include "client/file_chooser.h"
#include "client/stray_keys.h"
#include "client/page_print.h"
#include "client/page_zoom.h"
#include "client/page_dialogs.h"
#include "client/screen_share.h"
#include "client/user_activation.h"
#include "bridge/fun_routing.h"
#include "client/portal_screen_share.h"
#include "client/screen_inhibitor.h"
#include "client/sign_in.h"
#include "client/certificates.h"
#include "client/spelling.h"
#include "client/error_page.h"
#include "client/page_permission.h"
#include "client/page_permissions_qt.h"
#include "client/popup_geometry.h"
#include "window/caption.h"
#include "window/caption_text.h"
#include "window/vantrel_dlg.h"

Q_LOGGING_CATEGORY(lcClient, "vantrel.client", QtWarningMsg)

namespace {

constexpr int kUnloadGraceMs = 1000;
// The size of a popup whose page asks for none.
constexpr QSize kPopupSize(800, 600);
// Popups open at once; window.open beyond that opens nothing. Enough for
// pop-out chat, a print view and a few more, and no chain of popups can grow
// past it.
constexpr int kMaxPopups = 10;
// Without a window manager to choose one, a size the tools can be used at.
constexpr QSize kDevToolsSize(1000, 700);

// A Wayland desktop, whether the shell draws through it or through Xwayland.
vantrel::DesktopSession DesktopSessionOf() {
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                       QGuiApplication::platformName() == QLatin1String("wayland");
  return wayland ? vantrel::DesktopSession::Wayland : vantrel::DesktopSession::X11;
}

constexpr const char* kPageCannotBeShown = QT_TRANSLATE_NOOP("RendererFaults",
    "This page cannot be shown.\n\n"
    "Its renderer process stopped %1 times within %2 seconds, so it is not started again (last: %3). "
    "The system may be out of shared memory (/dev/shm), or the browser engine's helper processes "
    "may be missing.\n\n"
    "Close this window to end the call.");

constexpr const char* kErrorPageCannotBeShown = QT_TRANSLATE_NOOP("RendererFaults",
    "This page cannot be shown.\n\n"
    "Neither the page nor the error page in its place could be shown (last: %1). "
    "The system may be out of shared memory (/dev/shm), or the browser engine's helper processes "
    "may be missing.\n\n"
    "Close this window to end the call.");

// The shell's own error page is the one data: document at the top of a page
// (setHtml; the engine refuses a page's own top-level navigation to data:).
// Where it fails too, the engine's error for it would show its address: the
// whole error page, with the failed address and so the room and user ids.
bool IsErrorPageUrl(const QUrl& url) { return url.scheme() == QLatin1String("data"); }

constexpr const char kErrorPageSentence[] =
    QT_TRANSLATE_NOOP("ErrorPage", "Failed to load URL %1 with error %2 (%3).");
static_assert(std::string_view(kErrorPageSentence) == vantrel::kErrorPageSentence,
              "the error page's English sentence is the one the page builder knows");

QString Tr(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

// Keeps the message over the whole view, whatever the view adds or becomes.
class CoveringLabel : public QLabel {
  Q_OBJECT

 public:
  CoveringLabel(const QString& text, QWidget* view) : QLabel(text, view) {
    setObjectName(QStringLiteral("vantrel-page-cannot-be-shown"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setMargin(48);
    setAutoFillBackground(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    view->installEventFilter(this);
    Fit();
    show();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == parent() && (e->type() == QEvent::Resize || e->type() == QEvent::ChildAdded)) {
      Fit();
    }
    return false;
  }

 private:
  void Fit() {
    setGeometry(parentWidget()->rect());
    raise();
  }
};

QString TerminationText(QWebEnginePage::RenderProcessTerminationStatus status) {
  switch (status) {
    case QWebEnginePage::AbnormalTerminationStatus:
      return Tr("RendererFaults", QT_TRANSLATE_NOOP("RendererFaults", "the page stopped (abnormal termination)"));
    case QWebEnginePage::CrashedTerminationStatus:
      return Tr("RendererFaults", QT_TRANSLATE_NOOP("RendererFaults", "the page stopped (crashed)"));
    case QWebEnginePage::KilledTerminationStatus:
      return Tr("RendererFaults", QT_TRANSLATE_NOOP("RendererFaults", "the page stopped (killed)"));
    case QWebEnginePage::NormalTerminationStatus: break;
  }
  return Tr("RendererFaults", QT_TRANSLATE_NOOP("RendererFaults", "the page stopped"));
}

void ShowErrorPage(QWebEnginePage* page, const QUrl& failedUrl, const QString& errorText, int code) {
  // As the engine gives it, percent-encoded: toString() would decode blanks
  // and non-ASCII, and the address shown would not be the one that failed.
  const QByteArray url = failedUrl.toEncoded();
  const QByteArray sentence = Tr("ErrorPage", kErrorPageSentence).toUtf8();
  const std::string html = vantrel::BuildErrorPage(url.toStdString(), errorText.toStdString(), code,
                                                   std::string_view(sentence.constData(), sentence.size()));
  page->setHtml(QString::fromStdString(html), failedUrl);
}

}  // namespace

CCefHandler::CCefHandler(QWidget* parentWnd, QWebEngineProfile* profile, CCef_FunRouting* router)
    : QObject(parentWnd), m_hParentWnd(parentWnd), m_profile(profile), m_router(router) {
  m_dialogs = new CPageDialogs(this);
  m_activation = new CUserActivation(this);
  m_screenShare = new CScreenShareQuestion(m_dialogs, m_activation, this);
  if (m_router) {
    // The portal's picker, like the share question, takes one user action each time.
    m_router->SetScreenGate([activation = QPointer<CUserActivation>(m_activation)](QWebEnginePage* page) {
      return activation && activation->Consume(page);
    });
  }
  m_signIn = new CSignIn(m_dialogs, this);
  m_fileChooser = new CFileChooser(m_dialogs, this);
  new CStrayKeyFilter(this);
  m_certificates = new CCertificates(this);
  m_spelling = new CSpelling(profile, this);
  if (!profile) return;
  // As in any browser, window.open needs a user action (a click, a key):
  // Blink then refuses popups that a page opens on its own.
  m_profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  // Every request comes to OnFeaturePermissionRequested, none is answered
  // from an earlier one.
  AskEveryTime(m_profile);
  m_notifications = new CNotifications(parentWnd, profile, this);
  m_downloads = new CDownloads(profile, m_notifications, this);
  m_inhibitor = new CScreenInhibitor(profile, this);
  // JavascriptCanAccessClipboard stays off (it would let a page write at any
  // time, and read too with JavascriptCanPaste): writes come after a user action.
  InstallClipboardWrite(profile);
}

CCefHandler::~CCefHandler() { CloseAllBrowsers(); }

BrowserPage* CCefHandler::NewPage(QObject* parent) {
  auto* page = new BrowserPage(m_profile, this, m_router, m_dialogs, parent);
  // Without it the engine refuses getDisplayMedia before anyone is asked;
  // with it each request comes to OnFeaturePermissionRequested.
  page->settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
  connect(page, &QWebEnginePage::loadingChanged, this,
          [this, page](const QWebEngineLoadingInfo& info) { OnLoadError(page, info); });
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this, page](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
            OnRenderProcessTerminated(page, status, code);
          });
  // A page that goes, or whose renderer dies, captures nothing any more.
  const auto key = reinterpret_cast<std::uintptr_t>(page);
  QPointer<CScreenInhibitor> inhibitor(m_inhibitor);
  connect(page, &QObject::destroyed, this, [inhibitor, key] {
    if (inhibitor) inhibitor->ForgetPage(key);
  });
  connect(page, &QWebEnginePage::renderProcessTerminated, this, [inhibitor, key] {
    if (inhibitor) inhibitor->ForgetPage(key);
  });
  WatchPermissionRequests(page, this, [this, page](const PagePermission& request) {
    OnFeaturePermissionRequested(page, request);
  });
  // Where the screen cannot be shared at all, no picker is shown either.
  m_screenShare->Watch(page, vantrel::DecidePermission(vantrel::PageFeature::DesktopVideoCapture, DesktopSessionOf()) !=
                                 vantrel::PermissionAnswer::Deny);
  // After the load-error page: a cancelled sign-in has the last word.
  m_signIn->Watch(page);
  m_certificates->Watch(page);
  return page;
}

void CCefHandler::CreateBrowser(const QUrl& url) {
  auto* view = new BrowserView(this, m_hParentWnd);
  BrowserPage* page = NewPage(view);
  connect(page, &QWebEnginePage::titleChanged, this,
          [this, page] { OnTitleChange(page, m_hParentWnd); });
  // Only the main page: a full-screen element fills the main window, and the
  // main window the screen.
  page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  connect(page, &QWebEnginePage::fullScreenRequested, this,
          [this](QWebEngineFullScreenRequest request) { OnFullScreenModeChange(std::move(request)); });
  // The page's window.close() hangs up the way the close box does.
  connect(page, &QWebEnginePage::windowCloseRequested, this, &CCefHandler::DoClose);
  view->setPage(page);
  new CPageZoom(view);
  new CPagePrint(view, m_dialogs);
  // Starts at the size a child window gets before it is fitted.
  view->setGeometry(0, 0, CVantrelDlg::kWidth - 15, CVantrelDlg::kHeight - 38);
  view->show();
  connect(page, &QWebEnginePage::loadFinished, this, [this] { m_mainLoaded = true; });
  page->load(url);
  OnAfterCreated(view);
}

void CCefHandler::OnFullScreenModeChange(QWebEngineFullScreenRequest request) {
  auto* dlg = qobject_cast<CVantrelDlg*>(m_hParentWnd.data());
  // Leaving is always granted, so a page is never stuck in full screen.
  if (request.toggleOn() && (m_closing || !dlg)) {
    request.reject();
    return;
  }
  request.accept();
  if (dlg) dlg->SetBrowserFullScreen(request.toggleOn());
}

void CCefHandler::ExitFullScreen() {
  if (m_hBrowserWnd && m_hBrowserWnd->page()) m_hBrowserWnd->page()->triggerAction(QWebEnginePage::ExitFullScreen);
}

void CCefHandler::DoClose() {
  // The engine lets a page close its window only while its history holds
  // one entry (or when a script opened it); then it asks here.
  if (m_hParentWnd) QCoreApplication::postEvent(m_hParentWnd, new QEvent(WM_CLOSE_REQUEST));
}

void CCefHandler::OnAfterCreated(QWebEngineView* view) {
  // Recorded before the post, so the main window always finds it.
  m_hBrowserWnd = view;
  if (m_hParentWnd) QCoreApplication::postEvent(m_hParentWnd, new QEvent(WM_BROWSER_CREATED));
}

void CCefHandler::OnTitleChange(BrowserPage* page, QWidget* captionOf) {
  // The engine makes up a title from the address when a document has none;
  // the caption follows the document's own title, empty included. Asked in
  // an isolated world, so the page's scripts cannot answer for it.
  QPointer<QWidget> target(captionOf);
  QPointer<CCefHandler> self(this);
  QPointer<BrowserPage> shown(page);
  // Only what the caption can show comes back, however long the title. The
  // engine's own error document is titled with the failed address (the start
  // page's carries the room and user ids): it answers null and is not shown.
  static const QString readTitle =
      QStringLiteral("location.protocol === 'chrome-error:' ? null : document.title.slice(0, %1)")
          .arg(vantrel::kMaxCaptionChars + 1);
  page->runJavaScript(readTitle, QWebEngineScript::ApplicationWorld,
                      [target, self, shown](const QVariant& title) {
                        // A page that goes away answers its pending calls with nothing.
                        if (!title.isValid() || title.isNull() || !target || !self || self->m_closing) return;
                        // Under the native message: whatever the engine shows there.
                        if (!shown || self->GivenUp(shown)) return;
                        SetCaption(target, title.toString());
                      });
}

void CCefHandler::OnLoadError(BrowserPage* page, const QWebEngineLoadingInfo& info) {
  if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
  // HTTP answers are documents of their own; a cancelled load leaves no trace.
  if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) return;
  if (!vantrel::ShowsErrorPage(info.errorCode())) return;
  if (m_closing || GivenUp(page)) return;
  if (IsErrorPageUrl(info.url())) {
    ErrorPageFailed(page, info.errorString());
    return;
  }
  ShowErrorPage(page, info.url(), info.errorString(), info.errorCode());
}

void CCefHandler::OnRenderProcessTerminated(BrowserPage* page,
                                            QWebEnginePage::RenderProcessTerminationStatus status,
                                            int exitCode) {
  if (m_closing || status == QWebEnginePage::NormalTerminationStatus) return;
  InjectBridgeInPage(page);
  if (GivenUp(page)) return;
  // The error page itself, still loading, went with its renderer.
  if (IsErrorPageUrl(page->url())) {
    ErrorPageFailed(page, TerminationText(status));
    return;
  }
  if (RecordRendererFault(page)) {
    ShowPageCannotBeShown(page, Tr("RendererFaults", kPageCannotBeShown)
                                    .arg(vantrel::RendererFaults::kLimit)
                                    .arg(vantrel::RendererFaults::kWindow.count())
                                    .arg(TerminationText(status)));
    return;
  }
  // Instead of a grey window: the error page for the address that was shown,
  // in a new renderer.
  const QUrl url = page->url();
  QPointer<BrowserPage> target(page);
  QTimer::singleShot(0, this, [target, url, status, exitCode] {
    if (target) ShowErrorPage(target, url, TerminationText(status), exitCode);
  });
}

bool CCefHandler::RecordRendererFault(BrowserPage* page) {
  auto [entry, added] = m_rendererFaults.try_emplace(page);
  if (added) {
    connect(page, &QObject::destroyed, this, [this](QObject* gone) { m_rendererFaults.erase(gone); });
  }
  return entry->second.Record(vantrel::RendererFaults::Clock::now());
}

bool CCefHandler::GivenUp(const BrowserPage* page) const {
  const auto entry = m_rendererFaults.find(page);
  return entry != m_rendererFaults.end() && entry->second.GivenUp();
}

void CCefHandler::ErrorPageFailed(BrowserPage* page, const QString& why) {
  auto [entry, added] = m_rendererFaults.try_emplace(page);
  if (added) {
    connect(page, &QObject::destroyed, this, [this](QObject* gone) { m_rendererFaults.erase(gone); });
  }
  entry->second.GiveUp();
  ShowPageCannotBeShown(page, Tr("RendererFaults", kErrorPageCannotBeShown).arg(why));
}

void CCefHandler::ShowPageCannotBeShown(BrowserPage* page, const QString& text) {
  auto* view = qobject_cast<QWidget*>(page->parent());
  if (!view || view->findChild<CoveringLabel*>(QString(), Qt::FindDirectChildrenOnly)) return;
  new CoveringLabel(text, view);
  // Nor does the caption show what the engine put under the message.
  SetCaption(view->window(), QString());
}

void CCefHandler::OnFeaturePermissionRequested(BrowserPage* page, const PagePermission& request) {
  switch (vantrel::DecidePermission(request.Feature(), DesktopSessionOf())) {
    case vantrel::PermissionAnswer::Grant:
      request.Grant();
      return;
    case vantrel::PermissionAnswer::AskUser:
      m_screenShare->OnRequested(page, request);
      return;
    case vantrel::PermissionAnswer::IfTheDesktopShows:
      if (!m_notifications) break;
      m_notifications->OnPermissionRequested(request);
      return;
    case vantrel::PermissionAnswer::Deny:
      break;
  }
  request.Deny();
}

bool CCefHandler::OnBeforeBrowse(BrowserPage* page, const QUrl& url, bool linkClicked) {
  // The way past a refused certificate counts only as the user's own click
  // on its link: no script may take it for them.
  if (m_signIn->OnBeforeBrowse(page, url)) return true;
  const bool byUser = linkClicked && m_activation->Consume(page);
  return m_certificates->OnBeforeBrowse(page, url, byUser);
}

QWebEnginePage* CCefHandler::OnBeforePopup(BrowserPage* opener, QWebEnginePage::WebWindowType) {
  if (m_closing || !m_hParentWnd) return nullptr;
  m_popups.removeAll(nullptr);
  if (m_popups.size() >= kMaxPopups) {
    qCDebug(lcClient) << "popup refused: already" << m_popups.size() << "open";
    return nullptr;
  }
  // A window of its own, tied to the main window; only the main browser is
  // ever fitted into the main window.
  auto* view = new BrowserView(this, m_hParentWnd);
  // A dialog-typed window transient for its opener, as a browser's popup is:
  // tiling window managers and compositors float it over the call instead of
  // giving it half of the screen. It keeps its title bar buttons.
  view->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  view->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<QWidget> openerWindow(opener ? opener->DialogParent() : nullptr);
  BrowserPage* page = NewPage(view);
  // Its opener's renderer may be one that replaced a dead one, which the
  // popup then shares, and which has none of the profile's scripts.
  InjectBridgeInPage(page);
  // The engine makes the popup's contents itself and gives them no web
  // preferences of their own; the first paint of text then reads them and
  // the browser process dies (a page writing into window.open('') does this
  // at once). A page that has had contents of its own keeps their
  // preferences in its settings, and its settings' first apply, queued when
  // the page was made and run once the engine has handed over the popup's
  // contents, gives them to those. So the page gets contents first.
  page->triggerAction(QWebEnginePage::NoWebAction);
  connect(page, &QWebEnginePage::titleChanged, this, [this, page, view] { OnTitleChange(page, view); });
  connect(page, &QWebEnginePage::windowCloseRequested, view, &QWidget::close);
  // Comes right after the hand-over for window.open's features, and later
  // for the popup's resizeTo and moveTo.
  connect(page, &QWebEnginePage::geometryChangeRequested, view,
          [this, view](const QRect& geometry) { OnPopupGeometry(view, geometry); });
  view->setPage(page);
  new CPagePrint(view, m_dialogs);
  view->resize(kPopupSize);
  m_popups.append(view);
  // Shown once the engine has adopted the contents (and given their size):
  // the window never appears at a size it then leaves.
  QPointer<QWidget> shown(view);
  QTimer::singleShot(0, view, [this, shown, openerWindow] {
    if (!shown || m_closing) return;
    // Owned by the main window, so that it never outlives the call, but
    // transient for the window that opened it (a popup's popup included).
    if (openerWindow && openerWindow != m_hParentWnd && openerWindow->windowHandle()) {
      shown->winId();
      shown->windowHandle()->setTransientParent(openerWindow->windowHandle());
    }
    shown->show();
    // Until its document names one, an untitled popup's caption stays empty.
    if (shown->windowTitle().isEmpty()) SetCaption(shown, QString());
  });
  return page;
}

bool CCefHandler::OnCaptureReport(BrowserPage* page, const QString& message) {
  const auto report = vantrel::ParseCaptureReport(message.toStdString());
  if (!report) return false;
  if (m_inhibitor && !m_closing) m_inhibitor->OnCaptureReport(reinterpret_cast<std::uintptr_t>(page), *report);
  return true;
}

void CCefHandler::OnPopupGeometry(QWidget* view, const QRect& requested) {
  const QScreen* screen = nullptr;
  if (requested.x() != 0 || requested.y() != 0) screen = QGuiApplication::screenAt(requested.topLeft());
  if (!screen && m_hParentWnd) screen = m_hParentWnd->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const auto placement = vantrel::FitPopup({requested.x(), requested.y(), requested.width(), requested.height()},
                                           {area.x(), area.y(), area.width(), area.height()});
  if (!placement) return;
  view->resize(placement->width, placement->height);
  if (placement->position) view->move(placement->position->first, placement->position->second);
}

bool CCefHandler::OnProcessMessageReceived(const std::vector<vantrel::ExecEntry>& entries) {
  return PostHostCommand(entries);
}

bool CCefHandler::PostHostCommand(const std::vector<vantrel::ExecEntry>& entries) {
  auto command = vantrel::HostCommandFromEntries(entries);
  if (!command) return false;
  // The event owns the record from here on; if the window is gone it is freed.
  auto record = std::make_unique<vantrel::HostCommand>(std::move(*command));
  if (m_hParentWnd) QCoreApplication::postEvent(m_hParentWnd, new HostCommandEvent(std::move(record)));
  return true;
}

void CCefHandler::BeginClosing() {
  m_closing = true;
  // Nothing more is saved; the desktop services are given back once the
  // launcher has been told (CloseAllBrowsers), with bounded waits.
  if (m_downloads) m_downloads->SetClosing();
  // A dialog's own loop would hold the window open until someone answered.
  m_dialogs->CancelDialogs();
}

void CCefHandler::UnloadPage(std::function<void()> done) {
  BeginClosing();
  auto* page = m_hBrowserWnd ? static_cast<BrowserPage*>(m_hBrowserWnd->page()) : nullptr;
  // A page that has no renderer any more has nothing left to unload, and
  // navigating it would only start another renderer that dies.
  if (!page || GivenUp(page)) {
    done();
    return;
  }
  auto finish = std::make_shared<std::function<void()>>(std::move(done));
  auto once = [finish] {
    if (*finish) std::exchange(*finish, nullptr)();
  };
  const bool loaded = m_mainLoaded;
  connect(page, &QWebEnginePage::loadingChanged, this, [once, page, loaded](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
    if (info.url() == QUrl(QStringLiteral("about:blank"))) {
      once();
    } else if (loaded && info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
      // The page's own navigation, begun as the close came, took the place
      // of the shell's: that page is sent away too.
      page->load(QUrl(QStringLiteral("about:blank")));
    }
  });
  QTimer::singleShot(kUnloadGraceMs, this, once);
  // A page still on its first load (a missing id closes at once) gets to
  // finish it, so that it has its handlers in place when it is sent away.
  if (m_mainLoaded) {
    // After the loops of dismissed dialogs have ended: a leave prompt's
    // Cancel, answered meanwhile, would otherwise cancel this navigation too.
    QTimer::singleShot(0, page, [page] { page->load(QUrl(QStringLiteral("about:blank"))); });
  } else {
    connect(page, &QWebEnginePage::loadFinished, this,
            [page] { page->load(QUrl(QStringLiteral("about:blank"))); }, Qt::SingleShotConnection);
  }
}

void CCefHandler::OnBeforeContextMenu(QWebEngineView* browser, QMenu* menu) {
  m_spelling->OnBeforeContextMenu(browser, menu);
  QPointer<QWebEngineView> target(browser);
  for (const auto& [id, label] : {std::pair{kShowDevToolsCommand, kShowDevToolsLabel},
                                  std::pair{kCloseDevToolsCommand, kCloseDevToolsLabel}}) {
    QAction* action = menu->addAction(Tr(kDevToolsContext, label));
    connect(action, &QAction::triggered, this, [this, target, id = id] {
      if (target) OnContextMenuCommand(target, id);
    });
  }
  if (lcClient().isDebugEnabled()) {
    QStringList labels;
    for (const QAction* action : menu->actions()) {
      if (!action->isSeparator()) labels << action->text();
    }
    qCDebug(lcClient).noquote() << "context menu:" << labels.join(QLatin1Char('|'));
  }
}

bool CCefHandler::OnContextMenuCommand(QWebEngineView* browser, int commandId) {
  if (commandId == kShowDevToolsCommand) {
    ShowDevToolsWindow(browser, QPoint(0, 0));
    return true;
  }
  if (commandId == kCloseDevToolsCommand) {
    CloseDevToolsWindow();
    return true;
  }
  return false;
}

void CCefHandler::ShowDevToolsWindow(QWebEngineView* browser, QPoint) {
  if (m_closing || !browser) return;
  if (m_devTools) {
    // Already open: one window, brought forward.
    m_devTools->show();
    m_devTools->raise();
    m_devTools->activateWindow();
    return;
  }
  if (!m_devToolsProfile) m_devToolsProfile = new QWebEngineProfile(this);
  // A top-level window tied to the main window: it stays in front of it and
  // goes with it. Place and size are the platform's.
  // A dialog-type window with the main window as parent is what X11 makes
  // transient for it (WM_TRANSIENT_FOR); it keeps its resize and maximise.
  auto* window = new QWebEngineView(m_hParentWnd);
  window->setWindowFlags(Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(Tr(kDevToolsContext, kDevToolsCaption));
  auto* client = new CCefDevToolsClient(m_devToolsProfile, window);
  window->setPage(client);
  browser->page()->setDevToolsPage(client);
  window->resize(kDevToolsSize);
  window->show();
  m_devTools = window;
  qCDebug(lcClient) << "devtools shown";
}

void CCefHandler::CloseDevToolsWindow() {
  if (!m_devTools) return;
  if (m_hBrowserWnd && m_hBrowserWnd->page()) m_hBrowserWnd->page()->setDevToolsPage(nullptr);
  for (const auto& popup : m_popups) {
    if (popup && popup->page() && popup->page()->devToolsPage() == m_devTools->page()) {
      popup->page()->setDevToolsPage(nullptr);
    }
  }
  delete m_devTools.data();
  qCDebug(lcClient) << "devtools closed";
}

void CCefHandler::ReleaseDesktopServices() {
  // The window has gone: the screen may blank again, and the page's
  // notifications go with it. Each step is done once.
  if (m_inhibitor) m_inhibitor->Release();
  if (m_notifications) m_notifications->CloseAll();
  // Shared screens stop with the call, and the desktop's session with them.
  if (m_router && m_router->ScreenShare()) m_router->ScreenShare()->EndAll();
}

void CCefHandler::CloseAllBrowsers() {
  BeginClosing();
  ReleaseDesktopServices();
  CloseDevToolsWindow();
  for (const auto& popup : m_popups) delete popup.data();
  m_popups.clear();
  delete m_hBrowserWnd.data();
  // The profile of the developer tools goes once its pages have gone.
  delete m_devToolsProfile;
  m_devToolsProfile = nullptr;
}

#include "cef_handler.moc"
