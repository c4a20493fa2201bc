#include "window/vantrel_dlg.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWebEngineView>

#include <cmath>

#include "app/vantrel_app.h"
#include "bridge/fun_routing.h"
#include "client/cef_handler.h"
#include "window/command_line.h"
#include "window/executable_path.h"
#include "window/exit_event.h"
#include "window/start_page.h"
#include "window/title_bar.h"
#include "window/window_frame.h"
#include "window/window_gone.h"

namespace {

QIcon LoadAppIcon() {
  QIcon icon;
  for (const int size : {256, 128, 96, 64, 48, 32, 24, 16}) {
    icon.addFile(QStringLiteral(":/icons/vantrel-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace

CVantrelDlg::CVantrelDlg(CefRuntime& runtime)
    : QDialog(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_runtime(runtime),
      m_hIcon(LoadAppIcon()) {
  setWindowTitle(QString::fromUtf8(kInitialCaption));
  // Escape leaves full screen, as in a browser, even while the page has the
  // keyboard (the engine lets shortcuts go first). Outside full screen it is
  // off, and Escape stays the page's key.
  m_exitFullScreen = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  m_exitFullScreen->setContext(Qt::WindowShortcut);
  m_exitFullScreen->setEnabled(false);
  connect(m_exitFullScreen, &QShortcut::activated, this, [this] {
    if (m_handler) m_handler->ExitFullScreen();
  });
}

CVantrelDlg::~CVantrelDlg() = default;

int CVantrelDlg::DoModal() {
  OnInitDialog();
  const int result = exec();
  OnDestroy();
  return result;
}

void CVantrelDlg::OnInitDialog() {
  // Without a window manager the outer size is the client size; with one,
  // OnFrameKnown takes the frame off once the window manager tells it.
  setFixedSize(kWidth, kHeight);
  setWindowIcon(m_hIcon);
  // Where Qt would draw the frame (a Wayland compositor that draws none), it
  // would draw minimise and maximise buttons whatever the flags say: the
  // window draws its caption and close box itself, inside the same outer size.
  if (WindowDrawsOwnTitleBar()) {
    // Alone: Qt drops it beside the title bar hints.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_titleBar = new CTitleBar(this, [this] { PostCloseRequest(); });
  }
  winId();  // the caption may be set on the native window from here on
  m_frame = new CWindowFrame(this, [this](QMargins frame) { OnFrameKnown(frame); });
  if (!m_frame->Managed()) CentreOnce(QMargins());
  // Destroyed by another program, the window is gone but the call would go
  // on, camera and all: it closes as if the close box had been used.
  WatchNativeWindowGone(this, [this] { PostCloseRequest(); });
  InitBrowser();
}

void CVantrelDlg::InitBrowser() {
  // The bytes as the launcher gave them: the user id names the exit event, and
  // QCoreApplication::arguments() would have replaced invalid UTF-8.
  const std::string roomId = vantrel::GetArgumentValue(m_runtime.commandLine, vantrel::kRoomIdKey);
  m_userId = vantrel::GetArgumentValue(m_runtime.commandLine, vantrel::kUserIdKey);
  ArmExitEvent(m_userId);
  if (roomId.empty() || m_userId.empty()) PostCloseRequest();

  m_handler = new CCefHandler(this, m_runtime.profile, m_runtime.router);
  m_runtime.router->SetReceiver([handler = m_handler](const std::vector<vantrel::ExecEntry>& entries) {
    return handler->OnProcessMessageReceived(entries);
  });
  const std::string address =
      vantrel::BuildStartAddress(vantrel::ExecutablePath(), roomId, m_userId, VANTREL_APP_ID);
  m_handler->CreateBrowser(QUrl(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())),
                                QUrl::StrictMode));
}

void CVantrelDlg::PostCloseRequest() {
  QCoreApplication::postEvent(this, new QEvent(WM_CLOSE_REQUEST));
}

bool CVantrelDlg::event(QEvent* e) {
  if (e->type() == WM_HOST_COMMAND) {
    OnHostCommand(static_cast<HostCommandEvent*>(e)->Take());
    return true;
  }
  if (e->type() == WM_BROWSER_CREATED) {
    OnBrowserCreated();
    return true;
  }
  if (e->type() == WM_CLOSE_REQUEST) {
    close();
    return true;
  }
  return QDialog::event(e);
}

void CVantrelDlg::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  OnSize(e->size().width(), e->size().height());
}

void CVantrelDlg::OnFrameKnown(QMargins frame) {
  // A full-screen window has no frame; its normal size comes back when it leaves.
  if (m_fullScreen) return;
  // The outer size is what stays fixed, whatever frame the window manager
  // draws. The window manager gives the frame in device pixels and knows
  // nothing of the shell's scale: it is taken off in device pixels, and the
  // client size that is left is turned back into the shell's own. Where the
  // frame is not a whole number of the shell's pixels the outer size is a
  // device pixel off, never more.
  const qreal scale = devicePixelRatioF();
  const auto clientOf = [scale](int outer, int frameDevice) {
    const qreal want = outer * scale;
    const qreal exact = (want - frameDevice) / scale;
    const int below = static_cast<int>(std::floor(exact));
    const auto error = [&](int client) { return std::abs(qRound(client * scale) + frameDevice - want); };
    return error(below + 1) < error(below) ? below + 1 : below;
  };
  const QSize client(clientOf(kWidth, frame.left() + frame.right()),
                     clientOf(kHeight, frame.top() + frame.bottom()));
  if (client.width() > 0 && client.height() > 0 && size() != client) setFixedSize(client);
  CentreOnce(QMargins(qRound(frame.left() / scale), qRound(frame.top() / scale), qRound(frame.right() / scale),
                      qRound(frame.bottom() / scale)));
}

void CVantrelDlg::CentreOnce(QMargins frame) {
  // Placed once; after that the window is where the user puts it.
  if (m_placed) return;
  m_placed = true;
  const QScreen* shown = screen();
  if (!shown) return;
  QRect outer(QPoint(0, 0), QSize(kWidth, kHeight));
  outer.moveCenter(shown->geometry().center());
  // The client's own position, frame added by hand: Qt knows the frame only
  // once the window is mapped, and would place an unmapped one by a guess.
  setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size()));
}

void CVantrelDlg::SetBrowserFullScreen(bool on) {
  if (on == m_fullScreen) return;
  m_fullScreen = on;
  m_exitFullScreen->setEnabled(on);
  if (m_titleBar) m_titleBar->setVisible(!on);
  FitBrowserWindow();
  if (on) {
    m_normalGeometry = geometry();
    // A fixed size would hold the window at 1050 x 739.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Without a window manager nobody else would cover the screen. Placed
    // before the state: a placement after it would end full screen again.
    // A window manager covers it itself, and must not take the screen's
    // size for the one to give back when full screen ends (it does when
    // the state goes before the shell's own placement reaches it).
    const bool managed = m_frame && m_frame->Managed();
    if (const QScreen* shown = screen(); shown && !managed) setGeometry(shown->geometry());
    setWindowState(windowState() | Qt::WindowFullScreen);
  } else {
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    setFixedSize(m_normalGeometry.size());
    setGeometry(m_normalGeometry);
    // A window manager still busy with the state ignores a placement that
    // reaches it first; asked again a little later, it takes it.
    if (m_frame && m_frame->Managed()) {
      for (const int ms : {100, 300, 700}) {
        QTimer::singleShot(ms, this, [this] {
          if (!m_fullScreen && geometry() != m_normalGeometry) setGeometry(m_normalGeometry);
        });
      }
    }
  }
}

void CVantrelDlg::OnSize(int cx, int cy) {
  m_clientWidth = cx;
  m_clientHeight = cy;
  if (m_titleBar) m_titleBar->setGeometry(0, 0, cx, CTitleBar::kHeight);
  FitBrowserWindow();
}

void CVantrelDlg::OnBrowserCreated() { FitBrowserWindow(); }

void CVantrelDlg::FitBrowserWindow() {
  if (!m_handler || m_clientWidth == 0 || m_clientHeight == 0) return;
  QWidget* browser = m_handler->m_hBrowserWnd;
  if (!browser) return;
  // Full screen is the page's alone.
  const int top = m_titleBar && !m_fullScreen ? CTitleBar::kHeight : 0;
  browser->setGeometry(0, top, m_clientWidth, m_clientHeight - top);
}

void CVantrelDlg::OnHostCommand(std::unique_ptr<vantrel::HostCommand> record) {
  if (!record) return;
  if (vantrel::DecideHostCommand(*record) == vantrel::HostAction::Close) PostCloseRequest();
}

void CVantrelDlg::done(int result) {
  // Every way of closing comes here. Before the window goes, the page is
  // navigated away so that its pagehide and unload handlers run (a call hangs
  // up there); a page that stalls delays the close by at most a second.
  // Dialogs shown for a page go first: each runs a loop of its own that would
  // keep this one from ending.
  if (m_handler) m_handler->BeginClosing();
  if (m_pageGone || !m_handler || !m_handler->m_hBrowserWnd) {
    QDialog::done(result);
    return;
  }
  if (m_unloading) return;
  m_unloading = true;
  m_handler->UnloadPage([this, result] {
    m_pageGone = true;
    QDialog::done(result);
  });
}

void CVantrelDlg::OnDestroy() {
  if (m_destroyed) return;
  m_destroyed = true;
  // The launcher learns first; then the desktop services are given back
  // (bounded waits on the session bus) and the engine goes: views and pages
  // before the profile, all of them before QApplication.
  SignalExitEventOnce(m_userId);
  m_runtime.router->SetReceiver(nullptr);
  if (m_handler) m_handler->CloseAllBrowsers();
  CefShutdown(m_runtime);
}
