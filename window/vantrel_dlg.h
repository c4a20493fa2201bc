#pragma once
// The shell's only top-level window: a parentless modal dialog whose whole
// client area is the browser.

#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QMargins>
#include <QRect>

#include <memory>
#include <string>

#include "window/host_command.h"

struct CefRuntime;
class QShortcut;
class CCefHandler;
class CWindowFrame;
class CTitleBar;

// Posted to the main window: asynchronous and kept in order, like window messages.
inline constexpr QEvent::Type WM_HOST_COMMAND = static_cast<QEvent::Type>(QEvent::User + 1);
inline constexpr QEvent::Type WM_BROWSER_CREATED = static_cast<QEvent::Type>(QEvent::User + 2);
// The system close command: what the close box, a missing id and the page's
// close command all come down to.
inline constexpr QEvent::Type WM_CLOSE_REQUEST = static_cast<QEvent::Type>(QEvent::User + 3);

// Carries one page command; the record belongs to whoever holds the event, so
// a delivered, dropped or undelivered event frees it all the same.
class HostCommandEvent : public QEvent {
 public:
  explicit HostCommandEvent(std::unique_ptr<vantrel::HostCommand> record)
      : QEvent(WM_HOST_COMMAND), m_record(std::move(record)) {}
  std::unique_ptr<vantrel::HostCommand> Take() { return std::move(m_record); }

 private:
  std::unique_ptr<vantrel::HostCommand> m_record;
};

class CVantrelDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 1050;
  static constexpr int kHeight = 739;
  static constexpr const char* kInitialCaption = "Vantrel";

  explicit CVantrelDlg(CefRuntime& runtime);
  ~CVantrelDlg() override;

  // Initialises, runs the window modally, then signals the exit event and
  // shuts the engine down.
  int DoModal();
  void PostCloseRequest();
  // While an element of the page is full screen the window covers its
  // screen; afterwards it is back where it was, at its fixed size.
  void SetBrowserFullScreen(bool on);

 protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void done(int result) override;

 private:
  void OnInitDialog();
  void InitBrowser();
  void OnSize(int cx, int cy);
  void OnBrowserCreated();
  void OnHostCommand(std::unique_ptr<vantrel::HostCommand> record);
  void OnDestroy();
  void FitBrowserWindow();
  void OnFrameKnown(QMargins frame);
  void CentreOnce(QMargins frame);

  CefRuntime& m_runtime;
  QShortcut* m_exitFullScreen = nullptr;
  QRect m_normalGeometry;  // where the window was before full screen
  bool m_fullScreen = false;
  QIcon m_hIcon;
  CCefHandler* m_handler = nullptr;  // a child of this window
  CWindowFrame* m_frame = nullptr;   // a child of this window
  CTitleBar* m_titleBar = nullptr;   // a child of this window, where it draws its own
  bool m_placed = false;
  std::string m_userId;
  int m_clientWidth = 0;
  int m_clientHeight = 0;
  bool m_unloading = false;
  bool m_pageGone = false;
  bool m_destroyed = false;
};
